// The Windows backend's message loop during a storm of posted messages: the queue hands out
// posted messages before input, paint and timers, so the loop must give those a turn. (On Linux
// the stand-in's queue feeds Qt's loop instead; the window's tests cover that one.)
#ifdef _WIN32

#include "Classes.h"
#include "Forms.h"
#include "MessageTurn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t Turn = vcl::backend::MessageTurn::MaxMessages;
constexpr UINT Numbered = WM_USER + 1;
constexpr UINT_PTR TimerId = 1;

// A timer that is due before the storm begins is dispatched within the storm's first turn, and
// the storm's messages all arrive in the order they were posted.
TEST(ApplicationLoop, ADueTimerHasATurnDuringAStormOfPostedMessages)
{
    struct Case {
        const char* what;
        bool processMessages; // ProcessMessages over and over, else Run
    };
    for (const Case c : {Case{"Run", false}, Case{"ProcessMessages", true}}) {
        SCOPED_TRACE(c.what);
        int argc = 1;
        char arg0[] = "vcl_tests";
        char* argv[] = {arg0, nullptr};
        TApplication application(argc, argv);

        const std::size_t count = 3 * Turn;
        std::vector<WPARAM> received;
        std::optional<std::size_t> timerAt;
        HWND window = nullptr;
        window = AllocateHWnd([&](TMessage& message) {
            if (message.Msg == WM_TIMER) {
                KillTimer(window, TimerId);
                timerAt = received.size();
            } else if (message.Msg == Numbered) {
                received.push_back(message.WParam);
                if (received.size() == count && !c.processMessages)
                    application.Terminate();
            }
        });
        ASSERT_NE(SetTimer(window, TimerId, USER_TIMER_MINIMUM, nullptr), UINT_PTR{0});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (WPARAM i = 0; i < count; ++i)
            ASSERT_TRUE(PostMessageW(window, Numbered, i, 0));

        if (c.processMessages) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (received.size() < count && std::chrono::steady_clock::now() < deadline)
                application.ProcessMessages();
        } else {
            application.Run();
        }
        DeallocateHWnd(window);

        std::vector<WPARAM> numbers(count);
        std::iota(numbers.begin(), numbers.end(), WPARAM{0});
        EXPECT_EQ(received, numbers);
        ASSERT_TRUE(timerAt.has_value());
        EXPECT_LE(*timerAt, Turn);
    }
}

} // namespace

#endif

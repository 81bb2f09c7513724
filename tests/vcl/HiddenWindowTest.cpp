/*
 * Checks windows that exist only to hand messages to a function. Each test creates one with
 * AllocateHWnd, posts to it and runs DispatchPendingMessages on the same thread, which is when the
 * function gets called. The tests cover order and thread of delivery, the end of a window with
 * messages still waiting, and exceptions thrown by the function.
 */
#include "Classes.h"

#include "MessageBoxRecorder.h"
#include "MessagePump.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(AllocateHWnd, DeliversPostsFromOtherThreadsInOrderOnTheCreatingThread)
{
    std::vector<WPARAM> received;
    std::thread::id handledOn;
    HWND window = AllocateHWnd([&](TMessage& message) {
        if (message.Msg == WM_USER + 1) {
            received.push_back(message.WParam);
            handledOn = std::this_thread::get_id();
        }
    });
    std::thread poster([window] {
        for (WPARAM i = 0; i < 100; ++i)
            PostMessageW(window, WM_USER + 1, i, 0);
    });
    // Joining first puts all hundred messages in the queue before the pump runs, so the exact
    // count below does not depend on timing.
    poster.join();
    EXPECT_EQ(DispatchPendingMessages(), 100);
    ASSERT_EQ(received.size(), 100u);
    for (WPARAM i = 0; i < 100; ++i)
        EXPECT_EQ(received[i], i);
    EXPECT_EQ(handledOn, std::this_thread::get_id());
    DeallocateHWnd(window);
}

TEST(AllocateHWnd, DeallocatedWindowGetsNothingMore)
{
    int handled = 0;
    HWND window = AllocateHWnd([&](TMessage&) { ++handled; });
    // Posted while the window lives but not yet dispatched: ending the window must discard it.
    PostMessageW(window, WM_USER, 0, 0);
    DeallocateHWnd(window);
    DispatchPendingMessages();
    EXPECT_EQ(handled, 0);
    EXPECT_FALSE(PostMessageW(window, WM_USER, 0, 0));
}

TEST(AllocateHWnd, ShowsAnyExceptionOfTheWindowMethodInsteadOfUnwinding)
{
    struct Case {
        std::function<void()> raise;
        const char16_t* text;
    };
    // The message's WParam picks the case. The last one throws an int, which carries no text, so a
    // fixed sentence is expected.
    const Case cases[] = {
        {[] { throw Exception(u"Argument out of range"); }, u"Argument out of range."},
        {[] { throw std::runtime_error("not the run time's"); }, u"not the run time's."},
        {[] { throw 42; }, u"Exception of unknown type."},
    };
    TMessageBoxRecorder boxes;
    int handled = 0;
    HWND window = AllocateHWnd([&](TMessage& message) {
        ++handled;
        cases[message.WParam].raise();
    });
    for (WPARAM i = 0; i < std::size(cases); ++i)
        PostMessageW(window, WM_USER, i, 0);
    // All three are counted, so an exception neither leaves the pump nor keeps later messages from
    // being handled.
    EXPECT_EQ(DispatchPendingMessages(), static_cast<int>(std::size(cases)));
    EXPECT_EQ(handled, static_cast<int>(std::size(cases)));
    ASSERT_EQ(boxes.boxes.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(boxes.boxes[i].text, cases[i].text);
        EXPECT_EQ(boxes.boxes[i].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
    }
    DeallocateHWnd(window);
}

// The method may end its own window, and with it the stored copy of the method, while it runs.
TEST(AllocateHWnd, MethodMayDeallocateItsOwnWindowWhileItRuns)
{
    // Captured by reference because the handle is known only after AllocateHWnd returns.
    HWND window = nullptr;
    auto state = std::make_shared<std::vector<int>>();
    window = AllocateHWnd([&window, state](TMessage&) {
        DeallocateHWnd(window);
        state->push_back(1); // the capture must still be there
    });
    PostMessageW(window, WM_USER, 0, 0);
    DispatchPendingMessages();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(*state, std::vector<int>{1});
    // Only the test's own pointer is left, so no copy of the function outlives its window.
    EXPECT_EQ(state.use_count(), 1);
}

} // namespace

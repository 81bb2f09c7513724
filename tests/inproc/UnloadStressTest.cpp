// One thread frees unused libraries over and over while another makes and lets go enumerators,
// volume controls and callbacks, and volume changes, its own and another program's, bring
// notifications: the endpoint library goes and comes back again and again, and never goes while
// any of its code can run. Made for ThreadSanitizer, whose build runs it; bounded by a number of
// rounds, each a few milliseconds.
#include "InprocFixture.h"

#include "PrivatePulseServer.h"
#include "ScopedEnvironment.h"

#include <optional>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kRounds = 160;
// Every few rounds the making thread leaves COM and waits for the library to go.
constexpr int kRoundsBetweenUnloads = 4;

// How many notifications a round's callback has been told of.
class Notifications {
public:
    void Add()
    {
        {
            std::lock_guard lock(mutex_);
            ++count_;
        }
        arrived_.notify_all();
    }
    bool WaitForOne()
    {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ > 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    int count_ = 0;
};

// One round on the making thread: an enumerator, the default endpoint's volume and a callback
// on it; a change, and a notification awaited (of that change, or of the other program's when
// the server reports both as one), and one more change that may still be on its way when
// everything is let go.
void MakeAndLetGo(int round)
{
    auto notifications = std::make_shared<Notifications>();
    EndpointVolume endpoint;
    ASSERT_EQ(endpoint.Open(), S_OK);
    TComPtr<VolumeCallback> callback = VolumeCallback::Make(
        [notifications](const AUDIO_VOLUME_NOTIFICATION_DATA&) { notifications->Add(); });
    ASSERT_EQ(endpoint.volume->RegisterControlChangeNotify(callback.get()), S_OK);
    // A level of its own, never one the other program sets, so that it always changes.
    const float level = 0.105f + 0.01f * static_cast<float>(round);
    ASSERT_EQ(endpoint.volume->SetMasterVolumeLevelScalar(level, nullptr), S_OK);
    EXPECT_TRUE(notifications->WaitForOne()) << "round " << round;
    ASSERT_TRUE(SUCCEEDED(endpoint.volume->SetMute(round % 2, nullptr)));
    EXPECT_EQ(endpoint.volume->UnregisterControlChangeNotify(callback.get()), S_OK);
}

bool WaitUntilUnloaded()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (IsMapped(kLibrary)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(UnloadStressTest, FreeingUnusedLibrariesWhileAnotherThreadMakesAndLetsGoOfItsObjects)
{
    const pulse_test::PrivatePulseServer server(
        std::vector<pulse_test::NullSink>{{"stereo48", "Speakers"}});
    const ScopedEnvironment aim("PULSE_SERVER", server.Address());
    std::atomic<bool> done{false};

    // In COM all along, so that the making thread's leaving is never the last.
    Signal freeing;
    std::atomic<unsigned> freeCalls{0};
    std::thread freer([&] {
        const ComEntry com;
        freeing.Raise();
        while (!done) {
            CoFreeUnusedLibraries();
            ++freeCalls;
        }
    });
    // Another program's changes, whose notifications arrive whenever the server sends them.
    std::string otherProgramFailed;
    std::thread otherProgram([&] {
        try {
            for (int i = 0; !done; ++i)
                server.Pactl("set-sink-volume stereo48 " + std::to_string(30 + i % 40) + "%");
        } catch (const std::exception& error) {
            otherProgramFailed = error.what();
        }
    });
    freeing.Wait();

    int unloads = 0;
    std::optional<ComEntry> com;
    for (int round = 0; round < kRounds && !testing::Test::HasFatalFailure(); ++round) {
        if (!com)
            com.emplace();
        MakeAndLetGo(round);
        // Between the other rounds the making thread stays in COM: the library is asked and
        // says it can go, ends its service, and is started anew by the next round.
        if (round % kRoundsBetweenUnloads == kRoundsBetweenUnloads - 1) {
            com.reset();
            EXPECT_TRUE(WaitUntilUnloaded()) << "round " << round;
            ++unloads;
        }
    }
    com.reset();
    done = true;
    freer.join();
    otherProgram.join();

    EXPECT_EQ(otherProgramFailed, "");
    EXPECT_EQ(unloads, kRounds / kRoundsBetweenUnloads);
    EXPECT_GT(freeCalls.load(), 0u);
    EXPECT_FALSE(IsMapped(kLibrary)) << "the last thread to leave COM frees it";
}

} // namespace

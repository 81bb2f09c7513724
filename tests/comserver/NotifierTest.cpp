// The notification thread as a library needs it: a thread that ends its own notifier is handed
// to the service's account, so that the library can wait for it to end before it says that it
// may be unloaded.
#include "LiveObjects.h"
#include "Notifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace comserver {
namespace {

TEST(NotifierTest, ItsThreadIsOneOfTheServicesOwnWhileItRuns)
{
    const auto account = std::make_shared<LiveObjects>();
    const auto other = std::make_shared<LiveObjects>();
    std::atomic<bool> onItsThread{false};
    std::atomic<bool> onTheOtherServicesThread{true};
    {
        Notifier notifier(account);
        ASSERT_TRUE(notifier.Post([&] {
            onItsThread = account->OnServiceThread();
            onTheOtherServicesThread = other->OnServiceThread();
        }));
        notifier.Flush();
        EXPECT_FALSE(account->OnServiceThread());
    }
    EXPECT_TRUE(onItsThread);
    EXPECT_FALSE(onTheOtherServicesThread);
}

TEST(NotifierTest, AThreadThatEndsItsOwnNotifierIsJoinedThroughTheAccount)
{
    const auto account = std::make_shared<LiveObjects>();
    auto notifier = std::make_shared<Notifier>(account);
    std::atomic<bool> ownerLeft{false};
    std::atomic<bool> notifierGone{false};
    std::atomic<bool> lastTaskDone{false};
    // The task holds the notifier's last owner, once the test's has gone, and lets it go on the
    // notifier's own thread.
    ASSERT_TRUE(notifier->Post([&, owner = notifier]() mutable {
        while (!ownerLeft)
            std::this_thread::yield();
        owner.reset();
        notifierGone = true;
    }));
    ASSERT_TRUE(notifier->Post([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        lastTaskDone = true;
    }));
    notifier.reset();
    ownerLeft = true;
    while (!notifierGone)
        std::this_thread::yield();

    account->JoinFinishingThreads();
    EXPECT_TRUE(lastTaskDone) << "joined before the thread had finished its queue";
}

TEST(LiveObjectsTest, CountsServerLocksAndRefusesToGoBelowNone)
{
    LiveObjects account;
    EXPECT_FALSE(account.UnlockServer());
    account.LockServer();
    account.LockServer();
    EXPECT_EQ(account.ServerLocks(), 2u);
    EXPECT_TRUE(account.UnlockServer());
    EXPECT_TRUE(account.UnlockServer());
    EXPECT_FALSE(account.UnlockServer());
    EXPECT_EQ(account.ServerLocks(), 0u);
    EXPECT_EQ(account.Count(), 0u) << "locks are not objects";
}

} // namespace
} // namespace comserver

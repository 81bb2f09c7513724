// The notification thread as a library needs it: a thread that ends its own notifier is handed
// to the service's account, so that the library can wait for it to end before it says that it
// may be unloaded.
#include "LiveObjects.h"
#include "Notifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// Objects leave the list in any order; the rest keep the order they were made in.
TEST(LiveObjectsTest, NamesTheObjectsStillHeldInTheOrderTheyWereMade)
{
    LiveObjects account;
    std::atomic<ULONG> one{1};
    std::atomic<ULONG> two{2};
    std::optional<LiveObjects::Token> tokens[5];
    for (int i = 0; i < 4; ++i)
        tokens[i].emplace(account, "IThing[" + std::to_string(i) + "]", i == 2 ? two : one);
    tokens[1].reset(); // from the middle
    tokens[0].reset(); // the first
    tokens[3].reset(); // the last
    EXPECT_EQ(account.Names(), std::vector<std::string>{"IThing[2] (2 references)"});
    tokens[4].emplace(account, "IThing[4]", one);
    EXPECT_EQ(account.Names(),
              (std::vector<std::string>{"IThing[2] (2 references)", "IThing[4] (1 reference)"}));
    EXPECT_EQ(account.Count(), 2u);
    tokens[2].reset();
    tokens[4].reset();
    EXPECT_TRUE(account.Names().empty());
    EXPECT_EQ(account.Count(), 0u);
    tokens[0].emplace(account, "IThing[0]", one);
    EXPECT_EQ(account.Names(), std::vector<std::string>{"IThing[0] (1 reference)"});
}

} // namespace
} // namespace comserver

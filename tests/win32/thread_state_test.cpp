// What the platform keeps per thread: the last error and the thread's id.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

TEST(LastError, IsKeptPerThread)
{
    SetLastError(1234);
    // Starts as neither expected value, so the check proves that the new thread really read
    // ERROR_SUCCESS.
    DWORD seenByNewThread = 99;
    DWORD setByNewThread = 0;
    std::thread([&] {
        seenByNewThread = GetLastError();
        SetLastError(5678);
        setByNewThread = GetLastError();
    }).join();
    EXPECT_EQ(seenByNewThread, ERROR_SUCCESS);
    EXPECT_EQ(setByNewThread, 5678u);
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST(GetCurrentThreadId, IsNonZeroStableAndUniquePerThread)
{
    constexpr int threadCount = 8;
    std::vector<DWORD> first(threadCount);
    std::vector<DWORD> second(threadCount);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop moves on, and each thread writes only its
    // own elements, so no lock is needed.
    for (int i = 0; i < threadCount; ++i)
        threads.emplace_back([&, i] {
            first[i] = GetCurrentThreadId();
            second[i] = GetCurrentThreadId();
        });
    for (auto& thread : threads)
        thread.join();

    // A set drops duplicates, so eight threads plus the calling one must leave nine ids.
    std::set<DWORD> ids(first.begin(), first.end());
    ids.insert(GetCurrentThreadId());
    EXPECT_EQ(ids.size(), threadCount + 1u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(ids.count(0), 0u);
}

} // namespace

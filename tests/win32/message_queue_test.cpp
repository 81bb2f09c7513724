// Posting, retrieving and dispatching messages through the threads' queues.
#include "test_window.h"

#include <standin.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using ::testing::ElementsAre;
using win32_test::Recorder;
using win32_test::RecordingClass;
using win32_test::TestWindow;

namespace {

// A made-up handle that the tests expect to belong to no window.
const auto notAWindow = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x7777));
// As a window filter, -1 selects only the messages posted to the thread itself, those with a null
// window.
const auto threadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

// The tests run on one thread and so share its queue. The fixture empties it before and after each
// test, so that the counts from Pending start at zero and nothing left over is dispatched to a
// later test's window.
class MessageQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The atom is zero when registering the class failed; the fatal check then keeps the test
        // body from running.
        ASSERT_NE(windowClass_.Atom(), 0);
        win32_test::DiscardMessages();
    }
    void TearDown() override
    {
        // The hook goes first: the ones installed below refer to locals of the test body, which
        // are gone by now, so no post may reach them any more.
        standin::SetQueueWakeHook(GetCurrentThreadId(), {});
        win32_test::DiscardMessages();
    }

    static std::size_t Pending() { return standin::PendingMessageCount(GetCurrentThreadId()); }

    // Takes one message off the queue and dispatches it.
    static MSG DispatchNext()
    {
        // GetMessageW waits on an empty queue, so a caller posts first. The message is returned as
        // well, for checks on what was dispatched.
        MSG msg{};
        EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        return msg;
    }

    RecordingClass windowClass_{u"StandinQueueWindow"};
};

TEST_F(MessageQueue, PostedMessagesArriveInOrder)
{
    Recorder recorder;
    TestWindow window(windowClass_, recorder);
    for (WPARAM i = 1; i <= 5; ++i)
        ASSERT_EQ(PostMessageW(window.Get(), WM_USER, i, static_cast<LPARAM>(i * 10)), TRUE);
    EXPECT_EQ(Pending(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(DispatchNext().hwnd, window.Get());
    EXPECT_THAT(recorder.WParamsOf(WM_USER), ElementsAre(1u, 2u, 3u, 4u, 5u));
    // The last post had i = 5, hence 5 * 10.
    EXPECT_EQ(recorder.received.back().lParam, 50);
    EXPECT_EQ(Pending(), 0u);
}

// The posters run while this thread pumps. Each message carries its poster's number in wParam and
// its position in lParam, so the order can be checked per poster; how the posters interleave is
// left open.
TEST_F(MessageQueue, PostsFromManyThreadsAllArriveInEachThreadsOrder)
{
    constexpr int posters = 4;
    constexpr int postsEach = 500;
    Recorder recorder;
    TestWindow window(windowClass_, recorder);
    // Atomic because the posters all count here; the recorder is filled by the dispatching thread.
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < posters; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < postsEach; ++i)
                if (!PostMessageW(window.Get(), WM_USER, static_cast<WPARAM>(t), i))
                    ++refused;
        });
    // Refused posts count towards the 2000 (4 * 500) as well; otherwise a single refusal would
    // leave the pump waiting for a message that can't come.
    const bool allArrived = win32_test::PumpUntil(
        [&] { return recorder.WParamsOf(WM_USER).size() + refused == posters * postsEach; });
    // Joined before the fatal check below, which returns from the test: destroying a thread that
    // is still joinable ends the process.
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(allArrived);
    EXPECT_EQ(refused, 0);

    std::vector<std::vector<LPARAM>> byPoster(posters);
    for (const auto& r : recorder.received)
        if (r.message == WM_USER)
            byPoster[r.wParam].push_back(r.lParam);
    for (int t = 0; t < posters; ++t) {
        ASSERT_EQ(byPoster[t].size(), static_cast<std::size_t>(postsEach)) << "poster " << t;
        for (int i = 0; i < postsEach; ++i)
            ASSERT_EQ(byPoster[t][i], i) << "poster " << t;
    }
}

TEST_F(MessageQueue, DestroyWindowDropsItsQueuedMessagesAndRefusesLaterPosts)
{
    Recorder destroyedRecorder;
    Recorder keptRecorder;
    TestWindow destroyed(windowClass_, destroyedRecorder);
    TestWindow kept(windowClass_, keptRecorder);
    // The posts alternate between the windows, so dropping those of one must take messages from
    // both sides of the one that stays.
    PostMessageW(destroyed.Get(), WM_USER, 1, 0);
    PostMessageW(kept.Get(), WM_USER, 2, 0);
    PostMessageW(destroyed.Get(), WM_USER, 3, 0);

    ASSERT_EQ(DestroyWindow(destroyed.Get()), TRUE);
    EXPECT_EQ(Pending(), 1u);
    // Cleared so that the error read below must come from the refused post.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(PostMessageW(destroyed.Get(), WM_USER, 4, 0), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

    MSG msg{};
    ASSERT_EQ(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE), TRUE);
    EXPECT_EQ(msg.hwnd, kept.Get());
    EXPECT_EQ(msg.wParam, 2u);
    EXPECT_EQ(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE), FALSE);
    EXPECT_TRUE(destroyedRecorder.WParamsOf(WM_USER).empty());
}

TEST_F(MessageQueue, AMessageWhoseWindowWentAwayAfterRetrievalIsDropped)
{
    Recorder recorder;
    TestWindow window(windowClass_, recorder);
    PostMessageW(window.Get(), WM_USER, 1, 0);
    MSG msg{};
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    // The message has already left the queue, so destroying the window can't drop it there;
    // DispatchMessageW itself has to notice that the window is gone.
    DestroyWindow(window.Get());
    EXPECT_EQ(DispatchMessageW(&msg), 0);
    EXPECT_TRUE(recorder.WParamsOf(WM_USER).empty());
}

// Four messages are posted for each case, and the peek must take the earliest that passes both
// filters. For "window and range" the first window has WM_USER + 1 and WM_USER + 10; the range
// from + 5 to + 20 rules out the former, so + 10 is found. A range of 0 to 0 lets every number
// through.
TEST_F(MessageQueue, PeekMessageFiltersByWindowAndRange)
{
    Recorder recorder;
    TestWindow first(windowClass_, recorder);
    TestWindow second(windowClass_, recorder);
    const struct {
        const char* name;
        HWND window;
        UINT filterMin;
        UINT filterMax;
        UINT found; // 0: nothing
    } cases[] = {
        {"any", nullptr, 0, 0, WM_USER + 1},
        {"first window", first.Get(), 0, 0, WM_USER + 1},
        {"second window", second.Get(), 0, 0, WM_USER + 2},
        {"thread messages", threadMessagesOnly, 0, 0, WM_USER + 3},
        {"range", nullptr, WM_USER + 2, WM_USER + 5, WM_USER + 2},
        {"window and range", first.Get(), WM_USER + 5, WM_USER + 20, WM_USER + 10},
        {"single number", nullptr, WM_USER + 3, WM_USER + 3, WM_USER + 3},
        {"range without messages", nullptr, WM_USER + 50, WM_USER + 60, 0},
    };
    for (const auto& c : cases) {
        // The case before left three or four messages behind, which would be found ahead of the
        // new ones.
        win32_test::DiscardMessages();
        PostMessageW(first.Get(), WM_USER + 1, 0, 0);
        PostMessageW(second.Get(), WM_USER + 2, 0, 0);
        PostThreadMessageW(GetCurrentThreadId(), WM_USER + 3, 0, 0);
        PostMessageW(first.Get(), WM_USER + 10, 0, 0);

        MSG msg{};
        const BOOL found = PeekMessageW(&msg, c.window, c.filterMin, c.filterMax, PM_REMOVE);
        EXPECT_EQ(found, c.found != 0 ? TRUE : FALSE) << c.name;
        if (found) {
            EXPECT_EQ(msg.message, c.found) << c.name;
        }
        // One of the four is gone after a hit; a peek that finds nothing must not take any.
        EXPECT_EQ(Pending(), found ? 3u : 4u) << c.name;
    }
}

TEST_F(MessageQueue, PeekingWithoutRemovingLeavesTheMessage)
{
    Recorder recorder;
    TestWindow window(windowClass_, recorder);
    PostMessageW(window.Get(), WM_USER, 9, 0);
    MSG msg{};
    ASSERT_EQ(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE), TRUE);
    EXPECT_EQ(msg.wParam, 9u);
    EXPECT_EQ(Pending(), 1u);
    ASSERT_EQ(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE), TRUE);
    EXPECT_EQ(msg.wParam, 9u);
    EXPECT_EQ(Pending(), 0u);
}

TEST_F(MessageQueue, QuitComesAfterTheOtherMessagesAndEndsGetMessage)
{
    Recorder recorder;
    TestWindow window(windowClass_, recorder);
    // The quit is asked for first but must be handed out last. It counts as pending all the same,
    // which makes two with the post below.
    PostQuitMessage(7);
    PostMessageW(window.Get(), WM_USER, 1, 0);
    EXPECT_EQ(Pending(), 2u);

    MSG msg{};
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_USER);
    // FALSE is what ends a message loop, yet the message is filled in, with the exit code in
    // wParam.
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(Pending(), 0u);
}

TEST_F(MessageQueue, QuitIgnoresTheRangeButNotAWindowFilter)
{
    Recorder recorder;
    TestWindow window(windowClass_, recorder);
    PostQuitMessage(0);
    MSG msg{};
    EXPECT_EQ(PeekMessageW(&msg, window.Get(), 0, 0, PM_REMOVE), FALSE);
    // WM_QUIT lies outside this range and still comes through, so a loop that filters by number
    // can be ended; the window filter above holds it back.
    ASSERT_EQ(PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE), TRUE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(Pending(), 0u);
}

TEST_F(MessageQueue, PostingToNoWindowOrThreadFails)
{
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(PostMessageW(notAWindow, WM_USER, 0, 0), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // A thread id that the test expects no thread to have.
    EXPECT_EQ(PostThreadMessageW(0x7FFFFFFF, WM_USER, 0, 0), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    EXPECT_EQ(standin::PendingMessageCount(0x7FFFFFFF), 0u);
    EXPECT_EQ(Pending(), 0u);
}

TEST_F(MessageQueue, ANullWindowPostsToTheCallingThread)
{
    ASSERT_EQ(PostMessageW(nullptr, WM_USER + 4, 1, 2), TRUE);
    MSG msg{};
    ASSERT_EQ(PeekMessageW(&msg, threadMessagesOnly, 0, 0, PM_REMOVE), TRUE);
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.message, WM_USER + 4);
    EXPECT_EQ(DispatchMessageW(&msg), 0) << "a thread message has no procedure";
}

// The loop thread stores what it retrieves, and this thread reads the list only after the join, so
// the vector needs no lock.
TEST_F(MessageQueue, ThreadMessagesReachAnotherThreadsLoop)
{
    std::promise<DWORD> ready;
    std::vector<MSG> received;
    std::thread loop([&] {
        MSG msg{};
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); // the thread's queue exists from here on
        // The id is handed over only after the peek, so the posts below can't come before the
        // queue exists.
        ready.set_value(GetCurrentThreadId());
        while (GetMessageW(&msg, nullptr, 0, 0) == TRUE)
            received.push_back(msg);
        // The loop ends before storing the message that ended it, so WM_QUIT is added here and
        // makes the second entry.
        received.push_back(msg);
    });
    const DWORD loopThread = ready.get_future().get();
    EXPECT_EQ(PostThreadMessageW(loopThread, WM_USER + 1, 11, 12), TRUE);
    EXPECT_EQ(PostThreadMessageW(loopThread, WM_QUIT, 3, 0), TRUE);
    loop.join();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].message, WM_USER + 1);
    EXPECT_EQ(received[0].wParam, 11u);
    EXPECT_EQ(received[0].lParam, 12);
    EXPECT_EQ(received[0].hwnd, nullptr);
    EXPECT_EQ(received[1].message, WM_QUIT);
}

// The post may come before GetMessageW starts or while it waits; the test holds for both.
TEST_F(MessageQueue, GetMessageWaitsForAPostFromAnotherThread)
{
    Recorder recorder;
    TestWindow window(windowClass_, recorder);
    std::thread poster([&] { PostMessageW(window.Get(), WM_USER + 7, 0, 0); });
    MSG msg{};
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    poster.join();
    EXPECT_EQ(msg.message, WM_USER + 7);
}

// Dispatching WM_USER + 1 enters the procedure, which posts two more messages and retrieves them
// itself. They go through the same procedure one level deeper, where it only records them. The
// marker is recorded once the nested loop is left, so the expected order shows that both were
// handled before the outer call returned.
TEST_F(MessageQueue, AProcedureCanRunANestedMessageLoop)
{
    constexpr UINT leftNestedLoop = WM_USER + 100;
    Recorder recorder;
    recorder.answer = [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_USER + 1)
            return std::nullopt;
        PostMessageW(window, WM_USER + 2, 0, 0);
        PostMessageW(window, WM_USER + 3, 0, 0);
        MSG msg{};
        while (GetMessageW(&msg, nullptr, 0, 0) == TRUE) {
            DispatchMessageW(&msg);
            // Checked after the dispatch, so that WM_USER + 3 is recorded before the loop ends.
            if (msg.message == WM_USER + 3)
                break;
        }
        recorder.received.push_back({leftNestedLoop, 0, 0});
        return 0;
    };
    TestWindow window(windowClass_, recorder);
    // Drops what creating the window recorded, so that only the messages from here on are
    // compared.
    recorder.received.clear();
    PostMessageW(window.Get(), WM_USER + 1, 0, 0);
    DispatchNext();
    EXPECT_THAT(recorder.Messages(),
                ElementsAre(WM_USER + 1, WM_USER + 2, WM_USER + 3, leftNestedLoop));
}

TEST_F(MessageQueue, AProcedureCanCreateUseAndDestroyWindows)
{
    Recorder inner;
    Recorder outer;
    outer.answer = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_USER)
            return std::nullopt;
        // The last argument gives the new window a recorder of its own, which keeps its messages
        // apart from those of the window being dispatched to.
        HWND made = CreateWindowExW(0, windowClass_.Name(), u"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, nullptr, &inner);
        // The sent message is handled before the call returns; the posted one waits in the queue
        // and goes with the window, so WM_USER + 2 is missing from the list below.
        SendMessageW(made, WM_USER + 1, 0, 0);
        PostMessageW(made, WM_USER + 2, 0, 0);
        DestroyWindow(made);
        return 0;
    };
    TestWindow window(windowClass_, outer);
    PostMessageW(window.Get(), WM_USER, 0, 0);
    DispatchNext();
    EXPECT_THAT(inner.Messages(),
                ElementsAre(WM_NCCREATE, WM_CREATE, WM_USER + 1, WM_DESTROY, WM_NCDESTROY));
    EXPECT_EQ(Pending(), 0u) << "the post to the destroyed window was dropped";
}

// The window goes while its procedure is still running for WM_USER. WM_DESTROY and WM_NCDESTROY
// arrive inside that call, and WM_USER + 1, still queued, is dropped.
TEST_F(MessageQueue, AProcedureCanDestroyItsOwnWindow)
{
    Recorder recorder;
    recorder.answer = [](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER)
            DestroyWindow(window);
        return std::nullopt;
    };
    TestWindow window(windowClass_, recorder);
    recorder.received.clear();
    PostMessageW(window.Get(), WM_USER, 0, 0);
    PostMessageW(window.Get(), WM_USER + 1, 0, 0);
    DispatchNext();
    EXPECT_FALSE(IsWindow(window.Get()));
    EXPECT_EQ(Pending(), 0u);
    EXPECT_THAT(recorder.Messages(), ElementsAre(WM_USER, WM_DESTROY, WM_NCDESTROY));
}

// The hook is called when a message enters an empty queue, not for each post: three posts in a row
// make one call. Emptying the queue arms it again, for thread messages and the quit as well as for
// window messages.
TEST_F(MessageQueue, TheWakeHookFiresWhenTheQueueStopsBeingEmpty)
{
    Recorder recorder;
    TestWindow window(windowClass_, recorder);
    int calls = 0;
    standin::SetQueueWakeHook(GetCurrentThreadId(), [&] { ++calls; });

    for (int i = 0; i < 3; ++i)
        PostMessageW(window.Get(), WM_USER, 0, 0);
    EXPECT_EQ(calls, 1);
    win32_test::DiscardMessages();
    PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
    EXPECT_EQ(calls, 2);
    win32_test::DiscardMessages();
    // The quit and the post after it make one call between them, since the queue isn't emptied in
    // between.
    PostQuitMessage(0);
    PostMessageW(window.Get(), WM_USER, 0, 0);
    EXPECT_EQ(calls, 3);
    win32_test::DiscardMessages();

    standin::SetQueueWakeHook(GetCurrentThreadId(), {});
    PostMessageW(window.Get(), WM_USER, 0, 0);
    EXPECT_EQ(calls, 3);
}

TEST_F(MessageQueue, TheWakeHookRunsOnThePostingThreadAndMayUseTheQueue)
{
    Recorder recorder;
    TestWindow window(windowClass_, recorder);
    const DWORD owner = GetCurrentThreadId();
    DWORD hookThread = 0;
    std::size_t pendingInHook = 0;
    BOOL postedFromHook = FALSE;
    // The message is already queued when the hook runs, hence the count of 1. The hook's own post
    // finds the queue filled and so doesn't call the hook again, which would otherwise recurse
    // without end. A queue lock held during the call would block both uses.
    standin::SetQueueWakeHook(owner, [&] {
        hookThread = GetCurrentThreadId();
        pendingInHook = standin::PendingMessageCount(owner);
        postedFromHook = PostMessageW(window.Get(), WM_USER + 1, 0, 0);
    });
    DWORD poster = 0;
    std::thread([&] {
        poster = GetCurrentThreadId();
        PostMessageW(window.Get(), WM_USER, 0, 0);
    }).join();
    EXPECT_EQ(hookThread, poster);
    EXPECT_EQ(pendingInHook, 1u);
    EXPECT_EQ(postedFromHook, TRUE);
    EXPECT_EQ(Pending(), 2u);
}

TEST_F(MessageQueue, TheWindowsAndQueueOfAnEndedThreadAreGone)
{
    Recorder recorder;
    HWND window = nullptr;
    DWORD ended = 0;
    std::thread([&] {
        ended = GetCurrentThreadId();
        window = CreateWindowExW(0, windowClass_.Name(), u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 nullptr, &recorder);
        PostMessageW(window, WM_USER, 0, 0);
    }).join();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(PostMessageW(window, WM_USER, 0, 0), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(PostThreadMessageW(ended, WM_USER, 0, 0), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    EXPECT_EQ(standin::PendingMessageCount(ended), 0u);
}

TEST_F(MessageQueue, AnotherThreadsWindowIsNeitherFilteredNorDispatchedHere)
{
    Recorder recorder;
    std::promise<HWND> created;
    std::promise<void> finished;
    std::thread owner([&] {
        TestWindow window(windowClass_, recorder);
        created.set_value(window.Get());
        finished.get_future().wait();
    });
    const HWND foreign = created.get_future().get();
    recorder.received.clear();

    MSG msg{};
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetMessageW(&msg, foreign, 0, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(PeekMessageW(&msg, notAWindow, 0, 0, PM_REMOVE), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    msg = MSG{foreign, WM_USER, 0, 0, 0, {}};
    EXPECT_EQ(DispatchMessageW(&msg), 0);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    finished.set_value();
    owner.join();
    EXPECT_TRUE(recorder.WParamsOf(WM_USER).empty());
}

} // namespace

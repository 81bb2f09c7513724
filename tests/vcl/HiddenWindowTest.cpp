#include "Classes.h"

#include "MessageBoxRecorder.h"
#include "MessagePump.h"

#include <gtest/gtest.h>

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
    PostMessageW(window, WM_USER, 0, 0);
    DeallocateHWnd(window);
    DispatchPendingMessages();
    EXPECT_EQ(handled, 0);
    EXPECT_FALSE(PostMessageW(window, WM_USER, 0, 0));
}

TEST(AllocateHWnd, ShowsAnExceptionOfTheWindowMethodInsteadOfUnwinding)
{
    TMessageBoxRecorder boxes;
    HWND window = AllocateHWnd([](TMessage&) { throw Exception(u"Argument out of range"); });
    PostMessageW(window, WM_USER, 0, 0);
    DispatchPendingMessages();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"Argument out of range.");
    DeallocateHWnd(window);
}

} // namespace

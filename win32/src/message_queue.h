// One thread's queue of posted messages, with the retrieval rules of GetMessageW/PeekMessageW.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

namespace standin::internal {

// The window and range filters of GetMessageW/PeekMessageW.
struct MessageFilter {
    HWND window = nullptr; // null: every message; (HWND)-1: thread messages only
    UINT first = 0;        // first == last == 0: every message number
    UINT last = 0;

    bool Accepts(const MSG& message) const;
    // WM_QUIT belongs to the thread, not to a window, and no range keeps it out.
    bool AcceptsQuit() const;
};

enum class Posted { Rejected, Queued, QueuedIntoEmpty };

// Milliseconds on a steady clock, the time stamp of a queued message.
DWORD MessageTime();

class MessageQueue {
public:
    explicit MessageQueue(DWORD threadId) : threadId_(threadId) {}
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    DWORD ThreadId() const { return threadId_; }

    // Posts to a window are taken only between adopting and forgetting it, so that a destroyed
    // window can never have a message queued.
    void AdoptWindow(HWND window);
    // Stops taking messages for the window and drops those already queued for it.
    void ForgetWindow(HWND window);
    // The thread has ended: every later post is rejected. Gives back the windows it still had.
    std::vector<HWND> Close();

    // A message for one of the thread's windows, or (hwnd null) for the thread itself.
    Posted Post(const MSG& message);
    // Sets the quit flag: WM_QUIT is retrieved once no other message is left that the filter
    // accepts.
    Posted PostQuit(int exitCode);

    std::optional<MSG> Peek(const MessageFilter& filter, bool remove);
    // Blocks until a message that the filter accepts is there, and removes it.
    MSG Wait(const MessageFilter& filter);

    // Messages not yet retrieved, a pending WM_QUIT included.
    std::size_t PendingCount() const;

private:
    std::optional<MSG> TakeLocked(const MessageFilter& filter, bool remove);
    std::size_t PendingLocked() const { return messages_.size() + (quit_ ? 1 : 0); }

    const DWORD threadId_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<MSG> messages_;
    std::optional<MSG> quit_;
    std::unordered_set<HWND> windows_;
    bool closed_ = false;
};

} // namespace standin::internal

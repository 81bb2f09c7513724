/*
 * Keeps messages for adopted windows, or for no window, and hands them out in posting order
 * through a filter. Post and PostQuit add under the mutex, then wake waiters; Peek and Wait share
 * TakeLocked, which needs the mutex held. A quit request sits in a slot of its own and comes out
 * only when no queued message matches. A window must be adopted before its messages are accepted,
 * and Close makes later posts fail.
 */
#include "message_queue.h"

#include <algorithm>
#include <chrono>

namespace standin::internal {
namespace {

const HWND threadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

} // namespace

bool MessageFilter::Accepts(const MSG& message) const
{
    const bool windowMatches =
        window == nullptr ||
        (window == threadMessagesOnly ? message.hwnd == nullptr : message.hwnd == window);
    // Both ends count, and 0 with 0 means no limit; 5 with 0 matches nothing.
    const bool numberMatches =
        (first == 0 && last == 0) || (message.message >= first && message.message <= last);
    return windowMatches && numberMatches;
}

bool MessageFilter::AcceptsQuit() const
{
    // The number range is not consulted, so a filter for 5 to 9 still receives WM_QUIT.
    return window == nullptr || window == threadMessagesOnly;
}

DWORD MessageTime()
{
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    // The cast keeps the low 32 bits, so the time wraps to 0 after about 49.7 days.
    return static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count());
}

void MessageQueue::AdoptWindow(HWND window)
{
    std::lock_guard lock(mutex_);
    windows_.insert(window);
}

void MessageQueue::ForgetWindow(HWND window)
{
    std::lock_guard lock(mutex_);
    windows_.erase(window);
    std::erase_if(messages_, [&](const MSG& message) { return message.hwnd == window; });
}

std::vector<HWND> MessageQueue::Close()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
    messages_.clear();
    quit_.reset();
    std::vector<HWND> windows(windows_.begin(), windows_.end());
    windows_.clear();
    return windows;
}

Posted MessageQueue::Post(const MSG& message)
{
    Posted result;
    {
        std::lock_guard lock(mutex_);
        if (closed_ || (message.hwnd != nullptr && !windows_.contains(message.hwnd)))
            return Posted::Rejected;
        result = PendingLocked() == 0 ? Posted::QueuedIntoEmpty : Posted::Queued;
        messages_.push_back(message);
    }
    // Waiters may hold different filters; waking just one could pick a thread that refuses this
    // message.
    arrived_.notify_all();
    return result;
}

Posted MessageQueue::PostQuit(int exitCode)
{
    Posted result;
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return Posted::Rejected;
        result = PendingLocked() == 0 ? Posted::QueuedIntoEmpty : Posted::Queued;
        // A second request overwrites the first: exit codes 1 then 2 give one WM_QUIT carrying 2.
        quit_ = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0, MessageTime(), {}};
    }
    arrived_.notify_all();
    return result;
}

std::optional<MSG> MessageQueue::Peek(const MessageFilter& filter, bool remove)
{
    std::lock_guard lock(mutex_);
    return TakeLocked(filter, remove);
}

MSG MessageQueue::Wait(const MessageFilter& filter)
{
    std::unique_lock lock(mutex_);
    std::optional<MSG> taken;
    // The predicate itself removes the message under the lock, so no other reader can take it
    // first.
    arrived_.wait(lock, [&] { return (taken = TakeLocked(filter, true)).has_value(); });
    return *taken;
}

std::size_t MessageQueue::PendingCount() const
{
    std::lock_guard lock(mutex_);
    return PendingLocked();
}

std::optional<MSG> MessageQueue::TakeLocked(const MessageFilter& filter, bool remove)
{
    const auto found = std::find_if(messages_.begin(), messages_.end(),
                                    [&](const MSG& message) { return filter.Accepts(message); });
    if (found != messages_.end()) {
        const MSG message = *found;
        if (remove)
            messages_.erase(found);
        return message;
    }
    if (!quit_ || !filter.AcceptsQuit())
        return std::nullopt;
    const MSG quit = *quit_;
    if (remove)
        quit_.reset();
    return quit;
}

} // namespace standin::internal

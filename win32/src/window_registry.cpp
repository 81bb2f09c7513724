/*
 * Keeps the process-wide table from window handle to shared record, and hands out the handles. The
 * free functions forward to one table whose mutex guards every lookup and change. Lookups return
 * shared ownership, so a record found by one thread stays valid after another removes it, though
 * its handle may by then be gone.
 */
#include "window_registry.h"

#include <algorithm>
#include <mutex>
#include <map>

namespace standin::internal {
namespace {

class WindowTable {
public:
    void Add(std::shared_ptr<WindowRecord> window)
    {
        std::lock_guard lock(mutex_);
        // The move takes effect inside emplace, after the handle has been read. A handle already
        // present would keep its old record.
        windows_.emplace(window->handle, std::move(window));
    }

    std::shared_ptr<WindowRecord> Find(HWND window)
    {
        std::lock_guard lock(mutex_);
        const auto found = windows_.find(window);
        return found == windows_.end() ? nullptr : found->second;
    }

    // The records are destroyed after the lock is released.
    void Remove(const std::vector<HWND>& handles)
    {
        // Must be declared before the lock: locals die in reverse order, and dropping a last
        // reference also releases the record's queue.
        std::vector<std::shared_ptr<WindowRecord>> removed;
        std::lock_guard lock(mutex_);
        for (HWND handle : handles) {
            const auto found = windows_.find(handle);
            if (found == windows_.end())
                continue;
            removed.push_back(std::move(found->second));
            windows_.erase(found);
        }
    }

    std::shared_ptr<WindowRecord> FindAfter(HWND after,
                                            const std::function<bool(const WindowRecord&)>& matches)
    {
        std::lock_guard lock(mutex_);
        // upper_bound needs no entry for `after` itself: with 0x10000 and 0x10004 left, a search
        // after the removed 0x10002 resumes at 0x10004.
        const auto first = after == nullptr ? windows_.begin() : windows_.upper_bound(after);
        const auto found = std::find_if(first, windows_.end(),
                                        [&](const auto& entry) { return matches(*entry.second); });
        return found == windows_.end() ? nullptr : found->second;
    }

    std::size_t CountOfClass(ATOM windowClass)
    {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(
            std::count_if(windows_.begin(), windows_.end(), [&](const auto& entry) {
                return entry.second->classAtom == windowClass;
            }));
    }

private:
    std::mutex mutex_;
    // Sorted by handle, which FindAfter relies on to resume a search.
    std::map<HWND, std::shared_ptr<WindowRecord>, std::less<>> windows_;
};

WindowTable& Windows()
{
    static WindowTable table;
    return table;
}

} // namespace

// Counting up from a value clear of null and of the special handles (HWND_MESSAGE and the
// like), with a step of two as the platform's handles have; 64 bits never wrap in practice.
HWND NewWindowHandle()
{
    // Relaxed order is enough, as only uniqueness matters here; the table's mutex publishes the
    // record.
    static std::atomic<ULONG_PTR> next{0x10000};
    return reinterpret_cast<HWND>(next.fetch_add(2, std::memory_order_relaxed));
}

void AddWindow(std::shared_ptr<WindowRecord> window)
{
    Windows().Add(std::move(window));
}

std::shared_ptr<WindowRecord> FindWindowRecord(HWND window)
{
    return Windows().Find(window);
}

void RemoveWindows(const std::vector<HWND>& windows)
{
    Windows().Remove(windows);
}

std::shared_ptr<WindowRecord>
FindWindowAfter(HWND after, const std::function<bool(const WindowRecord&)>& matches)
{
    return Windows().FindAfter(after, matches);
}

std::size_t CountWindowsOfClass(ATOM windowClass)
{
    return Windows().CountOfClass(windowClass);
}

} // namespace standin::internal

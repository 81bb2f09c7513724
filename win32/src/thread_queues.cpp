#include "thread_queues.h"

#include "window_registry.h"

#include <mutex>
#include <unordered_map>

namespace standin::internal {
namespace {

using WakeHook = std::shared_ptr<const std::function<void()>>;

class QueueTable {
public:
    void Add(std::shared_ptr<MessageQueue> queue)
    {
        std::lock_guard lock(mutex_);
        queues_[queue->ThreadId()] = std::move(queue);
    }

    // The hook goes with the thread: thread ids are never reused.
    void Remove(DWORD threadId)
    {
        std::shared_ptr<MessageQueue> queue;
        WakeHook hook;
        std::lock_guard lock(mutex_);
        if (const auto found = queues_.find(threadId); found != queues_.end()) {
            queue = std::move(found->second);
            queues_.erase(found);
        }
        if (const auto found = hooks_.find(threadId); found != hooks_.end()) {
            hook = std::move(found->second);
            hooks_.erase(found);
        }
    }

    std::shared_ptr<MessageQueue> Find(DWORD threadId)
    {
        std::lock_guard lock(mutex_);
        const auto found = queues_.find(threadId);
        return found == queues_.end() ? nullptr : found->second;
    }

    // A hook may be set before its thread has a queue; it is kept until the thread ends or the
    // hook is cleared. The replaced hook is destroyed outside the lock.
    void SetHook(DWORD threadId, std::function<void()> hook)
    {
        WakeHook replacement =
            hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
        std::lock_guard lock(mutex_);
        if (replacement) {
            std::swap(hooks_[threadId], replacement);
            return;
        }
        if (const auto found = hooks_.find(threadId); found != hooks_.end()) {
            replacement = std::move(found->second);
            hooks_.erase(found);
        }
    }

    WakeHook Hook(DWORD threadId)
    {
        std::lock_guard lock(mutex_);
        const auto found = hooks_.find(threadId);
        return found == hooks_.end() ? nullptr : found->second;
    }

private:
    std::mutex mutex_;
    std::unordered_map<DWORD, std::shared_ptr<MessageQueue>> queues_;
    std::unordered_map<DWORD, WakeHook> hooks_;
};

QueueTable& Queues()
{
    static QueueTable table;
    return table;
}

// The calling thread's queue, made on first use. When the thread ends, its windows go with it
// (without WM_DESTROY: there is no thread left to run their procedures on) and so do the
// messages still queued.
class ThreadQueue {
public:
    ThreadQueue() = default;
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;
    ~ThreadQueue()
    {
        if (!queue_)
            return;
        if (const auto windows = queue_->Close(); !windows.empty())
            RemoveWindows(windows);
        Queues().Remove(queue_->ThreadId());
    }

    const std::shared_ptr<MessageQueue>& Get()
    {
        if (!queue_) {
            queue_ = std::make_shared<MessageQueue>(GetCurrentThreadId());
            Queues().Add(queue_);
        }
        return queue_;
    }

private:
    std::shared_ptr<MessageQueue> queue_;
};

} // namespace

std::shared_ptr<MessageQueue> CurrentQueue()
{
    thread_local ThreadQueue queue;
    return queue.Get();
}

std::shared_ptr<MessageQueue> FindQueue(DWORD threadId)
{
    return Queues().Find(threadId);
}

void SetWakeHook(DWORD threadId, std::function<void()> hook)
{
    Queues().SetHook(threadId, std::move(hook));
}

void WakeThread(DWORD threadId)
{
    if (const auto hook = Queues().Hook(threadId))
        (*hook)();
}

} // namespace standin::internal

/*
 * Runs posted tasks in order on one thread, with the queue and two flags guarded by one mutex.
 * Post and Stop wake the thread through wake_. Run signals idle_ for Flush once nothing is queued
 * or running.
 */
#include "SimNotifier.h"

#include <stdexcept>

namespace simaudio {

Notifier::Notifier() : thread_([this] { Run(); }) {}

Notifier::~Notifier()
{
    Stop();
}

bool Notifier::Post(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return false;
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
    return true;
}

void Notifier::Flush()
{
    if (std::this_thread::get_id() == thread_.get_id())
        throw std::logic_error("Notifier::Flush called from the notification thread");
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return Idle(); });
}

void Notifier::Stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void Notifier::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return !queue_.empty() || stopping_; });
        // An empty queue here means stopping_ is set, so queued tasks still run before the thread
        // ends.
        if (queue_.empty())
            return;
        std::function<void()> task = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        // Runs unlocked so that a task may call Post; busy_ meanwhile keeps Flush waiting.
        task();
        task = nullptr; // whatever the task holds goes before the next one starts
        lock.lock();
        busy_ = false;
        if (Idle())
            idle_.notify_all();
    }
}

} // namespace simaudio

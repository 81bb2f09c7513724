/*
 * Runs posted tasks one at a time on a single thread. Post queues a task under the mutex and wakes
 * the thread, Run takes tasks from the front, and Flush waits until nothing is queued or running.
 * The thread shares ownership of the queue and the account, because a task may destroy the
 * notifier while Run is still using them.
 */
#include "Notifier.h"

#include "LiveObjects.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace comserver {

struct Notifier::Queue {
    void Run();
    bool Idle() const { return tasks.empty() && !busy; }

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> tasks;
    bool busy = false;
    bool stopping = false;
};

void Notifier::Queue::Run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return !tasks.empty() || stopping; });
        // Tests the queue, not `stopping`, so that a stop ends the loop only after the queued
        // tasks have run.
        if (tasks.empty())
            return;
        std::function<void()> task = std::move(tasks.front());
        tasks.pop_front();
        // Stands for the task that has left the queue, so that Flush keeps waiting for it. The
        // lock is dropped meanwhile because a task may call Post or Stop, which take it.
        busy = true;
        lock.unlock();
        task();
        task = nullptr; // whatever the task holds goes before the next one starts
        lock.lock();
        busy = false;
        if (Idle())
            idle.notify_all();
    }
}

Notifier::Notifier() : Notifier(nullptr) {}

Notifier::Notifier(std::shared_ptr<LiveObjects> account)
    : account_(std::move(account)), queue_(std::make_shared<Queue>()),
      thread_([queue = queue_, account = account_] {
          std::optional<LiveObjects::ServiceThread> mark;
          if (account)
              mark.emplace(*account);
          queue->Run();
      })
{
}

Notifier::~Notifier()
{
    Stop();
}

bool Notifier::Post(std::function<void()> task)
{
    {
        std::lock_guard lock(queue_->mutex);
        if (queue_->stopping)
            return false;
        queue_->tasks.push_back(std::move(task));
    }
    queue_->wake.notify_one();
    return true;
}

void Notifier::Flush()
{
    if (std::this_thread::get_id() == thread_.get_id())
        throw std::logic_error("Notifier::Flush called from the notification thread");
    std::unique_lock lock(queue_->mutex);
    queue_->idle.wait(lock, [this] { return queue_->Idle(); });
}

void Notifier::Stop()
{
    {
        std::lock_guard lock(queue_->mutex);
        queue_->stopping = true;
    }
    queue_->wake.notify_one();
    // A second call, such as the destructor's after an explicit Stop, finds the thread already
    // joined, adopted or detached.
    if (!thread_.joinable())
        return;
    if (std::this_thread::get_id() != thread_.get_id())
        thread_.join();
    else if (account_)
        account_->AdoptFinishingThread(std::move(thread_));
    else
        thread_.detach();
}

} // namespace comserver

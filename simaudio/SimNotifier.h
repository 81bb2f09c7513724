// The simulated service's notification thread: runs the callbacks of change reports one after
// another, in the order the changes were made, never on the thread that made them.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace simaudio {

class Notifier {
public:
    Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;
    // Stops, after running what is queued.
    ~Notifier();

    // False once stopped: the task is dropped, as reports are after the service went down.
    bool Post(std::function<void()> task);
    // Waits until every task posted before has run. A task waiting for its own thread could
    // never return, so that throws std::logic_error.
    void Flush();
    // Refuses further tasks, runs the queued ones and ends the thread. Call from one thread.
    void Stop();

private:
    void Run();
    bool Idle() const { return queue_.empty() && !busy_; }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_; // last: starts when everything above is ready
};

} // namespace simaudio

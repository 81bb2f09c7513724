// A service's notification thread: runs the callbacks of change reports one after another, in
// the order the changes were made, never on the thread that made them.
#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace comserver {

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
    // Refuses further tasks, runs the queued ones and ends the thread. Call from one thread. A
    // task may stop its own notifier (by letting the notifier's last owner go): the thread then
    // finishes the queue on its own once the task has returned.
    void Stop();

private:
    struct Queue; // shared with the thread, which may outlive the notifier

    std::shared_ptr<Queue> queue_;
    std::thread thread_; // last: starts when the queue is ready
};

} // namespace comserver

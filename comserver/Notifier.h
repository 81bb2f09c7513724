// A service's notification thread: runs the callbacks of change reports one after another, in
// the order the changes were made, never on the thread that made them.
#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace comserver {

class LiveObjects;

class Notifier {
public:
    Notifier();
    // A notifier of the service that `account` accounts for: its thread is one of the service's
    // own on the account while it runs, and when the notifier is stopped from its own thread,
    // the thread is handed to the account to be joined, rather than left to end alone, so that
    // whoever must know that the service's code has stopped running can wait for it.
    explicit Notifier(std::shared_ptr<LiveObjects> account);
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
    // finishes the queue on its own once the task has returned, held by the account if there is
    // one.
    void Stop();

private:
    struct Queue; // shared with the thread, which may outlive the notifier

    const std::shared_ptr<LiveObjects> account_;
    std::shared_ptr<Queue> queue_;
    std::thread thread_; // last: starts when the queue is ready
};

} // namespace comserver

// Carries the Win32 messages posted to the main thread into Qt's event loop.
#pragma once

#include <windows.h>

#include <QObject>

#include <functional>
#include <memory>

namespace vcl::backend {

// Installs the stand-in's wake hook for the constructing thread: a post into an empty queue, from
// any thread, schedules Pump on this thread's Qt loop. Nested loops (a modal box opened while a
// message is being handled) keep pumping, as a Windows modal loop would.
//
// The messages are dispatched in turns (MessageTurn), so that a storm of posts cannot hold Qt's
// loop: after each turn the pump goes on where it stopped once Qt has had a turn of its own
// (paint, input, timers, its own posted events). Messages keep the order in which they were
// posted.
class PostedMessagePump : public QObject {
public:
    struct Handlers {
        std::function<void()> quit;  // WM_QUIT was retrieved
        std::function<void()> error; // a window procedure raised; called in the catch block
    };

    explicit PostedMessagePump(Handlers handlers);
    ~PostedMessagePump() override;
    PostedMessagePump(const PostedMessagePump&) = delete;
    PostedMessagePump& operator=(const PostedMessagePump&) = delete;

    // Dispatches a turn's worth of the messages queued for the thread; those left are dispatched
    // in the next turn.
    void Pump();

private:
    struct WakeState;
    static void Wake(WakeState& state);
    void Dispatch(const MSG& message);

    DWORD threadId_;
    Handlers handlers_;
    std::shared_ptr<WakeState> wakeState_;
};

} // namespace vcl::backend

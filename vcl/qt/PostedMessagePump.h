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

    // Dispatches every message queued for the thread now, and those posted meanwhile.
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

// The platform behind the application object: the common controls, the forms' window class and
// the thread's message loop.
#pragma once

#include "MessageTurn.h"
#include "WindowClass.h"

#include <windows.h>

#include <functional>

namespace vcl::backend {

// Messages posted to the components' hidden windows come through the same queue as the windows'
// own, so this loop serves both; a modal box's loop keeps dispatching them while it is open. The
// queue hands out posted messages before input, paint and timers, so after each turn
// (MessageTurn) of messages the window's own work that waits is dispatched first: a storm of
// posts leaves the window painting and taking input.
class ApplicationHost {
public:
    using ErrorHandler = std::function<void()>;

    // `error` is called, in the catch block, for whatever a window procedure raised while this
    // loop dispatched its message.
    explicit ApplicationHost(ErrorHandler error);
    ApplicationHost(const ApplicationHost&) = delete;
    ApplicationHost& operator=(const ApplicationHost&) = delete;

    // Waits for the next message and dispatches it; false once WM_QUIT has been retrieved.
    bool HandleMessage();
    // Dispatches the messages pending now, a turn's worth at most; false when WM_QUIT was among
    // them.
    bool ProcessMessages();
    // Ends the loop once the messages before the request are handled.
    void Quit();

private:
    void Dispatch(const MSG& message);
    // Input, paint and timers that wait, a turn's worth at most; false on WM_QUIT.
    bool DispatchWindowWork();

    ErrorHandler error_;
    WindowClass formClass_;
    MessageTurn turn_;
};

} // namespace vcl::backend

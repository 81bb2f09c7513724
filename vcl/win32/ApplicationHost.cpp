#include "ApplicationHost.h"

#include "FormWindow.h"

#include <commctrl.h>

namespace vcl::backend {

namespace {

// Loads the controls of the version that the executable's manifest asks for (6, themed), and
// tells the system the program wants them.
void InitializeCommonControls()
{
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&controls);
}

HBRUSH ButtonFaceBrush()
{
    return reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
}

} // namespace

ApplicationHost::ApplicationHost(ErrorHandler error)
    : error_(std::move(error)),
      formClass_(FormWindow::ClassName, &FormWindow::WindowProc, ButtonFaceBrush())
{
    InitializeCommonControls();
}

bool ApplicationHost::HandleMessage()
{
    MSG message{};
    // -1 means the call itself failed; there is nothing more to wait for.
    if (GetMessageW(&message, nullptr, 0, 0) <= 0)
        return false;
    Dispatch(message);
    if (turn_.Next())
        return true;
    turn_ = MessageTurn{};
    return DispatchWindowWork();
}

bool ApplicationHost::ProcessMessages()
{
    MessageTurn turn;
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT)
            return false;
        Dispatch(message);
        if (!turn.Next())
            return DispatchWindowWork();
    }
    return true;
}

// PM_QS_INPUT and PM_QS_PAINT leave the posted messages in the queue; timers have no such flag
// but a message range of their own.
bool ApplicationHost::DispatchWindowWork()
{
    MessageTurn turn;
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_INPUT | PM_QS_PAINT) ||
           PeekMessageW(&message, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
        if (message.message == WM_QUIT)
            return false;
        Dispatch(message);
        if (!turn.Next())
            break;
    }
    return true;
}

void ApplicationHost::Quit()
{
    PostQuitMessage(0);
}

// Window procedures of the class library catch their errors; one that does not must still not
// end the program.
void ApplicationHost::Dispatch(const MSG& message)
{
    try {
        if (FormWindow::DispatchAsDialog(message))
            return;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    } catch (...) {
        error_();
    }
}

} // namespace vcl::backend

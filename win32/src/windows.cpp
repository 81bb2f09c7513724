// Window lifetime and per-window data: CreateWindowExW, DestroyWindow, IsWindow,
// Get/SetWindowLongPtrW, SendMessageW, DefWindowProcW.
//
// Creation and destruction send what the platform sends, in its order: WM_NCCREATE (a FALSE
// answer cancels creation) and WM_CREATE (-1 cancels it) with a CREATESTRUCTW, and WM_DESTROY
// then WM_NCDESTROY. A window procedure must therefore expect these before its user data has
// been set, and pass them to DefWindowProcW.
#include "last_error.h"
#include "unicode.h"
#include "thread_queues.h"
#include "window_classes.h"
#include "window_registry.h"

using standin::internal::CallProcedure;
using standin::internal::Fail;
using standin::internal::FindWindowRecord;
using standin::internal::WindowRecord;

namespace {

// Ends the window's life: after WM_NCDESTROY its handle is gone, posts to it fail and whatever
// was still queued for it is dropped. `announce` is false for a window whose creation was
// refused at WM_NCCREATE, which the platform never sends WM_DESTROY.
// The window goes even when its procedure raises an error on the way out.
void TearDown(WindowRecord& window, bool announce)
{
    if (window.destroying.exchange(true))
        return;
    struct Removal {
        WindowRecord& window;
        ~Removal()
        {
            standin::internal::RemoveWindows({window.handle});
            window.queue->ForgetWindow(window.handle);
        }
    } removal{window};
    if (announce)
        CallProcedure(window, WM_DESTROY, 0, 0);
    CallProcedure(window, WM_NCDESTROY, 0, 0);
}

// The platform sends WM_NCCREATE then WM_CREATE; either may refuse, and a procedure may also
// destroy the window while it is being created.
bool RunCreation(WindowRecord& window, CREATESTRUCTW& create)
{
    const auto createParam = reinterpret_cast<LPARAM>(&create);
    if (!CallProcedure(window, WM_NCCREATE, 0, createParam)) {
        TearDown(window, false);
        return false;
    }
    if (window.destroying)
        return false;
    if (CallProcedure(window, WM_CREATE, 0, createParam) == -1) {
        TearDown(window, true);
        return false;
    }
    return !window.destroying;
}

} // namespace

// Only top-level and message-only windows exist here; child windows are not supported.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param)
{
    if (parent != nullptr && parent != HWND_MESSAGE)
        return Fail(IsWindow(parent) ? ERROR_NOT_SUPPORTED : ERROR_INVALID_WINDOW_HANDLE,
                    HWND{nullptr});
    const auto windowClass = standin::internal::FindWindowClass(className);
    if (!windowClass)
        return Fail(ERROR_CANNOT_FIND_WND_CLASS, HWND{nullptr});
    const auto queue = standin::internal::CurrentQueue();
    const auto window = std::make_shared<WindowRecord>(
        standin::internal::NewWindowHandle(), windowClass->atom, parent == HWND_MESSAGE,
        std::u16string(standin::internal::WideView(windowName)), windowClass->procedure, queue);
    queue->AdoptWindow(window->handle);
    standin::internal::AddWindow(window);
    CREATESTRUCTW create{
        param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
        windowName, className, exStyle};
    return RunCreation(*window, create) ? window->handle : nullptr;
}

BOOL DestroyWindow(HWND window)
{
    const auto record = FindWindowRecord(window);
    if (!record)
        return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    if (record->OwnerThread() != GetCurrentThreadId())
        return Fail(ERROR_ACCESS_DENIED, FALSE);
    TearDown(*record, true);
    return TRUE;
}

BOOL IsWindow(HWND window)
{
    return FindWindowRecord(window) ? TRUE : FALSE;
}

// As on the platform, a result of 0 may be a previous value of 0: callers that must tell the
// two apart clear the last error first.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value)
{
    const auto record = FindWindowRecord(window);
    if (!record)
        return Fail(ERROR_INVALID_WINDOW_HANDLE, LONG_PTR{0});
    switch (index) {
    case GWLP_USERDATA:
        return record->userData.exchange(value);
    case GWLP_WNDPROC:
        if (value == 0)
            return Fail(ERROR_INVALID_PARAMETER, LONG_PTR{0});
        return reinterpret_cast<LONG_PTR>(
            record->procedure.exchange(reinterpret_cast<WNDPROC>(value)));
    default:
        return Fail(ERROR_INVALID_INDEX, LONG_PTR{0});
    }
}

LONG_PTR GetWindowLongPtrW(HWND window, int index)
{
    const auto record = FindWindowRecord(window);
    if (!record)
        return Fail(ERROR_INVALID_WINDOW_HANDLE, LONG_PTR{0});
    switch (index) {
    case GWLP_USERDATA:
        return record->userData.load();
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(record->procedure.load());
    default:
        return Fail(ERROR_INVALID_INDEX, LONG_PTR{0});
    }
}

// A message sent to a window of another thread would need that thread to run the procedure
// while this one waits; nothing in this program sends across threads, so that is refused with
// ERROR_NOT_SUPPORTED rather than run on the wrong thread.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto record = FindWindowRecord(window);
    if (!record)
        return Fail(ERROR_INVALID_WINDOW_HANDLE, LRESULT{0});
    if (record->OwnerThread() != GetCurrentThreadId())
        return Fail(ERROR_NOT_SUPPORTED, LRESULT{0});
    return CallProcedure(*record, message, wParam, lParam);
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM /*wParam*/, LPARAM /*lParam*/)
{
    switch (message) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    default:
        return 0;
    }
}

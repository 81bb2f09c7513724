// The process's windows: handle → procedure, user data and owning thread's queue.
#pragma once

#include "message_queue.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace standin::internal {

struct WindowRecord {
    WindowRecord(HWND window, ATOM windowClass, bool isMessageOnly, std::u16string windowName,
                 WNDPROC windowProcedure, std::shared_ptr<MessageQueue> ownerQueue)
        : handle(window), classAtom(windowClass), messageOnly(isMessageOnly),
          name(std::move(windowName)), queue(std::move(ownerQueue)), procedure(windowProcedure)
    {
    }

    DWORD OwnerThread() const { return queue->ThreadId(); }

    const HWND handle;
    const ATOM classAtom;
    const bool messageOnly; // made with HWND_MESSAGE as its parent
    const std::u16string name;
    const std::shared_ptr<MessageQueue> queue;
    std::atomic<WNDPROC> procedure;
    std::atomic<LONG_PTR> userData{0};
    // Set once DestroyWindow has begun, so that a procedure destroying its window again while
    // handling WM_DESTROY does not start over.
    std::atomic<bool> destroying{false};
};

// A handle that no window has had before.
HWND NewWindowHandle();
void AddWindow(std::shared_ptr<WindowRecord> window);
std::shared_ptr<WindowRecord> FindWindowRecord(HWND window);
void RemoveWindows(const std::vector<HWND>& windows);
// The first window made after `after` (null: the first of all) that `matches` accepts; handles
// grow with every window, so their order is the order of creation. `matches` runs under the
// registry's lock and may only look at the record.
std::shared_ptr<WindowRecord>
FindWindowAfter(HWND after, const std::function<bool(const WindowRecord&)>& matches);
std::size_t CountWindowsOfClass(ATOM windowClass);

// Never called with a lock held: the procedure may post, create or destroy windows and pump
// messages.
inline LRESULT CallProcedure(const WindowRecord& window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return window.procedure.load()(window.handle, message, wParam, lParam);
}

} // namespace standin::internal

// Posting and retrieving messages: PostMessageW, PostThreadMessageW, PostQuitMessage,
// GetMessageW, PeekMessageW, TranslateMessage, DispatchMessageW, and the host's view of a
// thread's queue (standin::SetQueueWakeHook, standin::PendingMessageCount).
#include "last_error.h"
#include "thread_queues.h"
#include "window_registry.h"

#include <standin.h>

using standin::internal::Fail;
using standin::internal::MessageFilter;
using standin::internal::MessageQueue;
using standin::internal::Posted;

namespace {

const HWND threadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

MSG MakeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return MSG{window, message, wParam, lParam, standin::internal::MessageTime(), {}};
}

// The hook runs after the queue's lock is released, so it may post in turn.
BOOL Deliver(MessageQueue& queue, const MSG& message, DWORD rejectedError)
{
    const Posted posted = queue.Post(message);
    if (posted == Posted::Rejected)
        return Fail(rejectedError, FALSE);
    if (posted == Posted::QueuedIntoEmpty)
        standin::internal::WakeThread(queue.ThreadId());
    return TRUE;
}

// The calling thread itself always has a queue: the platform makes one on its first call.
std::shared_ptr<MessageQueue> QueueOf(DWORD threadId)
{
    return threadId == GetCurrentThreadId() ? standin::internal::CurrentQueue()
                                            : standin::internal::FindQueue(threadId);
}

// A window filter must name a window of the calling thread.
bool IsUsableFilter(HWND window)
{
    if (window == nullptr || window == threadMessagesOnly)
        return true;
    const auto record = standin::internal::FindWindowRecord(window);
    return record && record->OwnerThread() == GetCurrentThreadId();
}

} // namespace

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto queue = QueueOf(threadId);
    if (!queue)
        return Fail(ERROR_INVALID_THREAD_ID, FALSE);
    return Deliver(*queue, MakeMessage(nullptr, message, wParam, lParam), ERROR_INVALID_THREAD_ID);
}

// A null window makes it a message for the calling thread, as on the platform.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window == nullptr)
        return PostThreadMessageW(GetCurrentThreadId(), message, wParam, lParam);
    const auto record = standin::internal::FindWindowRecord(window);
    if (!record)
        return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    return Deliver(*record->queue, MakeMessage(window, message, wParam, lParam),
                   ERROR_INVALID_WINDOW_HANDLE);
}

void PostQuitMessage(int exitCode)
{
    const auto queue = standin::internal::CurrentQueue();
    if (queue->PostQuit(exitCode) == Posted::QueuedIntoEmpty)
        standin::internal::WakeThread(queue->ThreadId());
}

BOOL GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax)
{
    if (msg == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, -1);
    if (!IsUsableFilter(window))
        return Fail(ERROR_INVALID_WINDOW_HANDLE, -1);
    *msg = standin::internal::CurrentQueue()->Wait(MessageFilter{window, filterMin, filterMax});
    return msg->message != WM_QUIT ? TRUE : FALSE;
}

BOOL PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMsg)
{
    if (msg == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    if (!IsUsableFilter(window))
        return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    const auto found = standin::internal::CurrentQueue()->Peek(
        MessageFilter{window, filterMin, filterMax}, (removeMsg & PM_REMOVE) != 0);
    if (!found)
        return FALSE;
    *msg = *found;
    return TRUE;
}

// No keyboard here, so there is never a character message to make: as on the platform, the
// answer for a message that was not translated is FALSE.
BOOL TranslateMessage(const MSG* /*msg*/)
{
    return FALSE;
}

// A message whose window has been destroyed since it was retrieved is dropped; a thread
// message has no procedure to go to.
LRESULT DispatchMessageW(const MSG* msg)
{
    if (msg == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, LRESULT{0});
    if (msg->hwnd == nullptr)
        return 0;
    const auto record = standin::internal::FindWindowRecord(msg->hwnd);
    if (!record)
        return Fail(ERROR_INVALID_WINDOW_HANDLE, LRESULT{0});
    if (record->OwnerThread() != GetCurrentThreadId())
        return Fail(ERROR_ACCESS_DENIED, LRESULT{0});
    return standin::internal::CallProcedure(*record, msg->message, msg->wParam, msg->lParam);
}

namespace standin {

void SetQueueWakeHook(DWORD threadId, std::function<void()> hook)
{
    internal::SetWakeHook(threadId, std::move(hook));
}

std::size_t PendingMessageCount(DWORD threadId)
{
    const auto queue = internal::FindQueue(threadId);
    return queue ? queue->PendingCount() : 0;
}

} // namespace standin

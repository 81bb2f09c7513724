#include <windows.h>

#include <atomic>

// Small numbers handed out in the order threads first ask, never reused within the process, so
// that a thread id stays unambiguous in the message queues after its thread has ended.
DWORD GetCurrentThreadId()
{
    static std::atomic<DWORD> nextId{1};
    thread_local const DWORD id = nextId.fetch_add(1, std::memory_order_relaxed);
    return id;
}

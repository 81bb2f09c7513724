// The calling thread's last-error code, as the stand-in's functions report their failures.
#pragma once

#include <windows.h>

namespace standin::internal {

// The Win32 error code that says the same as a POSIX errno value.
DWORD ErrorFromErrno(int error);

// Records `error` as the thread's last error and yields `result`, so that a failure exit is one
// statement.
template <class T> T Fail(DWORD error, T result)
{
    SetLastError(error);
    return result;
}

} // namespace standin::internal

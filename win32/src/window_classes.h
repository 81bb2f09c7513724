// The process's window classes, by name.
#pragma once

#include <windows.h>

#include <optional>

namespace standin::internal {

struct WindowClass {
    ATOM atom;
    WNDPROC procedure;
};

std::optional<WindowClass> FindWindowClass(LPCWSTR name);

} // namespace standin::internal

// A window class registered for as long as its holder lives.
#pragma once

#include <windows.h>

namespace vcl::backend {

// Registers `name` for this module with the given procedure, the arrow cursor, the program's
// icon (the system's application icon where the program has none) and `background` as the brush;
// unregistered with the holder, which must outlive every window of the class.
class WindowClass {
public:
    WindowClass(LPCWSTR name, WNDPROC procedure, HBRUSH background);
    ~WindowClass();
    WindowClass(const WindowClass&) = delete;
    WindowClass& operator=(const WindowClass&) = delete;

    LPCWSTR Name() const { return name_; }

private:
    LPCWSTR name_;
    HINSTANCE instance_;
};

} // namespace vcl::backend

#include "WindowClass.h"

#include "System.h"

namespace vcl::backend {

WindowClass::WindowClass(LPCWSTR name, WNDPROC procedure, HBRUSH background)
    : name_(name), instance_(GetModuleHandleW(nullptr))
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance_;
    windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = name;
    if (!RegisterClassExW(&windowClass))
        throw Exception(u"Unable to register the window class " + UnicodeString(AsUtf16(name)));
}

WindowClass::~WindowClass()
{
    UnregisterClassW(name_, instance_);
}

} // namespace vcl::backend

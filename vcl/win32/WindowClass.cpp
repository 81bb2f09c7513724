#include "WindowClass.h"

#include "System.h"

namespace vcl::backend {

namespace {

// The program's own icon (its resource MAINICON, as the class library names it) in the size
// given, else the system's application icon. Shared: the system frees it with the program.
HICON ProgramIcon(HINSTANCE instance, int size)
{
    if (auto* icon = static_cast<HICON>(
            LoadImageW(instance, L"MAINICON", IMAGE_ICON, size, size, LR_SHARED)))
        return icon;
    return LoadIconW(nullptr, IDI_APPLICATION);
}

} // namespace

WindowClass::WindowClass(LPCWSTR name, WNDPROC procedure, HBRUSH background)
    : name_(name), instance_(GetModuleHandleW(nullptr))
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance_;
    windowClass.hIcon = ProgramIcon(instance_, GetSystemMetrics(SM_CXICON));
    windowClass.hIconSm = ProgramIcon(instance_, GetSystemMetrics(SM_CXSMICON));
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

// Reads and drives another program's window from outside, for checks that run the tool under
// Wine: it must run in the same prefix and on the same display as the tool.
//
//   wininspect wait <caption> <seconds>   the window is shown, or a message box is up
//   wininspect dump <caption>             "memo: <line>" per line of its edit control,
//                                         "list: <item>" per item of its list box
//   wininspect boxes                      "box: <caption> | <text>" per message box
//   wininspect dismiss                    presses OK (or the default button) on each box
//   wininspect close <caption>            posts WM_CLOSE
//
// Output is UTF-8 with bare LF line ends. Exit code 0 on success, 1 when the window is not
// found or the wait ran out, 2 on a usage error.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>

namespace {

// Generous: the other side is a message loop that may be busy, never one that is hung for good.
constexpr UINT kSendTimeoutMs = 10000;

void Print(const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                        nullptr, nullptr);
    utf8 += '\n';
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

std::wstring ClassOf(HWND window)
{
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

bool SendTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    DWORD_PTR value = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                             &value))
        return false;
    result = static_cast<LRESULT>(value);
    return true;
}

// WM_GETTEXT rather than GetWindowTextW, which does not ask another process's controls.
std::wstring TextOf(HWND window)
{
    LRESULT length = 0;
    if (!SendTimeout(window, WM_GETTEXTLENGTH, 0, 0, length) || length <= 0)
        return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    LRESULT copied = 0;
    if (!SendTimeout(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                     copied))
        return {};
    text.resize(static_cast<size_t>(copied));
    return text;
}

// Top-level captions are kept by the system, so reading them sends nothing.
std::wstring CaptionOf(HWND window)
{
    wchar_t caption[512] = {};
    GetWindowTextW(window, caption, 512);
    return caption;
}

std::vector<HWND> TopLevelWindows()
{
    std::vector<HWND> windows;
    EnumWindows(
        [](HWND window, LPARAM found) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::vector<HWND> ChildWindows(HWND parent)
{
    std::vector<HWND> windows;
    EnumChildWindows(
        parent,
        [](HWND window, LPARAM found) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

bool IsMessageBox(HWND window)
{
    return IsWindowVisible(window) && ClassOf(window) == L"#32770";
}

std::vector<HWND> MessageBoxes()
{
    std::vector<HWND> boxes;
    for (HWND window : TopLevelWindows())
        if (IsMessageBox(window))
            boxes.push_back(window);
    return boxes;
}

// A message box is a dialog too; the caption names the tool's own window only among the others.
HWND FindMainWindow(const std::wstring& caption)
{
    for (HWND window : TopLevelWindows())
        if (ClassOf(window) != L"#32770" && CaptionOf(window) == caption)
            return window;
    return nullptr;
}

std::vector<std::wstring> SplitLines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    if (text.empty())
        return lines;
    size_t start = 0;
    for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

// One box per output line, so its own line breaks are shown escaped.
std::wstring OnOneLine(std::wstring text)
{
    for (size_t at; (at = text.find_first_of(L"\r\n")) != std::wstring::npos;)
        text.replace(at, text[at] == L'\r' && text[at + 1] == L'\n' ? 2 : 1, L"\\n");
    return text;
}

std::vector<std::wstring> ListItems(HWND list)
{
    std::vector<std::wstring> items;
    LRESULT count = 0;
    if (!SendTimeout(list, LB_GETCOUNT, 0, 0, count) || count == LB_ERR)
        return items;
    for (LRESULT i = 0; i < count; ++i) {
        LRESULT length = 0;
        if (!SendTimeout(list, LB_GETTEXTLEN, i, 0, length) || length == LB_ERR)
            length = 0;
        std::wstring item(static_cast<size_t>(length) + 1, L'\0');
        LRESULT copied = 0;
        if (!SendTimeout(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(item.data()), copied) ||
            copied == LB_ERR)
            copied = 0;
        item.resize(static_cast<size_t>(copied));
        items.push_back(item);
    }
    return items;
}

int Wait(const std::wstring& caption, double seconds)
{
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    for (;;) {
        const HWND window = FindMainWindow(caption);
        if ((window && IsWindowVisible(window)) || !MessageBoxes().empty())
            return 0;
        if (GetTickCount64() >= deadline) {
            std::fwprintf(stderr, L"wininspect: no window \"%ls\" within %g s\n", caption.c_str(),
                          seconds);
            return 1;
        }
        Sleep(100);
    }
}

int Dump(const std::wstring& caption)
{
    const HWND window = FindMainWindow(caption);
    if (!window) {
        std::fwprintf(stderr, L"wininspect: no window \"%ls\"\n", caption.c_str());
        return 1;
    }
    // Memo first, then list, whatever the z-order of the children.
    std::vector<std::wstring> memo, list;
    for (HWND child : ChildWindows(window)) {
        const std::wstring kind = ClassOf(child);
        if (_wcsicmp(kind.c_str(), L"Edit") == 0)
            for (const std::wstring& line : SplitLines(TextOf(child)))
                memo.push_back(L"memo: " + line);
        else if (_wcsicmp(kind.c_str(), L"ListBox") == 0)
            for (const std::wstring& item : ListItems(child))
                list.push_back(L"list: " + item);
    }
    for (const std::wstring& line : memo)
        Print(line);
    for (const std::wstring& line : list)
        Print(line);
    return 0;
}

// The box's message is its one static control with text; the other static holds the icon.
std::wstring BoxText(HWND box)
{
    for (HWND child : ChildWindows(box))
        if (_wcsicmp(ClassOf(child).c_str(), L"Static") == 0)
            if (std::wstring text = TextOf(child); !text.empty())
                return text;
    return {};
}

int Boxes()
{
    for (HWND box : MessageBoxes())
        Print(L"box: " + CaptionOf(box) + L" | " + OnOneLine(BoxText(box)));
    return 0;
}

int Dismiss()
{
    for (HWND box : MessageBoxes()) {
        int id = IDOK;
        if (!GetDlgItem(box, IDOK)) {
            LRESULT defaultId = 0;
            if (SendTimeout(box, DM_GETDEFID, 0, 0, defaultId) && HIWORD(defaultId) == DC_HASDEFID)
                id = LOWORD(defaultId);
        }
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
        Print(L"dismissed: " + CaptionOf(box));
    }
    return 0;
}

int Close(const std::wstring& caption)
{
    const HWND window = FindMainWindow(caption);
    if (!window) {
        std::fwprintf(stderr, L"wininspect: no window \"%ls\"\n", caption.c_str());
        return 1;
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
}

int Usage()
{
    std::fputws(L"usage: wininspect wait <caption> <seconds> | dump <caption> | boxes | dismiss"
                L" | close <caption>\n",
                stderr);
    return 2;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    _setmode(_fileno(stdout), _O_BINARY);
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"wait" && argc == 4)
        return Wait(argv[2], _wtof(argv[3]));
    if (command == L"dump" && argc == 3)
        return Dump(argv[2]);
    if (command == L"boxes" && argc == 2)
        return Boxes();
    if (command == L"dismiss" && argc == 2)
        return Dismiss();
    if (command == L"close" && argc == 3)
        return Close(argv[2]);
    return Usage();
}

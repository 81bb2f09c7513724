// Reads and drives another program's window from outside, for checks that run the tool under
// Wine: it must run in the same prefix and on the same display as the tool.
//
//   wininspect wait <caption> <seconds>   the window is shown, or a message box is up
//   wininspect dump <caption>             "memo: <line>" per line of its edit control,
//                                         "list: <item>" per item of its list box
//   wininspect lines <caption>            the same, the memo's lines as the edit control breaks
//                                         its text (EM_GETLINECOUNT, EM_LINEINDEX, EM_LINELENGTH)
//   wininspect accessible <caption>       "accessible: <name> | <role>" for the window and each
//                                         control, as Active Accessibility gives them, followed
//                                         by " | <description>" where there is one
//   wininspect boxes                      "box: <caption> | <text>" per message box
//   wininspect dismiss                    presses OK (or the default button) on each box
//   wininspect close <caption>            posts WM_CLOSE
//
// Output is UTF-8 with bare LF line ends. Exit code 0 on success, 1 when the window is not
// found or the wait ran out, 2 on a usage error.

#include "Utf8Lines.h"

#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using tools::Print;

// Generous: the other side is a message loop that may be busy, never one that is hung for good.
constexpr UINT kSendTimeoutMs = 10000;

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

// Line by line as the edit control itself breaks its text, each line located with EM_LINEINDEX
// and EM_LINELENGTH. The lines are cut from the whole text (WM_GETTEXT) rather than asked for
// with EM_GETLINE: Wine 8 packs EM_GETLINE's reply to another process from memory past the
// copied line, and a reply too long for its server ends the target program.
std::vector<std::wstring> EditLines(HWND edit)
{
    std::vector<std::wstring> lines;
    const std::wstring text = TextOf(edit);
    LRESULT count = 0;
    if (!SendTimeout(edit, EM_GETLINECOUNT, 0, 0, count))
        return lines;
    for (LRESULT i = 0; i < count; ++i) {
        LRESULT start = 0;
        LRESULT length = 0;
        if (!SendTimeout(edit, EM_LINEINDEX, static_cast<WPARAM>(i), 0, start) || start < 0 ||
            !SendTimeout(edit, EM_LINELENGTH, static_cast<WPARAM>(start), 0, length) ||
            static_cast<size_t>(start) > text.size())
            break;
        lines.push_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(length)));
    }
    return lines;
}

// The memo's lines, split from its whole text or as the edit control breaks it.
enum class MemoReading { WholeText, LineByLine };

int Dump(const std::wstring& caption, MemoReading reading)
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
            for (const std::wstring& line :
                 reading == MemoReading::WholeText ? SplitLines(TextOf(child)) : EditLines(child))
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

std::wstring RoleName(long role)
{
    switch (role) {
    case ROLE_SYSTEM_WINDOW:
        return L"window";
    case ROLE_SYSTEM_CLIENT:
        return L"client";
    case ROLE_SYSTEM_LIST:
        return L"list";
    case ROLE_SYSTEM_TEXT:
        return L"text";
    default:
        return L"role " + std::to_wstring(role);
    }
}

// A text of the object itself (its name, its description), empty when it has none.
template <class Getter>
std::wstring TextOf(IAccessible* accessible, const VARIANT& self, Getter getter)
{
    BSTR text = nullptr;
    std::wstring result;
    if ((accessible->*getter)(self, &text) == S_OK && text)
        result.assign(text, SysStringLen(text));
    SysFreeString(text);
    return result;
}

// The name, role and description of one accessible object of `window`, as a screen reader asks
// them.
std::wstring AccessibleFacts(HWND window, LONG object)
{
    IAccessible* accessible = nullptr;
    if (AccessibleObjectFromWindow(window, static_cast<DWORD>(object), __uuidof(IAccessible),
                                   reinterpret_cast<void**>(&accessible)) != S_OK ||
        !accessible)
        return L"(none)";
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    std::wstring facts = TextOf(accessible, self, &IAccessible::get_accName);
    VARIANT role{};
    if (accessible->get_accRole(self, &role) == S_OK && role.vt == VT_I4)
        facts += L" | " + RoleName(role.lVal);
    if (const std::wstring description = TextOf(accessible, self, &IAccessible::get_accDescription);
        !description.empty())
        facts += L" | " + description;
    accessible->Release();
    return facts;
}

// The window's client area (named by its caption), then each control's. (Not the window's frame,
// OBJID_WINDOW: Wine 8 gives it neither name nor role.)
int Accessible(const std::wstring& caption)
{
    const HWND window = FindMainWindow(caption);
    if (!window) {
        std::fwprintf(stderr, L"wininspect: no window \"%ls\"\n", caption.c_str());
        return 1;
    }
    CoInitialize(nullptr);
    Print(L"accessible: " + AccessibleFacts(window, OBJID_CLIENT));
    for (HWND child : ChildWindows(window))
        Print(L"accessible: " + AccessibleFacts(child, OBJID_CLIENT));
    CoUninitialize();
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
    std::fputws(L"usage: wininspect wait <caption> <seconds> | dump <caption> | lines <caption>"
                L" | accessible <caption> | boxes | dismiss | close <caption>\n",
                stderr);
    return 2;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    tools::UseBinaryOutput();
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"wait" && argc == 4)
        return Wait(argv[2], _wtof(argv[3]));
    if (command == L"dump" && argc == 3)
        return Dump(argv[2], MemoReading::WholeText);
    if (command == L"lines" && argc == 3)
        return Dump(argv[2], MemoReading::LineByLine);
    if (command == L"accessible" && argc == 3)
        return Accessible(argv[2]);
    if (command == L"boxes" && argc == 2)
        return Boxes();
    if (command == L"dismiss" && argc == 2)
        return Dismiss();
    if (command == L"close" && argc == 3)
        return Close(argv[2]);
    return Usage();
}

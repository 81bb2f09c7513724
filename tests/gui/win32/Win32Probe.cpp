// The toolkit probe on Win32: keys posted to the focused window as the system's input queue
// would deliver them, the system's focus, window styles and fonts, and the accessible object a
// screen reader gets for a window (Microsoft Active Accessibility).
#include "ToolkitProbe.h"

#include "ComObj.h"
#include "FormWindow.h"

#include <oleacc.h>
#include <windows.h>

namespace probe {

namespace {

HWND HandleOf(const TControl& control)
{
    return control.Widget().Handle();
}

// The Shift key as GetKeyState reports it to the thread while the key is handled.
class TShiftKey {
public:
    explicit TShiftKey(bool down) { SetShift(down ? 0x80 : 0); }
    ~TShiftKey() { SetShift(0); }
    TShiftKey(const TShiftKey&) = delete;
    TShiftKey& operator=(const TShiftKey&) = delete;

private:
    static void SetShift(BYTE state)
    {
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_SHIFT] = keys[VK_LSHIFT] = state;
        SetKeyboardState(keys);
    }
};

VARIANT Self()
{
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    return self;
}

// A text of the accessible object itself; empty when it has none (S_FALSE or no string).
template <class Getter> UnicodeString TextOf(IAccessible& accessible, Getter getter)
{
    BSTR text = nullptr;
    UnicodeString result;
    if ((accessible.*getter)(Self(), &text) == S_OK && text)
        result.assign(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
    SysFreeString(text);
    return result;
}

void PostKey(HWND target, UINT key)
{
    const UINT scanCode = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    PostMessageW(target, WM_KEYDOWN, key, static_cast<LPARAM>(1 | (scanCode << 16)));
    PostMessageW(target, WM_KEYUP, key, static_cast<LPARAM>(1 | (scanCode << 16) | 0xC0000000));
}

} // namespace

void Focus(TForm& form, TControl& control)
{
    form.Show();
    SetForegroundWindow(form.Window().Handle());
    SetFocus(HandleOf(control));
    Application->ProcessMessages();
}

bool HasFocus(const TControl& control)
{
    return GetFocus() == HandleOf(control);
}

void Press(TKey key)
{
    const HWND target = GetFocus();
    if (!target)
        return;
    const TShiftKey shift(key == TKey::ShiftTab);
    switch (key) {
    case TKey::Tab:
    case TKey::ShiftTab:
        PostKey(target, VK_TAB);
        break;
    case TKey::Up:
        PostKey(target, VK_UP);
        break;
    case TKey::Down:
        PostKey(target, VK_DOWN);
        break;
    }
    Application->ProcessMessages();
}

TScrollBars ScrollBarsOf(const TControl& control)
{
    const auto style = static_cast<DWORD>(GetWindowLongW(HandleOf(control), GWL_STYLE));
    return {(style & WS_VSCROLL) != 0, (style & WS_HSCROLL) != 0};
}

// The logical font the control's window was given (WM_GETFONT), as the application asked for
// it: what the system then matches it with depends on the fonts installed.
TFont FontOf(const TControl& control)
{
    const auto font = reinterpret_cast<HFONT>(SendMessageW(HandleOf(control), WM_GETFONT, 0, 0));
    LOGFONTW facts{};
    if (!font || GetObjectW(font, sizeof facts, &facts) != sizeof facts)
        return TFont{u"", 0};
    return TFont{reinterpret_cast<const char16_t*>(facts.lfFaceName),
                 static_cast<int>(facts.lfHeight)};
}

TAccessible AccessibleOf(const TControl& control)
{
    TComPtr<IAccessible> accessible;
    if (AccessibleObjectFromWindow(HandleOf(control), static_cast<DWORD>(OBJID_CLIENT),
                                   __uuidof(IAccessible), accessible.receive_vpp()) != S_OK)
        return {u"", u"", TRole::Other};
    TAccessible result{TextOf(*accessible.get(), &IAccessible::get_accName),
                       TextOf(*accessible.get(), &IAccessible::get_accDescription), TRole::Other};
    VARIANT role{};
    if (accessible->get_accRole(Self(), &role) == S_OK && role.vt == VT_I4) {
        if (role.lVal == ROLE_SYSTEM_LIST)
            result.role = TRole::List;
        else if (role.lVal == ROLE_SYSTEM_TEXT)
            result.role = TRole::Text;
    }
    return result;
}

} // namespace probe

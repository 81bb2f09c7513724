// What a standard control tells a screen reader about itself: the system's own accessible object
// for the control, with the name and role the class library gives it.
#pragma once

#include "System.h"

#include <windows.h>

namespace vcl::backend {

// While it lives, `control` answers WM_GETOBJECT for its client area with the system's
// accessible object whose own name is `name` and whose role is `role` (ROLE_SYSTEM_LIST, ...);
// its children (a list's items) stay the system's. A standard control has no name of its own
// otherwise: the system would look for a label beside it, and the form has none.
class AccessibleControl {
public:
    AccessibleControl(HWND control, long role);
    ~AccessibleControl();
    AccessibleControl(const AccessibleControl&) = delete;
    AccessibleControl& operator=(const AccessibleControl&) = delete;

    void SetName(const UnicodeString& name) { name_ = name; }

private:
    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR self);
    LRESULT AnswerGetObject(WPARAM wParam, LPARAM lParam);

    HWND control_;
    long role_;
    UnicodeString name_;
};

} // namespace vcl::backend

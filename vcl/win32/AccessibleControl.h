// What a standard control tells a screen reader about itself: the system's own accessible object
// for the control, with the name and role the class library gives it.
#pragma once

#include "System.h"

#include <windows.h>

namespace vcl::backend {

// While it lives, `control` answers WM_GETOBJECT for its client area with the system's
// accessible object, given the role `role` (ROLE_SYSTEM_LIST, ...) and the name and description
// set here; its children (a list's items) stay the system's. A standard control has no name of
// its own: the system looks for a label beside it, and a form need not have one. While the name
// or the description is empty, the system's own answer stands.
class AccessibleControl {
public:
    AccessibleControl(HWND control, long role);
    ~AccessibleControl();
    AccessibleControl(const AccessibleControl&) = delete;
    AccessibleControl& operator=(const AccessibleControl&) = delete;

    void SetName(const UnicodeString& name) { name_ = name; }
    void SetDescription(const UnicodeString& description) { description_ = description; }

private:
    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR self);
    LRESULT AnswerGetObject(WPARAM wParam, LPARAM lParam);

    HWND control_;
    long role_;
    UnicodeString name_;
    UnicodeString description_;
};

} // namespace vcl::backend

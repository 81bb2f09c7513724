// The top-level window behind a form, and the child window behind each of its controls.
#pragma once

#include "AccessibleControl.h"
#include "Forms.h"
#include "GdiFont.h"
#include "OwnedWindow.h"
#include "StdCtrls.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

namespace vcl::backend {

class ControlWidget;

// Lays its controls out as the class library aligns them: alTop controls, in creation order,
// keep their height and stack along the top at full width; alClient controls fill the rest.
// Closing it hides it; the form decides what closing means beyond that. The keyboard moves
// between its controls as in a dialog: Tab and Shift+Tab go through them in creation order (the
// tab order), a multi-line edit included, and the arrows stay with the control that has the focus.
class FormWindow {
public:
    // The window class of every form; the application object registers it for its lifetime.
    static constexpr const wchar_t* ClassName = L"TForm";
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Gives a message for a form's controls to the system's dialog handling, which moves the
    // focus on Tab and Shift+Tab and dispatches every other message itself; true when it took
    // the message, which the loop must then not dispatch again.
    static bool DispatchAsDialog(const MSG& message);

    // Hidden until shown. `closed` runs after the window has been closed.
    FormWindow(std::function<void()> closed, const TFont& font);
    // The controls' windows go first, while the form's font they use is still there.
    ~FormWindow();
    FormWindow(const FormWindow&) = delete;
    FormWindow& operator=(const FormWindow&) = delete;

    HWND Handle() const { return window_.Get(); }
    HFONT FontHandle() const { return font_->Handle(); }
    // Controls without a font of their own follow the form's.
    void SetFont(const TFont& font);

    void AddControl(ControlWidget& control);
    void RemoveControl(ControlWidget& control) noexcept;
    void SetAlign(ControlWidget& control, TAlign align);
    void AlignControls();

private:
    struct Slot {
        ControlWidget* control;
        TAlign align;
    };

    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void Closing();
    void FocusNextControl(WPARAM wParam, LPARAM lParam);
    void RememberFocus();
    void RestoreFocus();

    std::function<void()> closed_;
    std::unique_ptr<GdiFont> font_;
    std::vector<Slot> controls_;
    HWND lastFocus_ = nullptr;
    OwnedWindow window_; // last: destroyed before the font it may still hold
};

// A control's child window: a system class ("LISTBOX", "EDIT") on the form. It uses the form's
// font until it is given one of its own. When the form goes first, its window goes with it.
class ControlWidget {
public:
    // `role` is what the control is to a screen reader (ROLE_SYSTEM_LIST, ...).
    ControlWidget(FormWindow& form, LPCWSTR className, DWORD style, DWORD exStyle, long role);
    ~ControlWidget();
    ControlWidget(const ControlWidget&) = delete;
    ControlWidget& operator=(const ControlWidget&) = delete;

    HWND Handle() const { return window_.Get(); }
    // Only while the form is there.
    FormWindow& Form() const { return *form_; }

    // Position and size in the form's client coordinates.
    RECT Bounds() const;
    void SetBounds(int left, int top, int width, int height);

    bool HasOwnFont() const { return ownFont_ != nullptr; }
    void SetOwnFont(const TFont& font);
    void UseFont(HFONT font);
    // What a screen reader is told about the control.
    AccessibleControl& Accessible() const { return *accessible_; }

    // The form is going: destroys the window and forgets the form.
    void Detach() noexcept;

    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return SendMessageW(window_.Get(), message, wParam, lParam);
    }

private:
    FormWindow* form_;
    std::unique_ptr<GdiFont> ownFont_;
    OwnedWindow window_; // destroyed before its own font
    std::unique_ptr<AccessibleControl> accessible_;
};

} // namespace vcl::backend

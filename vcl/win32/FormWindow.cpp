#include "FormWindow.h"

#include <algorithm>

namespace vcl::backend {

namespace {

constexpr DWORD FormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD FormExStyle = WS_EX_CONTROLPARENT;

// The window reports itself to the form while it is being created (WM_NCCREATE).
void CreateFormWindow(FormWindow* form)
{
    const HWND window = CreateWindowExW(FormExStyle, FormWindow::ClassName, L"", FormStyle,
                                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                        nullptr, nullptr, GetModuleHandleW(nullptr), form);
    if (!window)
        throw Exception(u"Unable to create the form's window");
}

HWND CreateControlWindow(HWND parent, LPCWSTR className, DWORD style, DWORD exStyle)
{
    HWND window = CreateWindowExW(exStyle, className, L"", style, 0, 0, 0, 0, parent, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (!window)
        throw Exception(u"Unable to create the control's window");
    return window;
}

FormWindow* FormOf(HWND window)
{
    return reinterpret_cast<FormWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

} // namespace

// ---- FormWindow -------------------------------------------------------------------------------

// The form rides along in the creation parameters, so that even the first messages reach it.
LRESULT CALLBACK FormWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* form =
            static_cast<FormWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
        form->window_.Adopt(window);
    }
    FormWindow* form = FormOf(window);
    if (!form)
        return DefWindowProcW(window, message, wParam, lParam);
    // An exception must not unwind through the system's dispatching.
    try {
        return form->HandleMessage(message, wParam, lParam);
    } catch (...) {
        ShowCurrentExceptionBox();
        return 0;
    }
}

// The system's dialog navigation, on a window that is not a dialog: it moves the focus itself
// from a control that does not want Tab, and a multi-line edit, which does, asks its form with
// WM_NEXTDLGCTL.
bool FormWindow::DispatchAsDialog(const MSG& message)
{
    if (!message.hwnd)
        return false;
    const HWND root = GetAncestor(message.hwnd, GA_ROOT);
    if (!root || root == message.hwnd ||
        GetWindowLongPtrW(root, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&WindowProc))
        return false;
    return IsDialogMessageW(root, const_cast<MSG*>(&message)) != FALSE;
}

FormWindow::FormWindow(std::function<void()> closed, const TFont& font)
    : closed_(std::move(closed)), font_(std::make_unique<GdiFont>(font))
{
    CreateFormWindow(this);
}

FormWindow::~FormWindow()
{
    for (const Slot& slot : controls_)
        slot.control->Detach();
    controls_.clear();
}

LRESULT FormWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND window = window_.Get();
    switch (message) {
    case WM_SIZE:
        if (wParam != SIZE_MINIMIZED)
            AlignControls();
        return 0;
    case WM_CLOSE:
        Closing();
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE)
            RememberFocus();
        break;
    case WM_SETFOCUS:
        RestoreFocus();
        return 0;
    case WM_NEXTDLGCTL:
        FocusNextControl(wParam, lParam);
        return 0;
    case WM_NCDESTROY:
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        window_.Release();
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Hidden, not destroyed: the form and its controls stay whole until the form is freed.
void FormWindow::Closing()
{
    ShowWindow(window_.Get(), SW_HIDE);
    closed_();
}

// As a dialog takes WM_NEXTDLGCTL: lParam set names the control in wParam, otherwise wParam
// says backwards (nonzero) or forwards from the control that has the focus.
void FormWindow::FocusNextControl(WPARAM wParam, LPARAM lParam)
{
    HWND window = window_.Get();
    HWND target = nullptr;
    if (LOWORD(lParam))
        target = reinterpret_cast<HWND>(wParam);
    else
        target = GetNextDlgTabItem(window, GetFocus(), wParam != 0);
    if (target && IsChild(window, target))
        SetFocus(target);
}

void FormWindow::RememberFocus()
{
    HWND focus = GetFocus();
    if (focus && IsChild(window_.Get(), focus))
        lastFocus_ = focus;
}

// Back to where the user left off, or to the first control when the form gets the focus for the
// first time.
void FormWindow::RestoreFocus()
{
    HWND target = lastFocus_ && IsChild(window_.Get(), lastFocus_) ? lastFocus_ : nullptr;
    if (!target && !controls_.empty())
        target = controls_.front().control->Handle();
    if (target)
        SetFocus(target);
}

void FormWindow::SetFont(const TFont& font)
{
    auto replacement = std::make_unique<GdiFont>(font);
    for (const Slot& slot : controls_)
        if (!slot.control->HasOwnFont())
            slot.control->UseFont(replacement->Handle());
    font_ = std::move(replacement);
}

void FormWindow::AddControl(ControlWidget& control)
{
    controls_.push_back({&control, TAlign::alNone});
}

void FormWindow::RemoveControl(ControlWidget& control) noexcept
{
    std::erase_if(controls_, [&control](const Slot& slot) { return slot.control == &control; });
}

void FormWindow::SetAlign(ControlWidget& control, TAlign align)
{
    for (Slot& slot : controls_)
        if (slot.control == &control)
            slot.align = align;
    AlignControls();
}

void FormWindow::AlignControls()
{
    RECT rest{};
    GetClientRect(window_.Get(), &rest);
    const int width = rest.right - rest.left;
    for (const Slot& slot : controls_) {
        if (slot.align != TAlign::alTop)
            continue;
        const RECT bounds = slot.control->Bounds();
        const int height = bounds.bottom - bounds.top;
        slot.control->SetBounds(rest.left, rest.top, width, height);
        rest.top += height;
    }
    const int height = std::max(0, static_cast<int>(rest.bottom - rest.top));
    for (const Slot& slot : controls_)
        if (slot.align == TAlign::alClient)
            slot.control->SetBounds(rest.left, rest.top, width, height);
}

// ---- ControlWidget ----------------------------------------------------------------------------

ControlWidget::ControlWidget(FormWindow& form, LPCWSTR className, DWORD style, DWORD exStyle,
                             long role)
    : form_(&form)
{
    window_.Adopt(CreateControlWindow(form.Handle(), className, style, exStyle));
    accessible_ = std::make_unique<AccessibleControl>(window_.Get(), role);
    UseFont(form.FontHandle());
    form.AddControl(*this);
}

ControlWidget::~ControlWidget()
{
    if (form_)
        form_->RemoveControl(*this);
}

RECT ControlWidget::Bounds() const
{
    RECT bounds{};
    if (!form_ || !GetWindowRect(window_.Get(), &bounds))
        return RECT{};
    MapWindowPoints(HWND_DESKTOP, form_->Handle(), reinterpret_cast<POINT*>(&bounds), 2);
    return bounds;
}

void ControlWidget::SetBounds(int left, int top, int width, int height)
{
    MoveWindow(window_.Get(), left, top, width, height, TRUE);
}

// The window lets go of the old font before it is deleted.
void ControlWidget::SetOwnFont(const TFont& font)
{
    auto own = std::make_unique<GdiFont>(font);
    Send(WM_SETFONT, reinterpret_cast<WPARAM>(own->Handle()), TRUE);
    ownFont_ = std::move(own);
}

void ControlWidget::UseFont(HFONT font)
{
    Send(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void ControlWidget::Detach() noexcept
{
    window_.Reset();
    form_ = nullptr;
}

} // namespace vcl::backend

// Components and hidden windows bound to an object's window method.
#include "Classes.h"

#include <algorithm>
#include <memory>
#include <mutex>

// ---- TComponent -------------------------------------------------------------------------------

TComponent::TComponent(TComponent* owner) : owner_(owner)
{
    if (owner_) {
        owner_->insertComponent(this);
        if (owner_->IsDesigning())
            state_ |= static_cast<unsigned>(TComponentStateFlag::csDesigning);
    }
}

TComponent::~TComponent()
{
    state_ |= static_cast<unsigned>(TComponentStateFlag::csDestroying);
    // Owned components go first, the last made first.
    while (!components_.empty()) {
        TComponent* child = components_.back();
        components_.pop_back();
        child->owner_ = nullptr;
        delete child;
    }
    if (owner_)
        owner_->removeComponent(this);
}

void TComponent::SetDesigning(bool designing)
{
    const auto flag = static_cast<unsigned>(TComponentStateFlag::csDesigning);
    state_ = designing ? (state_ | flag) : (state_ & ~flag);
    for (TComponent* child : components_)
        child->SetDesigning(designing);
}

TComponent* TComponent::Components(int index) const
{
    if (index < 0 || index >= ComponentCount())
        throw EArgumentOutOfRangeException();
    return components_[static_cast<std::size_t>(index)];
}

void TComponent::insertComponent(TComponent* child)
{
    components_.push_back(child);
}

void TComponent::removeComponent(TComponent* child)
{
    components_.erase(std::remove(components_.begin(), components_.end(), child),
                      components_.end());
}

// ---- Hidden windows ---------------------------------------------------------------------------

namespace {

// The window method lives in the window's user data from creation until DeallocateHWnd. A
// window message alone cannot tell a real destruction from one posted by another program, so
// the method is never freed on one: its owner must not pass WM_CLOSE to the default handling.
LRESULT CALLBACK HiddenWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* stored = reinterpret_cast<TWndMethod*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!stored)
        return DefWindowProcW(window, message, wParam, lParam);
    // The method runs from a copy: it may deallocate its own window, and the stored one with it.
    const TWndMethod method = *stored;
    TMessage record{message, wParam, lParam, 0};
    // An exception must not unwind through the platform's dispatching; like the class
    // library's message loop, show it and go on.
    try {
        method(record);
    } catch (...) {
        ShowCurrentExceptionBox();
    }
    return record.Result;
}

void RegisterHiddenWindowClass()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = HiddenWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = AsWide(HiddenWindowClass);
        RegisterClassW(&windowClass);
    });
}

} // namespace

HWND AllocateHWnd(TWndMethod method)
{
    RegisterHiddenWindowClass();
    HWND window = CreateWindowExW(0, AsWide(HiddenWindowClass), AsWide(u""), 0, 0, 0, 0, 0,
                                  HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window)
        throw Exception(u"Unable to create a hidden window");
    auto owned = std::make_unique<TWndMethod>(std::move(method));
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owned.release()));
    return window;
}

void DeallocateHWnd(HWND window)
{
    if (!window)
        return;
    // Detach the method first: destroying the window sends it messages of its own.
    std::unique_ptr<TWndMethod> method(
        reinterpret_cast<TWndMethod*>(SetWindowLongPtrW(window, GWLP_USERDATA, 0)));
    DestroyWindow(window);
}

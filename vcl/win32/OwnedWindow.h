// A window destroyed with its holder.
#pragma once

#include <windows.h>

#include <utility>

namespace vcl::backend {

// Holds one window handle. A window that the system destroys by itself (a child goes with its
// parent) must be let go with Release when it reports WM_NCDESTROY, so that the holder never
// destroys a handle that may already name another window.
class OwnedWindow {
public:
    OwnedWindow() noexcept = default;
    ~OwnedWindow() { Reset(); }
    OwnedWindow(const OwnedWindow&) = delete;
    OwnedWindow& operator=(const OwnedWindow&) = delete;

    HWND Get() const noexcept { return handle_; }
    void Adopt(HWND handle) noexcept
    {
        Reset();
        handle_ = handle;
    }
    void Release() noexcept { handle_ = nullptr; }
    void Reset() noexcept
    {
        if (HWND handle = std::exchange(handle_, nullptr))
            DestroyWindow(handle);
    }

private:
    HWND handle_ = nullptr;
};

} // namespace vcl::backend

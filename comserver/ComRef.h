// A counted reference held by a service: released when the holder goes, so that no path through
// the service can forget one.
#pragma once

#include <objbase.h>

#include <utility>

namespace comserver {

template <class T> class ComRef {
public:
    ComRef() noexcept = default;
    ComRef(ComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComRef& operator=(ComRef&& other) noexcept
    {
        if (this != &other) {
            Reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() { Reset(); }

    // Takes over a reference the caller owns (a freshly made object starts with one).
    static ComRef Adopt(T* object) noexcept
    {
        ComRef ref;
        ref.p_ = object;
        return ref;
    }
    // Takes a reference of its own to an object someone else holds.
    static ComRef Retain(T* object) noexcept
    {
        if (object)
            object->AddRef();
        return Adopt(object);
    }
    ComRef Share() const noexcept { return Retain(p_); }

    T* Get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    // Hands the reference to the caller, e.g. into an out-parameter.
    T* Detach() noexcept { return std::exchange(p_, nullptr); }
    void Reset() noexcept
    {
        if (T* p = std::exchange(p_, nullptr))
            p->Release();
    }

private:
    T* p_ = nullptr;
};

} // namespace comserver

// An owned COM reference: released exactly once, whichever way its scope is left.
#pragma once

#include <objbase.h>

#include <utility>

namespace standin::internal {

template <class T> class ComRef {
public:
    ComRef() = default;
    // Takes over a reference the caller already owns.
    static ComRef Adopt(T* object) { return ComRef(object); }
    // Takes a reference of its own.
    static ComRef Retain(T* object)
    {
        if (object != nullptr)
            object->AddRef();
        return ComRef(object);
    }

    ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComRef& operator=(ComRef&& other) noexcept
    {
        ComRef(std::move(other)).Swap(*this);
        return *this;
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef()
    {
        if (object_ != nullptr)
            object_->Release();
    }

    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    explicit ComRef(T* object) : object_(object) {}
    void Swap(ComRef& other) noexcept { std::swap(object_, other.object_); }

    T* object_ = nullptr;
};

} // namespace standin::internal

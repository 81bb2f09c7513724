// Owners for what COM hands out, so that every reference, task-memory block, property value
// and apartment entry is given back on every exit by construction.
#pragma once

#include <objbase.h>
#include <propidl.h>

#include <utility>

// One counted reference. Move-only; receive() clears the holder and hands out the slot for an
// out-parameter.
template <class T> class TComPtr {
public:
    TComPtr() noexcept = default;
    // Adopts a reference the caller already owns.
    explicit TComPtr(T* adopted) noexcept : p_(adopted) {}
    TComPtr(TComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    TComPtr& operator=(TComPtr&& other) noexcept
    {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    TComPtr(const TComPtr&) = delete;
    TComPtr& operator=(const TComPtr&) = delete;
    ~TComPtr() { reset(); }

    // A new reference to an object held elsewhere.
    static TComPtr Share(T* object) noexcept
    {
        if (object)
            object->AddRef();
        return TComPtr(object);
    }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    void reset() noexcept
    {
        if (T* p = std::exchange(p_, nullptr))
            p->Release();
    }
    T** receive() noexcept
    {
        reset();
        return &p_;
    }
    void** receive_vpp() noexcept { return reinterpret_cast<void**>(receive()); }

private:
    T* p_ = nullptr;
};

// A block in task memory, freed with CoTaskMemFree.
template <class T> class TTaskMem {
public:
    TTaskMem() noexcept = default;
    TTaskMem(const TTaskMem&) = delete;
    TTaskMem& operator=(const TTaskMem&) = delete;
    ~TTaskMem() { reset(); }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    void reset() noexcept
    {
        if (T* p = std::exchange(p_, nullptr))
            CoTaskMemFree(p);
    }
    T** receive() noexcept
    {
        reset();
        return &p_;
    }

private:
    T* p_ = nullptr;
};

// A property value that starts empty and is cleared with PropVariantClear.
class TPropVariant {
public:
    TPropVariant() noexcept { PropVariantInit(&value_); }
    TPropVariant(const TPropVariant&) = delete;
    TPropVariant& operator=(const TPropVariant&) = delete;
    ~TPropVariant() { PropVariantClear(&value_); }

    PROPVARIANT* get() noexcept { return &value_; }
    const PROPVARIANT& operator*() const noexcept { return value_; }
    const PROPVARIANT* operator->() const noexcept { return &value_; }

private:
    PROPVARIANT value_;
};

// The calling thread in a single-threaded apartment for the holder's lifetime; it leaves only
// if entering succeeded.
class TComApartment {
public:
    TComApartment() noexcept : result_(CoInitialize(nullptr)) {}
    TComApartment(const TComApartment&) = delete;
    TComApartment& operator=(const TComApartment&) = delete;
    ~TComApartment()
    {
        if (SUCCEEDED(result_))
            CoUninitialize();
    }
    HRESULT Result() const noexcept { return result_; }

private:
    HRESULT result_;
};

// The COM object base of what a service hands out: one interface besides IUnknown, an atomic
// reference count and, where the service keeps an account, a place on its list of live objects.
#pragma once

#include "ComRef.h"
#include "LiveObjects.h"

#include <objbase.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace comserver {

template <class Interface> class ComObject : public Interface {
public:
    using InterfaceType = Interface;

    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, iid_)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *object = static_cast<Interface*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        return references_.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

    // A reference for the caller, unless none is left and the object is on its way out: for a
    // holder that keeps the object without a reference of its own and forgets it in the
    // object's destructor.
    bool TryAddRef() noexcept
    {
        ULONG count = references_.load(std::memory_order_relaxed);
        while (count != 0)
            if (references_.compare_exchange_weak(count, count + 1, std::memory_order_relaxed))
                return true;
        return false;
    }

protected:
    // Starts with the one reference that its maker hands on; on the account's list, when there
    // is one, as `liveName` (e.g. "IMMDevice[1]").
    ComObject(const IID& iid, std::shared_ptr<LiveObjects> account = nullptr,
              std::string liveName = {})
        : iid_(iid), account_(std::move(account))
    {
        if (account_)
            token_.emplace(*account_, std::move(liveName), references_);
    }
    virtual ~ComObject() = default;

    // The account the object is on; none when it is on no account.
    const std::shared_ptr<LiveObjects>& Account() const { return account_; }

private:
    const IID& iid_;
    std::atomic<ULONG> references_{1};
    const std::shared_ptr<LiveObjects> account_;
    std::optional<LiveObjects::Token> token_; // after the count it reports and the account
};

// Makes an object and hands its first reference to the caller's holder.
template <class Object, class... Args>
ComRef<typename Object::InterfaceType> MakeObject(Args&&... args)
{
    return ComRef<typename Object::InterfaceType>::Adopt(new Object(std::forward<Args>(args)...));
}

} // namespace comserver

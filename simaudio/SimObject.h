// The COM object base of everything the simulated service hands out: one interface besides
// IUnknown, an atomic reference count, and a place on the service's list of live objects.
#pragma once

#include "SimCore.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace simaudio {

template <class Interface> class SimObject : public Interface {
public:
    using InterfaceType = Interface;

    SimObject(const SimObject&) = delete;
    SimObject& operator=(const SimObject&) = delete;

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

protected:
    // Starts with the one reference that its maker hands on. `device` names the object on the
    // live list, e.g. "IMMDevice[1]".
    SimObject(std::shared_ptr<ServiceCore> core, const IID& iid, const char* interfaceName,
              std::optional<std::uint32_t> device)
        : core_(std::move(core)), iid_(iid),
          token_(core_->Objects(), LiveName(interfaceName, device), references_)
    {
    }
    virtual ~SimObject() = default;

    ServiceCore& Core() const { return *core_; }
    const std::shared_ptr<ServiceCore>& SharedCore() const { return core_; }

private:
    static std::string LiveName(const char* interfaceName, std::optional<std::uint32_t> device)
    {
        std::string name = interfaceName;
        if (device)
            name += "[" + std::to_string(*device) + "]";
        return name;
    }

    const std::shared_ptr<ServiceCore> core_;
    const IID& iid_;
    std::atomic<ULONG> references_{1};
    LiveObjects::Token token_; // after the count it reports, before the core it lives in goes
};

// Makes an object and hands its first reference to the caller's holder.
template <class Object, class... Args>
ComRef<typename Object::InterfaceType> MakeObject(Args&&... args)
{
    return ComRef<typename Object::InterfaceType>::Adopt(new Object(std::forward<Args>(args)...));
}

} // namespace simaudio

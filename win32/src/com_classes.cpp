// The process's table of class objects (CoRegisterClassObject / CoRevokeClassObject) and the
// calls that resolve a class through it, or else through the system's in-process servers
// (CoGetClassObject / CoCreateInstance).
#include "apartment.h"
#include "com_ref.h"
#include "inproc_servers.h"

#include <objbase.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

using standin::internal::ComRef;

namespace {

struct Registration {
    DWORD cookie;
    CLSID clsid;
    DWORD context;
    ComRef<IUnknown> classObject;
};

class ClassTable {
public:
    DWORD Add(REFCLSID clsid, IUnknown* classObject, DWORD context)
    {
        auto reference = ComRef<IUnknown>::Retain(classObject);
        std::lock_guard lock(mutex_);
        const DWORD cookie = nextCookie_++;
        registrations_.push_back({cookie, clsid, context, std::move(reference)});
        return cookie;
    }

    // The registration's reference, to be released by the caller outside the table's lock: the
    // class object's Release may run arbitrary code, registrations included.
    std::optional<ComRef<IUnknown>> Remove(DWORD cookie)
    {
        std::lock_guard lock(mutex_);
        const auto found = std::find_if(registrations_.begin(), registrations_.end(),
                                        [&](const Registration& r) { return r.cookie == cookie; });
        if (found == registrations_.end())
            return std::nullopt;
        auto reference = std::move(found->classObject);
        registrations_.erase(found);
        return reference;
    }

    // A reference of the caller's own to the latest registration of the class for any of the
    // requested contexts, so that a test double registered later overrides an earlier one.
    ComRef<IUnknown> Find(REFCLSID clsid, DWORD context)
    {
        std::lock_guard lock(mutex_);
        const auto found = std::find_if(
            registrations_.rbegin(), registrations_.rend(), [&](const Registration& r) {
                return IsEqualCLSID(r.clsid, clsid) && (r.context & context) != 0;
            });
        if (found == registrations_.rend())
            return {};
        return ComRef<IUnknown>::Retain(found->classObject.Get());
    }

private:
    std::mutex mutex_;
    DWORD nextCookie_ = 1;
    std::vector<Registration> registrations_;
};

ClassTable& Classes()
{
    static ClassTable table;
    return table;
}

} // namespace

// Every registration serves any number of requests: REGCLS_SINGLEUSE only matters to other
// processes, and there are none here.
HRESULT CoRegisterClassObject(REFCLSID clsid, LPUNKNOWN factory, DWORD clsContext, DWORD /*flags*/,
                              LPDWORD registration)
{
    if (factory == nullptr || registration == nullptr || (clsContext & CLSCTX_ALL) == 0)
        return E_INVALIDARG;
    if (!standin::internal::HasEnteredCom())
        return CO_E_NOTINITIALIZED;
    *registration = Classes().Add(clsid, factory, clsContext);
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD registration)
{
    return Classes().Remove(registration) ? S_OK : CO_E_OBJNOTREG;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, LPVOID /*serverInfo*/, REFIID riid,
                         LPVOID* object)
{
    if (object == nullptr)
        return E_INVALIDARG;
    *object = nullptr;
    if (!standin::internal::HasEnteredCom())
        return CO_E_NOTINITIALIZED;
    const auto classObject = Classes().Find(clsid, clsContext);
    if (!classObject) {
        if ((clsContext & CLSCTX_INPROC_SERVER) == 0)
            return REGDB_E_CLASSNOTREG;
        const HRESULT served = standin::internal::GetServedClassObject(clsid, riid, object);
        if (FAILED(served))
            *object = nullptr;
        return served;
    }
    const HRESULT result = classObject->QueryInterface(riid, object);
    if (FAILED(result))
        *object = nullptr;
    return result;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid,
                         LPVOID* object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    void* factoryInterface = nullptr;
    const HRESULT found =
        CoGetClassObject(clsid, clsContext, nullptr, IID_IClassFactory, &factoryInterface);
    if (FAILED(found))
        return found;
    const auto factory =
        ComRef<IClassFactory>::Adopt(static_cast<IClassFactory*>(factoryInterface));
    const HRESULT created = factory->CreateInstance(outer, riid, object);
    if (FAILED(created))
        *object = nullptr;
    return created;
}

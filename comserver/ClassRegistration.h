// A service's class object and its registration with COM, revoked when the holder goes.
#pragma once

#include "ComRef.h"

#include <objbase.h>

#include <optional>
#include <utility>

namespace comserver {

class ClassRegistration {
public:
    ClassRegistration(const CLSID& clsid, ComRef<IClassFactory> factory)
        : clsid_(clsid), factory_(std::move(factory))
    {
    }
    ClassRegistration(const ClassRegistration&) = delete;
    ClassRegistration& operator=(const ClassRegistration&) = delete;
    ~ClassRegistration() { Revoke(); }

    // Registers the class object (CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE) from the calling
    // thread, which must have entered COM; S_FALSE when it is registered already. Revoking, the
    // destructor's included, belongs on the same thread, as COM requires.
    HRESULT Register()
    {
        if (cookie_)
            return S_FALSE;
        DWORD cookie = 0;
        const HRESULT result = CoRegisterClassObject(clsid_, factory_.Get(), CLSCTX_INPROC_SERVER,
                                                     REGCLS_MULTIPLEUSE, &cookie);
        if (SUCCEEDED(result))
            cookie_ = cookie;
        return result;
    }
    void Revoke()
    {
        if (cookie_)
            CoRevokeClassObject(*std::exchange(cookie_, std::nullopt));
    }
    bool Registered() const { return cookie_.has_value(); }

private:
    const CLSID clsid_;
    const ComRef<IClassFactory> factory_;
    std::optional<DWORD> cookie_;
};

} // namespace comserver

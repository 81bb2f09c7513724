// Module PropSys2: the property store and property-value declarations that the component reads
// a device's friendly name through. On Windows they are the SDK's own.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <objbase.h>
#include <propidl.h>
#include <propsys.h>
#include <functiondiscoverykeys_devpkey.h>
#else
#include <objbase.h>
#include <propidl.h>

struct PROPERTYKEY {
    GUID fmtid;
    DWORD pid;
};
using REFPROPERTYKEY = const PROPERTYKEY&;

constexpr DWORD STGM_READ = 0x00000000;
constexpr DWORD STGM_WRITE = 0x00000001;
constexpr DWORD STGM_READWRITE = 0x00000002;

struct IPropertyStore : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAt(DWORD index, PROPERTYKEY* key) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Commit() = 0;
};

extern const IID IID_IPropertyStore;
extern const PROPERTYKEY PKEY_Device_FriendlyName;

// The SDK has this as a macro (propkeydef.h).
inline bool IsEqualPropertyKey(REFPROPERTYKEY a, REFPROPERTYKEY b)
{
    return IsEqualGUID(a.fmtid, b.fmtid) && a.pid == b.pid;
}
#endif

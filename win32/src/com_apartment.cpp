// CoInitialize / CoInitializeEx / CoUninitialize: the calling thread's counted entry into COM.
#include "apartment.h"

#include <objbase.h>

namespace {

struct Apartment {
    unsigned entries = 0;
    DWORD model = COINIT_MULTITHREADED;
};

thread_local Apartment apartment;

DWORD ModelOf(DWORD coInit)
{
    return coInit & COINIT_APARTMENTTHREADED;
}

} // namespace

HRESULT CoInitialize(LPVOID reserved)
{
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit)
{
    if (reserved != nullptr)
        return E_INVALIDARG;
    if (apartment.entries > 0 && apartment.model != ModelOf(coInit))
        return RPC_E_CHANGED_MODE;
    apartment.model = ModelOf(coInit);
    return apartment.entries++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    if (apartment.entries > 0)
        --apartment.entries;
}

namespace standin::internal {

bool HasEnteredCom()
{
    return apartment.entries > 0;
}

} // namespace standin::internal

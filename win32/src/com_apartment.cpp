// CoInitialize / CoInitializeEx / CoUninitialize: the calling thread's counted entry into COM.
#include "apartment.h"

#include <objbase.h>

#include <atomic>

namespace {

struct Apartment {
    unsigned entries = 0;
    DWORD model = COINIT_MULTITHREADED;
};

thread_local Apartment apartment;

// Threads that are in COM now; when the last one leaves, the libraries nothing uses go.
std::atomic<unsigned> threadsInCom{0};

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
    if (apartment.entries++ > 0)
        return S_FALSE;
    threadsInCom.fetch_add(1, std::memory_order_relaxed);
    return S_OK;
}

void CoUninitialize()
{
    if (apartment.entries == 0 || --apartment.entries > 0)
        return;
    if (threadsInCom.fetch_sub(1, std::memory_order_acq_rel) == 1)
        CoFreeUnusedLibraries();
}

namespace standin::internal {

bool HasEnteredCom()
{
    return apartment.entries > 0;
}

} // namespace standin::internal

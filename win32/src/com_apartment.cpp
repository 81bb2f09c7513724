// CoInitialize / CoInitializeEx / CoUninitialize: the calling thread's counted entry into COM.
#include "apartment.h"

#include <objbase.h>

#include <mutex>

namespace {

struct Apartment {
    unsigned entries = 0;
    DWORD model = COINIT_MULTITHREADED;
    std::uint64_t serial = 0; // of this entry into COM, while entries > 0
};

thread_local Apartment apartment;

// The threads in COM now, by the serial number of their entry, with the points of the runtime
// each has passed since. When the last one leaves, the libraries nothing uses go.
class ThreadsInCom {
public:
    std::uint64_t Enter()
    {
        std::lock_guard lock(mutex_);
        const std::uint64_t serial = nextSerial_++;
        passages_.emplace(serial, 0);
        return serial;
    }
    // Whether it was the last.
    bool Leave(std::uint64_t serial)
    {
        std::lock_guard lock(mutex_);
        passages_.erase(serial);
        return passages_.empty();
    }
    void Pass(std::uint64_t serial)
    {
        std::lock_guard lock(mutex_);
        ++passages_[serial];
    }
    standin::internal::ComPassages Others(std::uint64_t serial) const
    {
        std::lock_guard lock(mutex_);
        standin::internal::ComPassages others = passages_;
        others.erase(serial);
        return others;
    }
    bool PassedSince(const standin::internal::ComPassages& then) const
    {
        std::lock_guard lock(mutex_);
        for (const auto& [serial, passed] : then) {
            const auto now = passages_.find(serial);
            if (now != passages_.end() && now->second == passed)
                return false;
        }
        return true;
    }

private:
    mutable std::mutex mutex_;
    std::uint64_t nextSerial_ = 1;
    standin::internal::ComPassages passages_;
};

// Never destroyed: threads may leave COM while the process ends.
ThreadsInCom& Threads()
{
    static ThreadsInCom* const threads = new ThreadsInCom;
    return *threads;
}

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
    apartment.serial = Threads().Enter();
    return S_OK;
}

void CoUninitialize()
{
    if (apartment.entries == 0 || --apartment.entries > 0)
        return;
    if (Threads().Leave(apartment.serial))
        CoFreeUnusedLibraries();
}

namespace standin::internal {

bool HasEnteredCom()
{
    return apartment.entries > 0;
}

ComPassages OtherThreadsInCom()
{
    return Threads().Others(HasEnteredCom() ? apartment.serial : 0);
}

bool PassedSince(const ComPassages& then)
{
    return Threads().PassedSince(then);
}

void PassPoint()
{
    if (HasEnteredCom())
        Threads().Pass(apartment.serial);
}

} // namespace standin::internal

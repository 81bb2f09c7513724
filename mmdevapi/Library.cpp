// The endpoint audio library, MMDevAPI.dll of the program's Windows folder: the sound-server
// service as an in-process COM server for CLSID_MMDeviceEnumerator. The platform loads it on the
// first request for the class and asks it through DllGetClassObject; it unloads it once
// DllCanUnloadNow says that nothing of it is in use.
//
// The library's state is the account of what it has handed out (objects, class objects and the
// locks on it) and, while any of that is alive, the service: the connection that every
// enumerator it makes shares, with the connection's threads. When DllCanUnloadNow finds nothing
// alive it ends the service and waits for its threads before it answers S_OK, so that nothing of
// the library runs once it has said so, and its unloading (the static destructors that run under
// the dynamic loader's lock) has nothing left to stop. A later request starts the service anew.
#include "PulseAudioService.h"
#include "EnumeratorFactory.h"
#include "ServerLink.h"

#include <objbase.h>

#include <memory>
#include <mutex>
#include <new>
#include <optional>

namespace {

class EndpointLibrary {
public:
    EndpointLibrary() : account_(std::make_shared<comserver::LiveObjects>()) {}
    EndpointLibrary(const EndpointLibrary&) = delete;
    EndpointLibrary& operator=(const EndpointLibrary&) = delete;
    // At the end of a process that never let the library go.
    ~EndpointLibrary()
    {
        if (link_)
            link_->Shutdown();
    }

    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object)
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualCLSID(clsid, CLSID_MMDeviceEnumerator))
            return CLASS_E_CLASSNOTAVAILABLE;
        return MakeFactory()->QueryInterface(riid, object);
    }

    HRESULT CanUnloadNow()
    {
        // A thread of its own, running a callback that asks, is inside the library.
        if (account_->OnServiceThread())
            return S_FALSE;
        std::shared_ptr<pulse::ServerLink> ending;
        std::optional<EndingMark> mark;
        {
            std::lock_guard lock(mutex_);
            if (InUse() || ending_)
                return S_FALSE;
            ending = std::move(link_);
            mark.emplace(*this);
        }
        // Outside the lock: the connection's notification thread finishes its reports, whose
        // callbacks may come back for a class object, or ask this again. With nothing alive, the
        // link holds the last reference to the connection, which joins its threads as it goes.
        if (ending)
            ending->Shutdown();
        ending.reset();
        account_->JoinFinishingThreads();
        mark.reset();
        std::lock_guard lock(mutex_);
        return InUse() || link_ ? S_FALSE : S_OK;
    }

private:
    // One caller at a time ends the service; the others hear S_FALSE meanwhile. Set under the
    // lock, cleared on every way out.
    class EndingMark {
    public:
        explicit EndingMark(EndpointLibrary& library) : library_(library)
        {
            library_.ending_ = true;
        }
        EndingMark(const EndingMark&) = delete;
        EndingMark& operator=(const EndingMark&) = delete;
        ~EndingMark()
        {
            std::lock_guard lock(library_.mutex_);
            library_.ending_ = false;
        }

    private:
        EndpointLibrary& library_;
    };

    // Made under the lock, so that the class object is on the account before an answer of
    // DllCanUnloadNow can miss it and end the service under it. The service runs with its
    // defaults: the server every PulseAudio client reaches, and its bound.
    comserver::ComRef<IClassFactory> MakeFactory()
    {
        std::lock_guard lock(mutex_);
        if (!link_)
            link_ = std::make_shared<pulse::ServerLink>(pulse::ServiceOptions{}, account_);
        return pulse::MakeEnumeratorFactory(link_, account_);
    }

    bool InUse() const { return account_->Count() > 0 || account_->ServerLocks() > 0; }

    std::mutex mutex_;
    const std::shared_ptr<comserver::LiveObjects> account_;
    std::shared_ptr<pulse::ServerLink> link_; // the service, while it runs
    bool ending_ = false;                     // while a caller ends it
};

EndpointLibrary& Library()
{
    static EndpointLibrary library;
    return library;
}

} // namespace

// No exception leaves the library's entry points: their callers are C.
extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object)
{
    try {
        return Library().GetClassObject(clsid, riid, object);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

extern "C" HRESULT DllCanUnloadNow()
{
    try {
        return Library().CanUnloadNow();
    } catch (...) {
        return S_FALSE;
    }
}

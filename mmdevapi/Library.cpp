// The endpoint audio library, MMDevAPI.dll of the program's Windows folder: the sound-server
// service as an in-process COM server for CLSID_MMDeviceEnumerator. The platform loads it on the
// first request for the class and asks it through DllGetClassObject; it unloads it once
// DllCanUnloadNow says that nothing of it is in use.
//
// The library's state is the connection that every enumerator it makes shares, and the account of
// the objects it has handed out; as a loaded library's own data, it lives from the first request
// until the library is unloaded, when the connection is ended.
#include "PulseAudioService.h"
#include "EnumeratorFactory.h"
#include "ServerLink.h"

#include <objbase.h>

#include <memory>

namespace {

class EndpointLibrary {
public:
    // The service's defaults: the server every PulseAudio client reaches, and its bound.
    EndpointLibrary()
        : account_(std::make_shared<comserver::LiveObjects>()),
          link_(std::make_shared<pulse::ServerLink>(pulse::ServiceOptions{}, account_))
    {
    }
    EndpointLibrary(const EndpointLibrary&) = delete;
    EndpointLibrary& operator=(const EndpointLibrary&) = delete;
    ~EndpointLibrary() { link_->Shutdown(); }

    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) const
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualCLSID(clsid, CLSID_MMDeviceEnumerator))
            return CLASS_E_CLASSNOTAVAILABLE;
        return pulse::MakeEnumeratorFactory(link_)->QueryInterface(riid, object);
    }

    // Nothing handed out is alive: no object on the account, and no class object, each of which
    // holds the link.
    bool InUse() const { return account_->Count() > 0 || link_.use_count() > 1; }

private:
    const std::shared_ptr<comserver::LiveObjects> account_;
    const std::shared_ptr<pulse::ServerLink> link_;
};

EndpointLibrary& Library()
{
    static EndpointLibrary library;
    return library;
}

} // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object)
{
    return Library().GetClassObject(clsid, riid, object);
}

extern "C" HRESULT DllCanUnloadNow()
{
    return Library().InUse() ? S_FALSE : S_OK;
}

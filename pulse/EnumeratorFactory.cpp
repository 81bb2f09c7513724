// The class object for CLSID_MMDeviceEnumerator: each enumerator it makes shares the service's
// connection to the server.
#include "PulseObjects.h"
#include "EnumeratorFactory.h"

#include <new>

namespace pulse {

namespace {

class EnumeratorFactory final : public comserver::ComObject<IClassFactory> {
public:
    EnumeratorFactory(std::shared_ptr<ServerLink> link,
                      std::shared_ptr<comserver::LiveObjects> library)
        : ComObject(IID_IClassFactory, std::move(library), "IClassFactory"), link_(std::move(link))
    {
    }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        try {
            std::shared_ptr<Connection> connection;
            if (const HRESULT result = link_->Connect(connection); FAILED(result))
                return result;
            return MakeDeviceEnumerator(std::move(connection))->QueryInterface(riid, object);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_UNEXPECTED; // no exception crosses into the caller's code
        }
    }

    // Held on the library's account, which keeps the library loaded while any lock is held.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        const std::shared_ptr<comserver::LiveObjects>& library = Account();
        if (!library)
            return S_OK;
        if (lock) {
            library->LockServer();
            return S_OK;
        }
        return library->UnlockServer() ? S_OK : E_UNEXPECTED;
    }

private:
    const std::shared_ptr<ServerLink> link_;
};

} // namespace

ComRef<IClassFactory> MakeEnumeratorFactory(std::shared_ptr<ServerLink> link,
                                            std::shared_ptr<comserver::LiveObjects> library)
{
    return comserver::MakeObject<EnumeratorFactory>(std::move(link), std::move(library));
}

} // namespace pulse

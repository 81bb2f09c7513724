// The class object for CLSID_MMDeviceEnumerator: each enumerator it makes shares the service's
// connection to the server.
#include "PulseObjects.h"
#include "EnumeratorFactory.h"

namespace pulse {

namespace {

class EnumeratorFactory final : public comserver::ComObject<IClassFactory> {
public:
    explicit EnumeratorFactory(std::shared_ptr<ServerLink> link)
        : ComObject(IID_IClassFactory), link_(std::move(link))
    {
    }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        std::shared_ptr<Connection> connection;
        if (const HRESULT result = link_->Connect(connection); FAILED(result))
            return result;
        return MakeDeviceEnumerator(std::move(connection))->QueryInterface(riid, object);
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    const std::shared_ptr<ServerLink> link_;
};

} // namespace

ComRef<IClassFactory> MakeEnumeratorFactory(std::shared_ptr<ServerLink> link)
{
    return comserver::MakeObject<EnumeratorFactory>(std::move(link));
}

} // namespace pulse

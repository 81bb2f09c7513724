// The class object for CLSID_MMDeviceEnumerator that the simulated service registers with COM.
#include "ComObject.h"
#include "EndpointObjects.h"

namespace simaudio {

namespace {

class EnumeratorFactory final : public comserver::ComObject<IClassFactory> {
public:
    explicit EnumeratorFactory(CorePtr core) : ComObject(IID_IClassFactory), core_(std::move(core))
    {
    }

    // A fault with a success code still hands out the enumerator.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        const HRESULT result = core_->Enter(Call::CreateEnumerator, std::nullopt);
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (FAILED(result))
            return result;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        const ComRef<IMMDeviceEnumerator> enumerator = MakeEndpointEnumerator(core_);
        const HRESULT query = enumerator->QueryInterface(riid, object);
        return FAILED(query) ? query : result;
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    const CorePtr core_;
};

} // namespace

ComRef<IClassFactory> MakeEnumeratorFactory(CorePtr core)
{
    return comserver::MakeObject<EnumeratorFactory>(std::move(core));
}

} // namespace simaudio

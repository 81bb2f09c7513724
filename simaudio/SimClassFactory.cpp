// The class object for CLSID_MMDeviceEnumerator that the simulated service registers with COM.
#include "EndpointObjects.h"

#include <atomic>

namespace simaudio {

namespace {

class EnumeratorFactory final : public IClassFactory {
public:
    explicit EnumeratorFactory(CorePtr core) : core_(std::move(core)) {}
    EnumeratorFactory(const EnumeratorFactory&) = delete;
    EnumeratorFactory& operator=(const EnumeratorFactory&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        return references_.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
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
    ~EnumeratorFactory() = default;

    const CorePtr core_;
    std::atomic<ULONG> references_{1};
};

} // namespace

ComRef<IClassFactory> MakeEnumeratorFactory(CorePtr core)
{
    return ComRef<IClassFactory>::Adopt(new EnumeratorFactory(std::move(core)));
}

} // namespace simaudio

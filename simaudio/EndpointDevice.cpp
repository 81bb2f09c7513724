// IMMDevice of the simulated service: identity, properties and the interfaces it activates.
#include "EndpointObjects.h"
#include "SimObject.h"
#include "WideText.h"

namespace simaudio {

using comserver::CopyToTaskMemory;

namespace {

// Turns the requested interface into the Call value that serves twice: Activate reports it to the
// core and then uses it to choose the maker. An interface not listed here becomes ActivateOther
// and ends as E_NOINTERFACE.
Call ActivationCall(REFIID iid)
{
    if (IsEqualIID(iid, IID_IAudioSessionManager))
        return Call::ActivateSessionManager;
    if (IsEqualIID(iid, IID_IAudioMeterInformation))
        return Call::ActivateMeter;
    if (IsEqualIID(iid, IID_IAudioClient))
        return Call::ActivateAudioClient;
    if (IsEqualIID(iid, IID_IAudioEndpointVolume))
        return Call::ActivateEndpointVolume;
    return Call::ActivateOther;
}

// Detach gives up the reference held by the temporary ComRef, so the caller of Activate receives
// it and must release it. An interface added to ActivationCall needs a case here too; without one,
// Activate would report success with a null object.
void* Activated(Call call, const CorePtr& core, std::uint32_t device)
{
    switch (call) {
    case Call::ActivateSessionManager:
        return MakeEndpointSessionManager(core, device).Detach();
    case Call::ActivateMeter:
        return MakeEndpointMeter(core, device).Detach();
    case Call::ActivateAudioClient:
        return MakeEndpointAudioClient(core, device).Detach();
    case Call::ActivateEndpointVolume:
        return MakeEndpointVolume(core, device).Detach();
    default:
        return nullptr;
    }
}

// Keeps the number of its device and reads the identity, state and properties from the core on
// each call, so a state change shows at once in an object made earlier.
class EndpointDevice final : public SimObject<IMMDevice> {
public:
    EndpointDevice(CorePtr core, std::uint32_t device)
        : SimObject(std::move(core), IID_IMMDevice, "IMMDevice", device), device_(device)
    {
    }

    // The class context and activation parameters are taken as given: every simulated object
    // lives in process.
    HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD clsCtx, PROPVARIANT* /*params*/,
                                       void** object) override
    {
        // Classified before Enter, because the core is told which kind of activation is being
        // tried, including one that will be refused.
        const Call call = ActivationCall(iid);
        const HRESULT result = Core().Enter(call, device_, clsCtx);
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (FAILED(result))
            return result;
        // Tested before the device state, so an unknown interface gives E_NOINTERFACE even on an
        // inactive device.
        if (call == Call::ActivateOther)
            return E_NOINTERFACE;
        // The state matters only at the moment of activation; nothing here withdraws objects that
        // were activated earlier.
        if (!Active())
            return kDeviceInvalidated;
        *object = Activated(call, SharedCore(), device_);
        return result;
    }

    // The simulated properties are read-only, as a device's are to a program without
    // administrator rights.
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD access, IPropertyStore** store) override
    {
        const HRESULT result = Core().Enter(Call::OpenPropertyStore, device_, access);
        if (!store)
            return E_POINTER;
        *store = nullptr;
        if (FAILED(result))
            return result;
        // Only plain STGM_READ is accepted, so STGM_WRITE and STGM_READWRITE are both refused. The
        // device state is not tested: the store of an inactive device opens as well.
        if (access != STGM_READ)
            return E_ACCESSDENIED;
        *store = MakeEndpointPropertyStore(SharedCore(), device_).Detach();
        return result;
    }

    HRESULT STDMETHODCALLTYPE GetId(LPWSTR* id) override
    {
        const HRESULT result = Core().Enter(Call::DeviceGetId, device_);
        if (!id)
            return E_POINTER;
        *id = nullptr;
        if (FAILED(result))
            return result;
        *id = CopyToTaskMemory(Core().Device(device_).id);
        // The caller owns the string and frees it with CoTaskMemFree. A null copy is reported as
        // lack of memory.
        return *id ? result : E_OUTOFMEMORY;
    }

    HRESULT STDMETHODCALLTYPE GetState(DWORD* state) override
    {
        if (!state)
            return E_POINTER;
        // Uses Available, not Enter, so no Call value is reported for this query. On failure the
        // caller's variable is left untouched.
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        *state = Core().Device(device_).state;
        return S_OK;
    }

private:
    // Compares for equality, so a disabled, unplugged or absent device counts as inactive.
    bool Active() const { return Core().Device(device_).state == DEVICE_STATE_ACTIVE; }

    const std::uint32_t device_;
};

} // namespace

ComRef<IMMDevice> MakeEndpointDevice(CorePtr core, std::uint32_t device)
{
    return MakeObject<EndpointDevice>(std::move(core), device);
}

} // namespace simaudio

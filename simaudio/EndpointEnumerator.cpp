// IMMDeviceEnumerator and IMMDeviceCollection of the simulated service.
#include "EndpointObjects.h"
#include "SimObject.h"
#include "WideText.h"

namespace simaudio {

using comserver::FromWide;

namespace {

// A caller can pass any integer cast to the enumeration, so the three real flows are listed one by
// one.
bool ValidFlow(EDataFlow flow)
{
    return flow == eRender || flow == eCapture || flow == eAll;
}

// Has no state of its own beyond the shared core. It is tied to no device, hence the empty device
// number given to the base class, and it hands out devices by the numbers the core knows them by.
class EndpointEnumerator final : public SimObject<IMMDeviceEnumerator> {
public:
    explicit EndpointEnumerator(CorePtr core)
        : SimObject(std::move(core), IID_IMMDeviceEnumerator, "IMMDeviceEnumerator", std::nullopt)
    {
    }

    // Every simulated device renders, so a capture flow finds none.
    HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow flow, DWORD stateMask,
                                                 IMMDeviceCollection** devices) override
    {
        const HRESULT result = Core().Enter(Call::EnumAudioEndpoints, std::nullopt, stateMask);
        if (!devices)
            return E_POINTER;
        *devices = nullptr;
        if (FAILED(result))
            return result;
        // The mask needs at least one bit, and all its bits must be known states.
        // DEVICE_STATEMASK_ALL is 0xF, so 0x11 leaves 0x10 after the masking and is refused.
        if (!ValidFlow(flow) || stateMask == 0 || (stateMask & ~DEVICE_STATEMASK_ALL) != 0)
            return E_INVALIDARG;
        std::vector<std::uint32_t> found;
        // For a capture flow the list stays empty and the call still succeeds with an empty
        // collection. The flows eRender and eAll give the same list.
        if (flow != eCapture)
            found = Core().DevicesInState(stateMask);
        *devices = MakeEndpointCollection(SharedCore(), std::move(found)).Detach();
        return result;
    }

    // Every role has the same default render endpoint.
    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role,
                                                      IMMDevice** endpoint) override
    {
        // Looked up before Enter so that the core can be told which device the call concerns. The
        // same value is used for the answer below, so the reported device and the returned one
        // agree.
        const std::optional<std::uint32_t> device = Core().DefaultDevice();
        const HRESULT result =
            Core().Enter(Call::GetDefaultAudioEndpoint, device, static_cast<std::uint32_t>(role));
        if (!endpoint)
            return E_POINTER;
        *endpoint = nullptr;
        if (FAILED(result))
            return result;
        // A default belongs to one direction, so eAll is invalid here although EnumAudioEndpoints
        // accepts it.
        if (flow != eRender && flow != eCapture)
            return E_INVALIDARG;
        if (role != eConsole && role != eMultimedia && role != eCommunications)
            return E_INVALIDARG;
        // Both cases are valid questions without an answer, so they give kElementNotFound and not
        // E_INVALIDARG: no device captures, or the core has no default device at present.
        if (flow == eCapture || !device)
            return kElementNotFound;
        *endpoint = MakeEndpointDevice(SharedCore(), *device).Detach();
        return result;
    }

    HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR id, IMMDevice** device) override
    {
        // Both pointers are tested together before anything is written, so a null id leaves the
        // caller's device pointer as it was.
        if (!id || !device)
            return E_POINTER;
        *device = nullptr;
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        // The search goes by identifier alone. The device's state is not tested here; a caller
        // learns it from GetState or from a failing Activate.
        const std::optional<std::uint32_t> found = Core().FindDevice(FromWide(id));
        if (!found)
            return kElementNotFound;
        *device = MakeEndpointDevice(SharedCore(), *found).Detach();
        return S_OK;
    }

    // The simulated devices never come and go on their own, so there is nothing to report to a
    // device-change client.
    HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient*) override
    {
        return E_NOTIMPL;
    }
    // Registration is always refused, so no client has anything to take back here.
    HRESULT STDMETHODCALLTYPE
    UnregisterEndpointNotificationCallback(IMMNotificationClient*) override
    {
        return E_NOTIMPL;
    }
};

// Stores device numbers, not device objects. Item asks for a device object on each call, and the
// state mask is not applied again, so a device may have left the requested state since the
// collection was made.
class EndpointCollection final : public SimObject<IMMDeviceCollection> {
public:
    EndpointCollection(CorePtr core, std::vector<std::uint32_t> devices)
        : SimObject(std::move(core), IID_IMMDeviceCollection, "IMMDeviceCollection", std::nullopt),
          devices_(std::move(devices))
    {
    }

    HRESULT STDMETHODCALLTYPE GetCount(UINT* count) override
    {
        // On failure the count is left untouched; there is no neutral value written first, unlike
        // the pointer in Item.
        const HRESULT result = Core().Enter(Call::CollectionGetCount, std::nullopt);
        if (!count)
            return E_POINTER;
        if (FAILED(result))
            return result;
        *count = static_cast<UINT>(devices_.size());
        return result;
    }

    HRESULT STDMETHODCALLTYPE Item(UINT index, IMMDevice** device) override
    {
        // The bounds test guards the indexing, and a bad index still reaches Enter, with no device
        // number but with the index itself. In a collection of three, index 2 is the last valid
        // one and index 3 ends as E_INVALIDARG.
        const std::optional<std::uint32_t> number =
            index < devices_.size() ? std::optional(devices_[index]) : std::nullopt;
        const HRESULT result = Core().Enter(Call::CollectionItem, number, index);
        if (!device)
            return E_POINTER;
        *device = nullptr;
        if (FAILED(result))
            return result;
        // Comes after the result of Enter, so a failure of the service hides a bad index.
        if (!number)
            return E_INVALIDARG;
        *device = MakeEndpointDevice(SharedCore(), *number).Detach();
        return result;
    }

private:
    // The position and the device number are different things: if the list is {0, 2}, Item(1)
    // returns device 2.
    const std::vector<std::uint32_t> devices_;
};

} // namespace

ComRef<IMMDeviceEnumerator> MakeEndpointEnumerator(CorePtr core)
{
    return MakeObject<EndpointEnumerator>(std::move(core));
}

ComRef<IMMDeviceCollection> MakeEndpointCollection(CorePtr core, std::vector<std::uint32_t> devices)
{
    return MakeObject<EndpointCollection>(std::move(core), std::move(devices));
}

} // namespace simaudio

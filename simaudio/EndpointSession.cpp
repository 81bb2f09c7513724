// The default audio session of a simulated device: IAudioSessionManager and the session's
// IAudioSessionControl and ISimpleAudioVolume. Every session identifier and stream flag names
// that one session, since the simulation has no other.
#include "EndpointObjects.h"
#include "SimObject.h"
#include "VolumeNotification.h"
#include "WideText.h"

namespace simaudio {

using comserver::ContextOf;
using comserver::CopyToTaskMemory;
using comserver::FromWide;

namespace {

// Both getters ignore the session identifier and the flags and return an object for the same
// device number, so the control and the volume obtained from one manager act on the same session.
class EndpointSessionManager final : public SimObject<IAudioSessionManager> {
public:
    EndpointSessionManager(CorePtr core, std::uint32_t device)
        : SimObject(std::move(core), IID_IAudioSessionManager, "IAudioSessionManager", device),
          device_(device)
    {
    }

    HRESULT STDMETHODCALLTYPE GetAudioSessionControl(LPCGUID, DWORD,
                                                     IAudioSessionControl** control) override
    {
        // Entered before the pointer test, as in the other methods that report a Call, so a null
        // pointer does not keep the call from the core.
        const HRESULT result = Core().Enter(Call::GetAudioSessionControl, device_);
        if (!control)
            return E_POINTER;
        *control = nullptr;
        if (FAILED(result))
            return result;
        *control = MakeEndpointSessionControl(SharedCore(), device_).Detach();
        return result;
    }

    HRESULT STDMETHODCALLTYPE GetSimpleAudioVolume(LPCGUID, DWORD,
                                                   ISimpleAudioVolume** volume) override
    {
        const HRESULT result = Core().Enter(Call::GetSimpleAudioVolume, device_);
        if (!volume)
            return E_POINTER;
        *volume = nullptr;
        if (FAILED(result))
            return result;
        *volume = MakeEndpointSimpleVolume(SharedCore(), device_).Detach();
        return result;
    }

private:
    const std::uint32_t device_;
};

// Keeps no copy of the session. Names, icon path, grouping and state live in the core under the
// device number, so two controls of one device see each other's changes.
class EndpointSessionControl final : public SimObject<IAudioSessionControl> {
public:
    EndpointSessionControl(CorePtr core, std::uint32_t device)
        : SimObject(std::move(core), IID_IAudioSessionControl, "IAudioSessionControl", device),
          device_(device)
    {
    }

    HRESULT STDMETHODCALLTYPE GetState(AudioSessionState* state) override
    {
        if (!state)
            return E_POINTER;
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        *state = Core().Session(device_).state;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetDisplayName(LPWSTR* name) override
    {
        // CopyOut does the pointer test, the availability test and the copying for both text
        // getters.
        return CopyOut(Core().Session(device_).displayName, name);
    }

    HRESULT STDMETHODCALLTYPE SetDisplayName(LPCWSTR value, LPCGUID context) override
    {
        // Null is refused because the text is converted below. An empty string is accepted and
        // replaces the old name.
        if (!value)
            return E_POINTER;
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        // The context travels with the change. On the platform it comes back in the change
        // callback, which lets a client recognise a change it made itself.
        Core().SetSessionDisplayName(device_, FromWide(value), ContextOf(context));
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetIconPath(LPWSTR* path) override
    {
        return CopyOut(Core().Session(device_).iconPath, path);
    }

    HRESULT STDMETHODCALLTYPE SetIconPath(LPCWSTR value, LPCGUID context) override
    {
        if (!value)
            return E_POINTER;
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        Core().SetSessionIconPath(device_, FromWide(value), ContextOf(context));
        return S_OK;
    }

    // Copies the GUID into the caller's variable, so nothing has to be freed, unlike the two text
    // getters.
    HRESULT STDMETHODCALLTYPE GetGroupingParam(GUID* groupingParam) override
    {
        if (!groupingParam)
            return E_POINTER;
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        *groupingParam = Core().Session(device_).groupingParam;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetGroupingParam(LPCGUID groupingParam, LPCGUID context) override
    {
        // Only the grouping value has to be present, since it is dereferenced below. The context
        // pointer goes to ContextOf without a test here.
        if (!groupingParam)
            return E_POINTER;
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        Core().SetSessionGroupingParam(device_, *groupingParam, ContextOf(context));
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE
    RegisterAudioSessionNotification(IAudioSessionEvents* notifications) override
    {
        const HRESULT result = Core().Enter(Call::RegisterSessionNotification, device_);
        // If the service refuses the call, the callback is never passed to the core and nothing is
        // registered.
        if (FAILED(result))
            return result;
        const HRESULT registered = Core().RegisterSession(device_, notifications);
        // A failed registration decides the answer. Otherwise the success code from Enter is
        // returned, and that of the registration is dropped.
        return FAILED(registered) ? registered : result;
    }

    // Fails with kElementNotFound (HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) for a callback that is
    // not registered with this session.
    HRESULT STDMETHODCALLTYPE
    UnregisterAudioSessionNotification(IAudioSessionEvents* notifications) override
    {
        const HRESULT result = Core().Enter(Call::UnregisterSessionNotification, device_);
        // Returning here leaves the callback registered, so a client whose call failed at this
        // point must still expect notifications.
        if (FAILED(result))
            return result;
        const HRESULT unregistered = Core().UnregisterSession(device_, notifications);
        return FAILED(unregistered) ? unregistered : result;
    }

private:
    // The order matters: the out pointer is cleared before the service is asked, so the caller
    // finds null after each later failure. On success the caller owns the text and frees it with
    // CoTaskMemFree.
    HRESULT CopyOut(const std::u16string& text, LPWSTR* out) const
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        *out = CopyToTaskMemory(text);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    const std::uint32_t device_;
};

// Acts on the session's own volume and mute, which the core keeps apart from the master volume and
// mute of the device that EndpointVolume uses.
class EndpointSimpleVolume final : public SimObject<ISimpleAudioVolume> {
public:
    EndpointSimpleVolume(CorePtr core, std::uint32_t device)
        : SimObject(std::move(core), IID_ISimpleAudioVolume, "ISimpleAudioVolume", device),
          device_(device)
    {
    }

    HRESULT STDMETHODCALLTYPE SetMasterVolume(float level, LPCGUID eventContext) override
    {
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        // Written as a negated range so that NaN is refused too: each comparison with NaN is
        // false. The form "level < 0 or level > 1" would let it through.
        if (!(level >= 0.0f && level <= 1.0f))
            return E_INVALIDARG;
        // Volume and mute share one setter in the core. The empty optional stands for the part
        // that this call does not supply, here the mute state.
        Core().SetSessionVolume(device_, level, std::nullopt, ContextOf(eventContext));
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetMasterVolume(float* level) override
    {
        if (!level)
            return E_POINTER;
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        *level = Core().Session(device_).volume;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetMute(BOOL mute, LPCGUID eventContext) override
    {
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        // Any nonzero BOOL, such as 2, becomes true. The answer is S_OK even if the session was
        // already in that state, whereas EndpointVolume::SetMute then gives S_FALSE.
        Core().SetSessionVolume(device_, std::nullopt, mute != FALSE, ContextOf(eventContext));
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetMute(BOOL* mute) override
    {
        if (!mute)
            return E_POINTER;
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        *mute = Core().Session(device_).mute ? TRUE : FALSE;
        return S_OK;
    }

private:
    const std::uint32_t device_;
};

} // namespace

// Reached through EndpointDevice::Activate. The two makers below are called by the manager's
// getters, which pass on the manager's own device number.
ComRef<IAudioSessionManager> MakeEndpointSessionManager(CorePtr core, std::uint32_t device)
{
    return MakeObject<EndpointSessionManager>(std::move(core), device);
}

ComRef<IAudioSessionControl> MakeEndpointSessionControl(CorePtr core, std::uint32_t device)
{
    return MakeObject<EndpointSessionControl>(std::move(core), device);
}

ComRef<ISimpleAudioVolume> MakeEndpointSimpleVolume(CorePtr core, std::uint32_t device)
{
    return MakeObject<EndpointSimpleVolume>(std::move(core), device);
}

} // namespace simaudio

// IAudioEndpointVolume of a simulated device. Every object of one device shares the device's
// volume, mute state and list of registered callbacks.
#include "EndpointObjects.h"
#include "SimObject.h"
#include "VolumeNotification.h"

#include <algorithm>
#include <cmath>

namespace simaudio {

using comserver::ContextOf;

namespace {

// The simulated volume range, and a taper linear in decibels over it.
constexpr float kMinimumDb = -65.25f;
// The two conversions below use only the minimum and are right only while this is zero; another
// maximum would need new formulas.
constexpr float kMaximumDb = 0.0f;
// Only reported to clients. The setters do not round to it, so a level between two increments is
// kept. The range holds 65.25 / 0.03125 = 2088 increments.
constexpr float kIncrementDb = 0.03125f;
// Steps of one percent, 0 to 100.
constexpr UINT kStepCount = 101;

// Scalar 0 gives -65.25 dB, 0.5 gives -32.625 dB and 1 gives 0 dB.
float DbFromScalar(float scalar)
{
    return kMinimumDb * (1.0f - scalar);
}

// The inverse of DbFromScalar: -16.3125 dB is a quarter of the range below the top, so it gives 1
// - 0.25 = 0.75.
float ScalarFromDb(float db)
{
    return 1.0f - db / kMinimumDb;
}

// NaN fails both comparisons and so counts as invalid.
bool ValidScalar(float level)
{
    return level >= 0.0f && level <= 1.0f;
}

// Must pass before ScalarFromDb is used on a caller's value. The bounds are included and map to
// exactly 0 and 1, so a valid level cannot produce a scalar outside that range.
bool ValidDb(float db)
{
    return db >= kMinimumDb && db <= kMaximumDb;
}

// Rounds to the nearest step, halves upwards: 0.754 gives 75 and 0.125 gives 13. The scalar must
// not be negative, because the result is unsigned.
UINT StepOf(float scalar)
{
    return static_cast<UINT>(std::lround(scalar * (kStepCount - 1)));
}

// The core stores volumes as scalars from 0 to 1. The decibel methods convert on the way in and
// out, so both families of methods read and change the same value.
class EndpointVolume final : public SimObject<IAudioEndpointVolume> {
public:
    EndpointVolume(CorePtr core, std::uint32_t device)
        : SimObject(std::move(core), IID_IAudioEndpointVolume, "IAudioEndpointVolume", device),
          device_(device)
    {
    }

    HRESULT STDMETHODCALLTYPE
    RegisterControlChangeNotify(IAudioEndpointVolumeCallback* notify) override
    {
        const HRESULT result = Core().Enter(Call::RegisterControlChangeNotify, device_);
        if (FAILED(result))
            return result;
        // The pointer is not tested here; whatever RegisterEndpoint answers to it is what the
        // caller gets if it is a failure.
        const HRESULT registered = Core().RegisterEndpoint(device_, notify);
        return FAILED(registered) ? registered : result;
    }

    // Fails with kElementNotFound (HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) for a callback that is
    // not registered with this device.
    HRESULT STDMETHODCALLTYPE
    UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* notify) override
    {
        const HRESULT result = Core().Enter(Call::UnregisterControlChangeNotify, device_);
        // A refusal by the service leaves the callback registered, since the core's list has not
        // been touched yet.
        if (FAILED(result))
            return result;
        const HRESULT unregistered = Core().UnregisterEndpoint(device_, notify);
        return FAILED(unregistered) ? unregistered : result;
    }

    HRESULT STDMETHODCALLTYPE GetChannelCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        *count = static_cast<UINT>(Core().ChannelVolumes(device_).size());
        // The count comes from the same list that bounds the channel arguments below, so valid
        // channels run from 0 to the count minus one.
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetMasterVolumeLevel(float levelDB, LPCGUID context) override
    {
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        // Tested in decibels, before the conversion. A level above 0 dB is refused, not lowered to
        // the maximum.
        if (!ValidDb(levelDB))
            return E_INVALIDARG;
        Core().SetMasterVolume(device_, ScalarFromDb(levelDB), ContextOf(context));
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetMasterVolumeLevelScalar(float level, LPCGUID context) override
    {
        const HRESULT result = Core().Enter(Call::SetMasterVolumeLevelScalar, device_);
        if (FAILED(result))
            return result;
        // The level is judged after Enter, so the core sees the call even if its level turns out
        // to be invalid.
        if (!ValidScalar(level))
            return E_INVALIDARG;
        Core().SetMasterVolume(device_, level, ContextOf(context));
        return result;
    }

    HRESULT STDMETHODCALLTYPE GetMasterVolumeLevel(float* levelDB) override
    {
        if (!levelDB)
            return E_POINTER;
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        *levelDB = DbFromScalar(Core().Device(device_).masterVolume);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetMasterVolumeLevelScalar(float* level) override
    {
        const HRESULT result = Core().Enter(Call::GetMasterVolumeLevelScalar, device_);
        if (!level)
            return E_POINTER;
        if (FAILED(result))
            return result;
        *level = Core().Device(device_).masterVolume;
        return result;
    }

    HRESULT STDMETHODCALLTYPE SetChannelVolumeLevel(UINT channel, float levelDB,
                                                    LPCGUID context) override
    {
        // Tested before the service is asked, so a bad level gives E_INVALIDARG even while the
        // service is unavailable. The scalar method that follows checks the service and the
        // channel.
        if (!ValidDb(levelDB))
            return E_INVALIDARG;
        return SetChannelVolumeLevelScalar(channel, ScalarFromDb(levelDB), context);
    }

    HRESULT STDMETHODCALLTYPE SetChannelVolumeLevelScalar(UINT channel, float level,
                                                          LPCGUID context) override
    {
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        // For two channels, 0 and 1 pass and 2 is refused. A bad channel and a bad level give the
        // same error, and neither changes anything.
        if (channel >= Core().ChannelVolumes(device_).size() || !ValidScalar(level))
            return E_INVALIDARG;
        Core().SetChannelVolume(device_, channel, level, ContextOf(context));
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetChannelVolumeLevel(UINT channel, float* levelDB) override
    {
        // The caller's variable first receives the scalar and is then converted in place. It may
        // be read only after success: a null pointer or a bad channel has already failed in the
        // scalar method.
        const HRESULT result = GetChannelVolumeLevelScalar(channel, levelDB);
        if (SUCCEEDED(result))
            *levelDB = DbFromScalar(*levelDB);
        return result;
    }

    HRESULT STDMETHODCALLTYPE GetChannelVolumeLevelScalar(UINT channel, float* level) override
    {
        if (!level)
            return E_POINTER;
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        // One local list serves both the bounds test and the read, so the index is checked against
        // the very values it is used on.
        const std::vector<float> volumes = Core().ChannelVolumes(device_);
        if (channel >= volumes.size())
            return E_INVALIDARG;
        *level = volumes[channel];
        return S_OK;
    }

    // S_FALSE, and no notification, when the device already had that state, as on the platform.
    HRESULT STDMETHODCALLTYPE SetMute(BOOL mute, LPCGUID context) override
    {
        const HRESULT result = Core().Enter(Call::SetMute, device_);
        if (FAILED(result))
            return result;
        const bool changed = Core().SetMute(device_, mute != FALSE, ContextOf(context));
        // Groups as (result != S_OK || changed) ? result : S_FALSE. A special success code from
        // Enter is therefore kept even when nothing changed; S_FALSE only ever replaces a plain
        // S_OK.
        return result != S_OK || changed ? result : S_FALSE;
    }

    HRESULT STDMETHODCALLTYPE GetMute(BOOL* mute) override
    {
        const HRESULT result = Core().Enter(Call::GetMute, device_);
        if (!mute)
            return E_POINTER;
        if (FAILED(result))
            return result;
        *mute = Core().Device(device_).mute ? TRUE : FALSE;
        return result;
    }

    HRESULT STDMETHODCALLTYPE GetVolumeStepInfo(UINT* step, UINT* stepCount) override
    {
        // Both pointers are required, so a caller cannot ask for the step alone. The step is
        // rounded from the scalar, so a volume set between two steps shows as the nearer one.
        if (!step || !stepCount)
            return E_POINTER;
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        *step = StepOf(Core().Device(device_).masterVolume);
        *stepCount = kStepCount;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE VolumeStepUp(LPCGUID context) override { return StepBy(1, context); }
    HRESULT STDMETHODCALLTYPE VolumeStepDown(LPCGUID context) override
    {
        return StepBy(-1, context);
    }

    // The simulated volume is software only.
    HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD* hardwareSupportMask) override
    {
        if (!hardwareSupportMask)
            return E_POINTER;
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        *hardwareSupportMask = 0;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetVolumeRange(float* minDB, float* maxDB,
                                             float* incrementDB) override
    {
        // All three are required, unlike the periods of the audio client, where one pointer is
        // enough. Nothing is written if any is missing.
        if (!minDB || !maxDB || !incrementDB)
            return E_POINTER;
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        *minDB = kMinimumDb;
        *maxDB = kMaximumDb;
        *incrementDB = kIncrementDb;
        return S_OK;
    }

private:
    // Moves to a whole step, not by a fixed amount: from 0.754 the current step is 75, so one step
    // up sets 0.76 and one step down sets 0.74.
    HRESULT StepBy(int direction, LPCGUID context)
    {
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        // Converted to a signed number before the direction is added. At step 0 a step down then
        // gives -1, which the clamp below can catch; an unsigned value would wrap to a huge one.
        const int step = static_cast<int>(StepOf(Core().Device(device_).masterVolume)) + direction;
        const int last = static_cast<int>(kStepCount) - 1;
        // At either end the step stays put: 100 + 1 is clamped to 100 and gives 1.0, and -1
        // becomes 0. The cast makes this a division of floats; with integers each step below the
        // last would give 0.
        const float level = static_cast<float>(std::clamp(step, 0, last)) / last;
        // Also called when the clamp left the volume at the end of its range; whether that counts
        // as a change is up to the core.
        Core().SetMasterVolume(device_, level, ContextOf(context));
        return S_OK;
    }

    const std::uint32_t device_;
};

} // namespace

// The device number is not checked here. It comes from the EndpointDevice being activated, so it
// names the same device as that object.
ComRef<IAudioEndpointVolume> MakeEndpointVolume(CorePtr core, std::uint32_t device)
{
    return MakeObject<EndpointVolume>(std::move(core), device);
}

} // namespace simaudio

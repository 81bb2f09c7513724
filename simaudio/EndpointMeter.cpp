// IAudioMeterInformation of a simulated device: nothing plays, so every peak is silence.
#include "EndpointObjects.h"
#include "SimObject.h"

#include <algorithm>

namespace simaudio {

namespace {

// The peaks are constant; what varies by device is the channel count. Each method checks its
// pointer first and the service second, and writes only after both have passed.
class EndpointMeter final : public SimObject<IAudioMeterInformation> {
public:
    EndpointMeter(CorePtr core, std::uint32_t device)
        : SimObject(std::move(core), IID_IAudioMeterInformation, "IAudioMeterInformation", device),
          device_(device)
    {
    }

    HRESULT STDMETHODCALLTYPE GetPeakValue(float* peak) override
    {
        if (!peak)
            return E_POINTER;
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        *peak = 0.0f;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetMeteringChannelCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        *count = Channels();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetChannelsPeakValues(UINT32 count, float* peaks) override
    {
        if (!peaks)
            return E_POINTER;
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        // The count must match exactly, since it also says how long the caller's array is. For a
        // stereo device, 1 and 3 are both refused and the array is not touched.
        if (count != Channels())
            return E_INVALIDARG;
        std::fill_n(peaks, count, 0.0f);
        return S_OK;
    }

    // The simulated meter is software only.
    HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD* hardwareSupportMask) override
    {
        // The zero written below is a mask without flags: no volume, mute or meter control in
        // hardware.
        if (!hardwareSupportMask)
            return E_POINTER;
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        *hardwareSupportMask = 0;
        return S_OK;
    }

private:
    // Both channel methods take the number from here, so a count from GetMeteringChannelCount is
    // accepted by GetChannelsPeakValues as long as the device's format stays the same.
    UINT Channels() const { return Core().Device(device_).format.Channels(); }

    const std::uint32_t device_;
};

} // namespace

ComRef<IAudioMeterInformation> MakeEndpointMeter(CorePtr core, std::uint32_t device)
{
    return MakeObject<EndpointMeter>(std::move(core), device);
}

} // namespace simaudio

// IAudioClient of a simulated device. The simulation plays no audio: the client tells the
// device's shared-mode format and period, and opens no stream.
#include "EndpointObjects.h"
#include "SimObject.h"

#include <cstring>

namespace simaudio {

namespace {

// AUDCLNT_E_NOT_INITIALIZED.
constexpr HRESULT kNotInitialized = static_cast<HRESULT>(0x88890001u);
// In 100-nanosecond units: 10 ms, the shared-mode engine's usual period, and 3 ms.
constexpr REFERENCE_TIME kDefaultPeriod = 100000;
constexpr REFERENCE_TIME kMinimumPeriod = 30000;

// Compares raw bytes, not meaning: a format that describes the same sound in another layout does
// not match. The caller's format must really be followed by the number of extra bytes that its
// cbSize gives, because they are read too.
bool SameFormat(const MixFormat& mix, const WAVEFORMATEX& format)
{
    // WAVEFORMATEX is 18 bytes, so a cbSize of 22, as in WAVEFORMATEXTENSIBLE, gives 40 bytes to
    // compare.
    const std::size_t size = sizeof(WAVEFORMATEX) + format.cbSize;
    // The sizes are compared first, so memcmp never reads beyond the end of the mix format when
    // the caller claims a larger cbSize.
    return size == mix.Size() && std::memcmp(mix.Data(), &format, size) == 0;
}

// Holds only the device number; the format is read from the core in each call that needs it. Since
// Initialize never succeeds, the stream methods have one fixed answer and do not ask the core.
class EndpointAudioClient final : public SimObject<IAudioClient> {
public:
    EndpointAudioClient(CorePtr core, std::uint32_t device)
        : SimObject(std::move(core), IID_IAudioClient, "IAudioClient", device), device_(device)
    {
    }

    HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** deviceFormat) override
    {
        // The core is entered before the pointer is checked, so it sees even a call that passes
        // null. The result waits until the out pointer has been cleared, so a failed call leaves
        // null there, not a stale address.
        const HRESULT result = Core().Enter(Call::GetMixFormat, device_);
        if (!deviceFormat)
            return E_POINTER;
        *deviceFormat = nullptr;
        if (FAILED(result))
            return result;
        // Held in a local so that the data and the size passed to the copy belong to the same
        // value.
        const MixFormat format = Core().Device(device_).format;
        *deviceFormat = comserver::CopyToTaskMemory(format.Data(), format.Size());
        // On success the code from Enter is passed on as it is, not replaced by S_OK. The caller
        // owns the copy and frees it with CoTaskMemFree.
        return *deviceFormat ? result : E_OUTOFMEMORY;
    }

    // Only the mix format itself plays in shared mode; nothing plays exclusively.
    HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE shareMode,
                                                const WAVEFORMATEX* format,
                                                WAVEFORMATEX** closestMatch) override
    {
        if (!format)
            return E_POINTER;
        // The closest match is optional and is only ever cleared: a format that differs is refused
        // without a suggestion.
        if (closestMatch)
            *closestMatch = nullptr;
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        const bool shared = shareMode == AUDCLNT_SHAREMODE_SHARED;
        // In any other share mode the format is not compared at all, so even the mix format itself
        // is refused.
        return shared && SameFormat(Core().Device(device_).format, *format) ? S_OK
                                                                            : kUnsupportedFormat;
    }

    HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME* defaultPeriod,
                                              REFERENCE_TIME* minimumPeriod) override
    {
        // Either pointer may be null when the caller wants just one period; only a call that asks
        // for neither is an error.
        if (!defaultPeriod && !minimumPeriod)
            return E_POINTER;
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        if (defaultPeriod)
            *defaultPeriod = kDefaultPeriod;
        if (minimumPeriod)
            *minimumPeriod = kMinimumPeriod;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE, DWORD, REFERENCE_TIME, REFERENCE_TIME,
                                         const WAVEFORMATEX*, LPCGUID) override
    {
        // No argument is looked at and no state changes, so the client stays uninitialised, which
        // the answers below rely on.
        return E_NOTIMPL;
    }
    // Everything below needs an initialised stream, which the simulation never has.
    HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32*) override { return kNotInitialized; }
    HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME*) override { return kNotInitialized; }
    HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32*) override { return kNotInitialized; }
    HRESULT STDMETHODCALLTYPE Start() override { return kNotInitialized; }
    HRESULT STDMETHODCALLTYPE Stop() override { return kNotInitialized; }
    HRESULT STDMETHODCALLTYPE Reset() override { return kNotInitialized; }
    HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE) override { return kNotInitialized; }
    HRESULT STDMETHODCALLTYPE GetService(REFIID, void** service) override
    {
        if (!service)
            return E_POINTER;
        *service = nullptr;
        return kNotInitialized;
    }

private:
    const std::uint32_t device_;
};

} // namespace

ComRef<IAudioClient> MakeEndpointAudioClient(CorePtr core, std::uint32_t device)
{
    return MakeObject<EndpointAudioClient>(std::move(core), device);
}

} // namespace simaudio

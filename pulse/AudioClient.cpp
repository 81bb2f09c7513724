// IAudioClient of a sink: its mix format. The system plays nothing through it, so every other
// method answers E_NOTIMPL.
#include "PulseObjects.h"
#include "MixFormat.h"
#include "WaveFormat.h"

namespace pulse {

namespace {

// The only state added here is the sink's name, fixed at construction, so calls from several
// threads share nothing in this class that needs a lock. The format is not kept: each GetMixFormat
// reads the sink anew.
class AudioClient final : public PulseObject<IAudioClient> {
public:
    // The base is initialised before sink_, so it gets `sink` while the string is still whole;
    // only then is it moved into the member.
    AudioClient(ConnectionPtr connection, std::string sink)
        : PulseObject(std::move(connection), IID_IAudioClient, "IAudioClient", sink),
          sink_(std::move(sink))
    {
    }

    HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** deviceFormat) override
    {
        // The out pointer is cleared before anything can fail, so every later error leaves the
        // caller with null.
        if (!deviceFormat)
            return E_POINTER;
        *deviceFormat = nullptr;
        WAVEFORMATEXTENSIBLE format{};
        // Kept apart from ReadSink's result: the read can succeed on a sink whose sample format or
        // channel map has no counterpart here, which answers kUnsupportedFormat.
        bool known = false;
        if (const HRESULT result = ReadSink(sink_,
                                            [&](const SinkFacts& sink) {
                                                known = MixFormatOf(sink.sampleFormat,
                                                                    sink.channelMap, format);
                                            });
            FAILED(result))
            return result;
        if (!known)
            return kUnsupportedFormat;
        *deviceFormat = comserver::CopyToTaskMemory(&format, sizeof format);
        // The copy spans the whole WAVEFORMATEXTENSIBLE, 40 bytes rather than the 18 of the
        // WAVEFORMATEX the pointer names. The caller owns it and frees it with CoTaskMemFree.
        return *deviceFormat ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE, DWORD, REFERENCE_TIME, REFERENCE_TIME,
                                         const WAVEFORMATEX*, LPCGUID) override
    {
        return E_NOTIMPL;
    }
    // These stubs leave their out parameters untouched, so a caller must check the result before
    // reading them.
    HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*,
                                                WAVEFORMATEX**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME*, REFERENCE_TIME*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Start() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetService(REFIID, void**) override { return E_NOTIMPL; }

private:
    const std::string sink_;
};

} // namespace

// Device::Activate comes here for IID_IAudioClient once it has read the sink successfully; each
// activation makes a new client.
ComRef<IAudioClient> MakeAudioClient(ConnectionPtr connection, std::string sink)
{
    return comserver::MakeObject<AudioClient>(std::move(connection), std::move(sink));
}

} // namespace pulse

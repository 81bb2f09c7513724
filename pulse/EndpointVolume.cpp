// IAudioEndpointVolume of a sink. The master scalar is the loudest channel's volume over
// PA_VOLUME_NORM, so above 1.0 for a sink the server amplifies; the setters take what the
// getters give, up to the server's own limit, and keep the balance of the channels. The getters
// answer from the connection's model of the server, so a reading made on a report shows at least
// what the report told, and one made after a setter returned shows the change. Callbacks are
// registered with the sink, whichever object of it registers them.
#include "PulseObjects.h"
#include "Requests.h"
#include "VolumeNotification.h"

namespace pulse {

using comserver::ContextOf;

namespace {

class EndpointVolume final : public PulseObject<IAudioEndpointVolume> {
public:
    EndpointVolume(ConnectionPtr connection, std::string sink)
        : PulseObject(std::move(connection), IID_IAudioEndpointVolume, "IAudioEndpointVolume",
                      sink),
          sink_(std::move(sink))
    {
    }

    HRESULT STDMETHODCALLTYPE
    RegisterControlChangeNotify(IAudioEndpointVolumeCallback* notify) override
    {
        if (const HRESULT result = Available(); FAILED(result))
            return result;
        return Server().Endpoints()->Register(sink_, notify);
    }

    // kElementNotFound for a callback that is not registered with the sink.
    HRESULT STDMETHODCALLTYPE
    UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* notify) override
    {
        if (!notify)
            return E_POINTER;
        if (const HRESULT result = Available(); FAILED(result))
            return result;
        return Server().Endpoints()->Unregister(sink_, notify) ? S_OK : kElementNotFound;
    }

    HRESULT STDMETHODCALLTYPE GetChannelCount(UINT* count) override
    {
        return Read(count, [](const SinkFacts& sink) { return UINT{sink.volume.channels}; });
    }

    HRESULT STDMETHODCALLTYPE SetMasterVolumeLevelScalar(float level, LPCGUID context) override
    {
        if (const HRESULT result = Available(); FAILED(result))
            return result;
        if (!ValidScalar(level))
            return E_INVALIDARG;
        const HRESULT result = SetSinkVolume(Server(), sink_, level, ContextOf(context));
        return FAILED(result) ? result : S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetMasterVolumeLevelScalar(float* level) override
    {
        return Read(level, [](const SinkFacts& sink) { return MasterScalarOf(sink.volume); });
    }

    HRESULT STDMETHODCALLTYPE GetChannelVolumeLevelScalar(UINT channel, float* level) override
    {
        if (!level)
            return E_POINTER;
        bool valid = false;
        if (const HRESULT result = ReadSink(sink_,
                                            [&](const SinkFacts& sink) {
                                                valid = channel < sink.volume.channels;
                                                if (valid)
                                                    *level = ScalarOf(sink.volume.values[channel]);
                                            });
            FAILED(result))
            return result;
        return valid ? S_OK : E_INVALIDARG;
    }

    // S_FALSE, and no notification, when the sink was in that state already, as on the
    // platform.
    HRESULT STDMETHODCALLTYPE SetMute(BOOL mute, LPCGUID context) override
    {
        if (const HRESULT result = Available(); FAILED(result))
            return result;
        return SetSinkMute(Server(), sink_, mute != FALSE, ContextOf(context));
    }

    HRESULT STDMETHODCALLTYPE GetMute(BOOL* mute) override
    {
        return Read(mute, [](const SinkFacts& sink) { return sink.mute ? TRUE : FALSE; });
    }

    HRESULT STDMETHODCALLTYPE SetMasterVolumeLevel(float, LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMasterVolumeLevel(float*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetChannelVolumeLevel(UINT, float, LPCGUID) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetChannelVolumeLevelScalar(UINT, float, LPCGUID) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetChannelVolumeLevel(UINT, float*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVolumeStepInfo(UINT*, UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE VolumeStepUp(LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE VolumeStepDown(LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVolumeRange(float*, float*, float*) override { return E_NOTIMPL; }

private:
    // One value of the sink as the connection's model has it.
    template <class T, class Of> HRESULT Read(T* out, Of of) const
    {
        if (!out)
            return E_POINTER;
        return ReadSink(sink_, [&](const SinkFacts& sink) { *out = of(sink); });
    }

    const std::string sink_;
};

} // namespace

ComRef<IAudioEndpointVolume> MakeEndpointVolume(ConnectionPtr connection, std::string sink)
{
    return comserver::MakeObject<EndpointVolume>(std::move(connection), std::move(sink));
}

} // namespace pulse

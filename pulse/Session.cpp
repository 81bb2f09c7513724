// The process's default audio session on a sink: IAudioSessionManager, and the session's
// IAudioSessionControl and ISimpleAudioVolume. The session's volume and mute are the process's
// own, kept by the connection, and are given to every stream the process plays on the sink;
// the session is active while one of those streams plays.
#include "PulseObjects.h"
#include "Requests.h"
#include "SessionWatch.h"
#include "VolumeNotification.h"

namespace pulse {

using comserver::ContextOf;

namespace {

// Only the default session: no session identifier (or GUID_NULL) and no stream flags.
bool DefaultSession(LPCGUID session, DWORD streamFlags)
{
    // A null pointer and GUID_NULL mean the same session; any non-zero flag is refused.
    return (!session || IsEqualGUID(*session, GUID_NULL)) && streamFlags == 0;
}

// Gives out the session's control and volume objects for one sink. Both getters run through Hand
// and differ only in the maker they pass.
class SessionManager final : public PulseObject<IAudioSessionManager> {
public:
    // The base is built before the member, so it gets a copy of the name and only then is the name
    // moved into `sink_`.
    SessionManager(ConnectionPtr connection, std::string sink)
        : PulseObject(std::move(connection), IID_IAudioSessionManager, "IAudioSessionManager",
                      sink),
          sink_(std::move(sink))
    {
    }

    HRESULT STDMETHODCALLTYPE GetAudioSessionControl(LPCGUID session, DWORD streamFlags,
                                                     IAudioSessionControl** control) override
    {
        return Hand(session, streamFlags, control, &MakeSessionControl);
    }

    HRESULT STDMETHODCALLTYPE GetSimpleAudioVolume(LPCGUID session, DWORD streamFlags,
                                                   ISimpleAudioVolume** volume) override
    {
        return Hand(session, streamFlags, volume, &MakeSessionVolume);
    }

private:
    // The caller's pointer is cleared before the other checks, so every later failure leaves it
    // null. `make` is one of the maker functions at the end of the file, whose signatures must
    // stay as this parameter has them.
    template <class Interface>
    HRESULT Hand(LPCGUID session, DWORD streamFlags, Interface** out,
                 ComRef<Interface> (*make)(ConnectionPtr, std::string))
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (const HRESULT result = Available(); FAILED(result))
            return result;
        if (!DefaultSession(session, streamFlags))
            return E_NOTIMPL;
        *out = make(SharedConnection(), sink_).Detach();
        // Detach above passed the new object's reference to the caller, who has to release it.
        return S_OK;
    }

    const std::string sink_;
};

// Answers whether the session is active and keeps its callbacks, which are registered under the
// sink's name in the connection's session registry.
class SessionControl final : public PulseObject<IAudioSessionControl> {
public:
    SessionControl(ConnectionPtr connection, std::string sink)
        : PulseObject(std::move(connection), IID_IAudioSessionControl, "IAudioSessionControl",
                      sink),
          sink_(std::move(sink))
    {
    }

    HRESULT STDMETHODCALLTYPE GetState(AudioSessionState* state) override
    {
        if (!state)
            return E_POINTER;
        if (const HRESULT result = Available(); FAILED(result))
            return result;
        // The model has its own mutex, which is released again before the connection's lock is
        // taken below. A sink the model no longer has ends the call here.
        const std::optional<std::uint32_t> index = Server().Model().IndexOf(sink_);
        if (!index)
            return kDeviceInvalidated;
        // Streams can only be reached with this lock in hand, and it is held until the state has
        // been written.
        const Connection::Lock lock(Server());
        *state = Server().Streams(lock).Playing(*index) ? AudioSessionStateActive
                                                        : AudioSessionStateInactive;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE
    RegisterAudioSessionNotification(IAudioSessionEvents* notifications) override
    {
        if (const HRESULT result = Available(); FAILED(result))
            return result;
        return Server().Sessions()->callbacks.Register(sink_, notifications);
    }

    // kElementNotFound for a callback that is not registered with the session.
    HRESULT STDMETHODCALLTYPE
    UnregisterAudioSessionNotification(IAudioSessionEvents* notifications) override
    {
        if (!notifications)
            return E_POINTER;
        if (const HRESULT result = Available(); FAILED(result))
            return result;
        return Server().Sessions()->callbacks.Unregister(sink_, notifications) ? S_OK
                                                                               : kElementNotFound;
    }

    // These refuse without looking at their arguments or the connection, so the out pointers are
    // left untouched.
    HRESULT STDMETHODCALLTYPE GetDisplayName(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDisplayName(LPCWSTR, LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIconPath(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetIconPath(LPCWSTR, LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGroupingParam(GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetGroupingParam(LPCGUID, LPCGUID) override { return E_NOTIMPL; }

private:
    // The name rather than the index is kept; GetState looks the index up at each call.
    const std::string sink_;
};

// Reads and changes the session's volume and mute. Reads come from the session registry without a
// request for the streams' values, while both setters go through Change.
class SessionVolume final : public PulseObject<ISimpleAudioVolume> {
public:
    SessionVolume(ConnectionPtr connection, std::string sink)
        : PulseObject(std::move(connection), IID_ISimpleAudioVolume, "ISimpleAudioVolume", sink),
          sink_(std::move(sink))
    {
    }

    HRESULT STDMETHODCALLTYPE SetMasterVolume(float level, LPCGUID context) override
    {
        // Written as a negated range so that NaN is refused as well: it fails both comparisons,
        // whereas `level < 0 || level > 1` would let it through. 0 and 1 themselves are accepted,
        // 1.01 is not.
        if (!(level >= 0.0f && level <= 1.0f))
            return E_INVALIDARG;
        // An empty optional marks the value this call does not set; SetMute leaves out the volume
        // in the same way.
        return Change(level, std::nullopt, ContextOf(context));
    }

    HRESULT STDMETHODCALLTYPE GetMasterVolume(float* level) override
    {
        return Read(level, [](const SessionValues& values) { return values.volume; });
    }

    HRESULT STDMETHODCALLTYPE SetMute(BOOL mute, LPCGUID context) override
    {
        // Any non-zero BOOL counts as muted, not just TRUE.
        return Change(std::nullopt, mute != FALSE, ContextOf(context));
    }

    HRESULT STDMETHODCALLTYPE GetMute(BOOL* mute) override
    {
        return Read(mute, [](const SessionValues& values) { return values.mute ? TRUE : FALSE; });
    }

private:
    // `of` picks one field from the session's values, so both getters share the same checks:
    // E_POINTER for a null pointer first, then whether the connection is available.
    template <class T, class Of> HRESULT Read(T* out, Of of) const
    {
        if (!out)
            return E_POINTER;
        if (const HRESULT result = Available(); FAILED(result))
            return result;
        *out = of(Server().Sessions()->Values(sink_));
        return S_OK;
    }

    // The new values go to the process's streams on the sink, then to the session's callbacks.
    HRESULT Change(std::optional<float> volume, std::optional<bool> mute, const GUID& context)
    {
        if (const HRESULT result = Available(); FAILED(result))
            return result;
        const std::shared_ptr<SessionRegistry>& sessions = Server().Sessions();
        // Returns volume and mute together, even when only one was given. The streams and the
        // callbacks below both get this one pair.
        const SessionValues values = sessions->Change(sink_, volume, mute);
        // Waits for the server stream by stream. On failure the call returns before anything is
        // posted, so the callbacks are not told of it. A sink without streams of this process
        // succeeds and is still reported.
        if (const HRESULT result = SetOwnStreams(Server(), sink_, values.volume, values.mute);
            FAILED(result))
            return result;
        // The lambda holds copies of all it needs, the shared registry among them, because it may
        // run after this call has returned and this object is gone. The callbacks are looked up
        // when it runs, not when it is posted, so one registered in between is called too.
        Server().Notifier().Post([sessions, sink = sink_, values, context] {
            for (const auto& callback : sessions->callbacks.Retained(sink))
                callback->OnSimpleVolumeChanged(values.volume, values.mute ? TRUE : FALSE,
                                                &context);
        });
        return S_OK;
    }

    const std::string sink_;
};

} // namespace

// The only maker here that Hand does not use; the two below are passed to it by address.
ComRef<IAudioSessionManager> MakeSessionManager(ConnectionPtr connection, std::string sink)
{
    return comserver::MakeObject<SessionManager>(std::move(connection), std::move(sink));
}

ComRef<IAudioSessionControl> MakeSessionControl(ConnectionPtr connection, std::string sink)
{
    return comserver::MakeObject<SessionControl>(std::move(connection), std::move(sink));
}

ComRef<ISimpleAudioVolume> MakeSessionVolume(ConnectionPtr connection, std::string sink)
{
    return comserver::MakeObject<SessionVolume>(std::move(connection), std::move(sink));
}

} // namespace pulse

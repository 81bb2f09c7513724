// Module AudioVolume: TAudioVolume, a non-visual component for one audio render device at a
// time, and the two callback objects through which the platform reports changes to it.
#pragma once

#include "MMDevApi.h"
#include "MixerAPI.h"

#include "Classes.h"
#include "ComObj.h"
#include "Messages.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// Raised on the window thread; Sender is the component, Volume a scalar from 0.0 to 1.0.
using TOnVolumeEvent =
    std::function<void(TComponent* Sender, bool ByMyAction, float Volume, bool Mute)>;
using TOnStateEvent = std::function<void(std::int32_t NewState)>;

// Posted by the callback objects to the component's hidden window.
constexpr UINT WM_AUDIO_ENDPOINT_VOLUME = WM_USER + 9;
constexpr UINT WM_AUDIO_SESSION_VOLUME = WM_USER + 10;
constexpr UINT WM_AUDIO_SESSION_STATE = WM_USER + 11;

// ---- Hand-over from the notification threads to the window thread ---------------------------
//
// A callback object keeps one record of the last notification; its message carries a reference
// to the record, which the window thread reads when it handles the message. Notifications may
// overwrite the record at any time meanwhile, from any thread, so both records are made of
// atomics: the window thread never locks, and never holds up a notification thread.

// Volume and mute packed into one 64-bit word: written whole by one atomic store, read whole by
// one atomic load.
class TVolumeRecord {
public:
    struct Value {
        float Volume;
        bool Mute;
    };
    void Store(float volume, bool mute) noexcept;
    Value Load() const noexcept;

private:
    std::atomic<std::uint64_t> bits_{0};
};

// A 128-bit GUID under a sequence counter. A writer makes the count odd (waiting only for another
// notification's writer, never for the reader), writes both halves, and makes it even again; the
// reader retries until it saw the same even count before and after reading the halves.
class TEventContextRecord {
public:
    void Store(const GUID& context) noexcept;
    GUID Load() const noexcept;

private:
    std::atomic<std::uint32_t> sequence_{0};
    std::atomic<std::uint64_t> low_{0};
    std::atomic<std::uint64_t> high_{0};
};

// ---- Callback objects -------------------------------------------------------------------------

class TAudioSessionEvents final : public TInterfacedObject, public IAudioSessionEvents {
public:
    void SetWindowHandle(HWND handle) { FWindowHandle.store(handle, std::memory_order_release); }
    const TVolumeRecord& Record() const { return FRecord; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

    HRESULT STDMETHODCALLTYPE OnDisplayNameChanged(LPCWSTR newDisplayName,
                                                   LPCGUID eventContext) override;
    HRESULT STDMETHODCALLTYPE OnIconPathChanged(LPCWSTR newIconPath, LPCGUID eventContext) override;
    HRESULT STDMETHODCALLTYPE OnSimpleVolumeChanged(float newVolume, BOOL newMute,
                                                    LPCGUID eventContext) override;
    HRESULT STDMETHODCALLTYPE OnChannelVolumeChanged(DWORD channelCount,
                                                     float newChannelVolumeArray[],
                                                     DWORD changedChannel,
                                                     LPCGUID eventContext) override;
    HRESULT STDMETHODCALLTYPE OnGroupingParamChanged(LPCGUID newGroupingParam,
                                                     LPCGUID eventContext) override;
    HRESULT STDMETHODCALLTYPE OnStateChanged(AudioSessionState newState) override;
    HRESULT STDMETHODCALLTYPE
    OnSessionDisconnected(AudioSessionDisconnectReason disconnectReason) override;

private:
    std::atomic<HWND> FWindowHandle{nullptr};
    TVolumeRecord FRecord; // FVolume and FMute
};

class TAudioEndpointEvents final : public TInterfacedObject, public IAudioEndpointVolumeCallback {
public:
    void SetWindowHandle(HWND handle) { FWindowHandle.store(handle, std::memory_order_release); }
    const TVolumeRecord& Record() const { return FRecord; }
    const TEventContextRecord& EventContext() const { return FEventContext; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

    HRESULT STDMETHODCALLTYPE OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA notify) override;

private:
    std::atomic<HWND> FWindowHandle{nullptr};
    TVolumeRecord FRecord; // FVolume and FMute
    TEventContextRecord FEventContext;
};

// ---- The component ----------------------------------------------------------------------------

// Exposes one friendly name per active render endpoint, selects one device at a time, reads its
// master volume and mute state, and raises events on the window thread when they change.
// Modern mode (major version 6 and above) works through the endpoint audio interfaces, legacy
// mode through the multimedia mixer's speakers and headphones lines.
class TAudioVolume : public TComponent {
public:
    // The event context that marks a change as made through this component.
    static const GUID AudioVolumeEventContext;

    // Raises Exception with a fixed text when modern construction fails; the half-built
    // component is taken down first.
    explicit TAudioVolume(TComponent* owner);
    ~TAudioVolume() override;

    bool SelectDevice(std::uint32_t index);
    bool GetMute();
    float GetMasterVolume();

    // The hidden window's procedure.
    void WndProc(TMessage& message);

    bool Ready() const { return FReady; }
    bool WindowXPMode() const { return FWindowXPMode; }
    std::uint32_t AudioDeviceCount() const { return FAudioDeviceCount; }
    bool SuppressEvent() const { return FSuppressEvent; }
    void SetSuppressEvent(bool value);

    const TOnVolumeEvent& OnMasterVolumeEvent() const { return FOnMasterVolumeEvent; }
    void SetOnMasterVolumeEvent(TOnVolumeEvent handler)
    {
        FOnMasterVolumeEvent = std::move(handler);
    }
    const TOnVolumeEvent& OnVolumeEvent() const { return FOnVolumeEvent; }
    void SetOnVolumeEvent(TOnVolumeEvent handler) { FOnVolumeEvent = std::move(handler); }
    const TOnStateEvent& OnStateEvent() const { return FOnStateEvent; }
    void SetOnStateEvent(TOnStateEvent handler) { FOnStateEvent = std::move(handler); }

    // The selected device's name, channel count and mix format header.
    const UnicodeString& DeviceName() const { return FDeviceName; }
    std::uint32_t Channels() const { return FChannels; }
    const WAVEFORMATEX& MixFormat() const { return FMixFormat; }
    // Device names by index, as enumerated at construction.
    const std::vector<UnicodeString>& DeviceNames() const { return FDeviceNames; }

private:
    friend struct TAudioVolumeTestAccess;

    void CreateModern();
    void CreateLegacy();
    bool BindDefaultSession(IMMDeviceEnumerator* enumerator);
    void Teardown() noexcept;
    bool SelectModernDevice(std::uint32_t index);
    bool SelectLegacyDevice(std::uint32_t index);
    float ReadMixerVolume();
    void ChangeRegistrations(bool suppress);
    bool MatchesPendingVolume(float volume);
    bool MatchesPendingMute(bool mute);
    void HandleMixerControlChange(const TMessage& message);
    void HandleEndpointVolume(const TMessage& message);
    void HandleSessionVolume(const TMessage& message);
    void RaiseMasterVolumeEvent(bool byMyAction, float volume, bool mute);

    TComPtr<IMMDeviceCollection> FDeviceCollection;
    TComPtr<IAudioEndpointVolume> FEndpointVolume;
    TComPtr<TAudioEndpointEvents> FEndpointCallback;
    TComPtr<IAudioSessionControl> FSessionControl;
    TComPtr<TAudioSessionEvents> FSessionCallback;
    TComPtr<ISimpleAudioVolume> FSimpleVolume;
    TComPtr<IAudioMeterInformation> FSessionMeter;
    TComPtr<IAudioMeterInformation> FMasterMeter;
    MIXERCONTROLW FMuteControl{};
    MIXERCONTROLW FVolumeControl{};
    TDestLineInfo FMixerLines[2];
    bool FVolumePending = false;
    float FPendingVolume = 0.0f;
    bool FMutePending = false;
    bool FPendingMute = false;
    bool FReady = false;
    bool FWindowXPMode = false;
    std::uint32_t FMixerId = 0;
    HMIXER FMixerHandle = nullptr;
    std::uint32_t FAudioDeviceCount = 0;
    WAVEFORMATEX FMixFormat{};
    std::uint32_t FChannels = 0;
    UnicodeString FDeviceName;
    std::vector<UnicodeString> FDeviceNames;
    HWND FWindowHandle = nullptr;
    bool FSuppressEvent = false;
    TOnVolumeEvent FOnVolumeEvent;
    TOnVolumeEvent FOnMasterVolumeEvent;
    TOnStateEvent FOnStateEvent;
};

// Delivers the friendly name of device `index` of the collection; a name that is not text, or
// is missing, gives the empty string. Raises Exception when a platform call fails.
void GetDeviceFriendlyName(IMMDeviceCollection* collection, std::uint32_t index,
                           UnicodeString& name);

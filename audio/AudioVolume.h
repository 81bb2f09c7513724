// Module AudioVolume: TAudioVolume, a non-visual component for one audio render device at a
// time, and the two callback objects through which the platform reports changes to it.
#pragma once

#include "DeviceNames.h"
#include "MMDevApi.h"
#include "MixerAPI.h"

#include "Classes.h"
#include "ComObj.h"
#include "Messages.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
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
// A callback object keeps the values of the last notification as one record; its message carries
// a reference to the record, which the window thread reads when it handles the message. Any
// number of notification threads may overwrite the record meanwhile.
//
// TNotificationRecord is a triple buffer. Of its three slots one belongs to the reader (the
// window thread), one to the writers, and one is handed over: `handOver_` holds that slot's
// index and a flag that says it holds values the reader has not taken yet.
// - A writer fills its own slot whole, then makes it the handed-over slot with one exchange and
//   takes the slot it gets back as its own. Writers take turns through `writerMutex_`, which
//   the reader never touches.
// - The reader, when the flag is set, makes its own slot the handed-over one with one exchange
//   and reads the slot it gets back; when the flag is clear, its own slot is still the latest.
//
// Why a slot is never read while it is written: a slot changes hands only through `handOver_`,
// whose exchanges form one total order, so each index is in exactly one of the three places at
// any time. Every exchange is acq_rel. The writer's release publishes the slot's contents with
// the slot; the reader's acquire makes them visible before it reads them. The reader's release
// orders its reads of the slot it gives up before the acquire by which a writer later takes that
// slot, so the writer's next fill cannot overlap them. Volume, mute and event context therefore
// always come from one notification, on any hardware the C++ memory model describes.
//
// Why every message is handled with the latest values: a message is posted after its
// notification's exchange, and the queue orders the post before the dispatch, so the reader's
// look at the flag sees that exchange or a later one; only the reader's own exchange clears the
// flag, and the slot it took then was at least as new.
//
// Why no thread waits for the window thread, nor it for any: the reader makes one load and at
// most one exchange; a writer waits only for another writer copying a few bytes.
template <class T> class TNotificationRecord {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    TNotificationRecord() = default;
    TNotificationRecord(const TNotificationRecord&) = delete;
    TNotificationRecord& operator=(const TNotificationRecord&) = delete;

    // Any thread.
    void Publish(const T& value) noexcept
    {
        const std::lock_guard lock(writerMutex_);
        slots_[writerSlot_] = value;
        writerSlot_ = handOver_.exchange(writerSlot_ | Fresh, std::memory_order_acq_rel) & SlotMask;
    }

    // The reading thread only (one thread for the record's whole life): the values of the
    // latest notification, or T{} before the first.
    T Latest() noexcept
    {
        if (handOver_.load(std::memory_order_relaxed) & Fresh)
            readerSlot_ = handOver_.exchange(readerSlot_, std::memory_order_acq_rel) & SlotMask;
        return slots_[readerSlot_];
    }

private:
    static constexpr unsigned SlotMask = 3;
    static constexpr unsigned Fresh = 4;

    T slots_[3]{};
    std::atomic<unsigned> handOver_{1};
    unsigned readerSlot_ = 0;
    std::mutex writerMutex_;
    unsigned writerSlot_ = 2; // guarded by writerMutex_
};

// FVolume and FMute of the session callback object.
struct TSessionVolume {
    float Volume;
    bool Mute;
};

// FVolume, FMute and FEventContext of the endpoint callback object.
struct TEndpointVolume {
    float Volume;
    bool Mute;
    GUID EventContext;
};

// ---- Callback objects -------------------------------------------------------------------------

class TAudioSessionEvents final : public TInterfacedObject, public IAudioSessionEvents {
public:
    void SetWindowHandle(HWND handle) { FWindowHandle.store(handle, std::memory_order_release); }
    // The record that WM_AUDIO_SESSION_VOLUME refers to; read on the window thread only.
    TNotificationRecord<TSessionVolume>& Record() { return FRecord; }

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
    TNotificationRecord<TSessionVolume> FRecord;
};

class TAudioEndpointEvents final : public TInterfacedObject, public IAudioEndpointVolumeCallback {
public:
    void SetWindowHandle(HWND handle) { FWindowHandle.store(handle, std::memory_order_release); }
    // The record that WM_AUDIO_ENDPOINT_VOLUME refers to, in both parameters: the event context
    // travels with the volume and mute it belongs to. Read on the window thread only.
    TNotificationRecord<TEndpointVolume>& Record() { return FRecord; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

    HRESULT STDMETHODCALLTYPE OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA notify) override;

private:
    std::atomic<HWND> FWindowHandle{nullptr};
    TNotificationRecord<TEndpointVolume> FRecord;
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
    std::vector<UnicodeString> DeviceNames() const { return FDeviceNames.ToVector(); }
    // Keeps `other`'s copy of the names in place of its own when both enumerated the same names;
    // a window of n components then keeps n names instead of n × n. True when they share.
    bool ShareDeviceNames(const TAudioVolume& other)
    {
        return FDeviceNames.Share(other.FDeviceNames);
    }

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
    void PostDeferredChanges();

    // A span of legacy readings, any of which may open a "Confirm" box whose loop dispatches
    // messages; see the .cpp.
    class TMixerReadingSpan;

    TComPtr<IMMDeviceCollection> FDeviceCollection;
    TComPtr<IAudioEndpointVolume> FEndpointVolume;
    TComPtr<TAudioEndpointEvents> FEndpointCallback;
    TComPtr<IAudioSessionControl> FSessionControl;
    TComPtr<TAudioSessionEvents> FSessionCallback;
    TComPtr<ISimpleAudioVolume> FSimpleVolume;
    TComPtr<IAudioMeterInformation> FSessionMeter;
    TComPtr<IAudioMeterInformation> FMasterMeter;
    // Legacy mode's lines and the selected line's controls: 1.4 KB that a modern component, one
    // of n in a window, does without. Made by legacy construction; read through Mixer().
    struct TMixerLines {
        MIXERCONTROLW MuteControl{};
        MIXERCONTROLW VolumeControl{};
        TDestLineInfo Lines[2];
    };
    std::unique_ptr<TMixerLines> FMixer;
    const TMixerLines& Mixer() const
    {
        static const TMixerLines none;
        return FMixer ? *FMixer : none;
    }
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
    TDeviceNames FDeviceNames;
    HWND FWindowHandle = nullptr;
    bool FSuppressEvent = false;
    TOnVolumeEvent FOnVolumeEvent;
    TOnVolumeEvent FOnMasterVolumeEvent;
    TOnStateEvent FOnStateEvent;

    // Expires with the component: a step that can dispatch messages, and so run a handler that
    // frees the component, keeps a weak reference and looks at it before it goes on.
    std::shared_ptr<const bool> FLifetime = std::make_shared<const bool>(true);
    // Legacy readings under way (nested when a box's loop reads again), and the control
    // changes that arrived meanwhile, to be handled once the last reading is over.
    unsigned FMixerReadings = 0;
    bool FMuteChangeDeferred = false;
    bool FVolumeChangeDeferred = false;
};

// Delivers the friendly name of device `index` of the collection; a name that is not text, or
// is missing, gives the empty string. Raises Exception when a platform call fails.
void GetDeviceFriendlyName(IMMDeviceCollection* collection, std::uint32_t index,
                           UnicodeString& name);

// Module AudioVolume: construction, selection, readings and event dispatch of TAudioVolume, and
// its two callback objects.
#include "AudioVolume.h"

#include "SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// What the component says when a step fails. Texts ending in "#" get the device index appended.
namespace Msg {
constexpr char16_t CreateEnumerator[] = u"Error : Unable to instantiate device enumerator";
constexpr char16_t EnumEndpoints[] = u"Error : Unable to retrieve device collection";
constexpr char16_t CollectionCount[] = u"Error : Unable to get device collection length";
constexpr char16_t NoDevice[] = u"Error : No device to be controlled";
constexpr char16_t DeviceItem[] = u"Unable to get IMMDevice interface for device #";
constexpr char16_t DeviceId[] = u"Unable to get device id for device #";
constexpr char16_t PropertyStore[] = u"Unable to open device property store for device #";
constexpr char16_t FriendlyName[] = u"Unable to retrieve friendly name for device #";
constexpr char16_t DefaultEndpoint[] = u"Error : Unable to get DefaultAudioEndpoint Device";
constexpr char16_t SessionManager[] = u"Error : Unable to get AudioSessionManager Interface";
constexpr char16_t SimpleVolume[] = u"Error : Unable to get SimpleAudioVolume Interface";
constexpr char16_t SessionControl[] = u"Error : Unable to get AudioSessionControl";
constexpr char16_t RegisterSession[] = u"Error : Unable to Register Session Notification Event";
constexpr char16_t SessionMeter[] = u"Error : Unable to get AudioMeterInformation Interface";
constexpr char16_t UnregisterEndpoint[] = u"Unable to unregister AudioEndpointEvents for device #";
constexpr char16_t AudioClient[] = u"Unable to get AudioClient interface for device #";
constexpr char16_t MixFormat[] = u"Unable to get MixFormat for device #";
constexpr char16_t EndpointVolume[] = u"Unable to get IAudioEndpointVolume interface for device #";
constexpr char16_t MasterMeter[] = u"Unable to get MasterMeter interface for device #";
constexpr char16_t RegisterEndpoint[] = u"Unable to register AudioEndpointEvents for device #";
constexpr char16_t SuppressEndpoint[] = u"Unable to (un)register AudioEndpointEvents";
constexpr char16_t SuppressSession[] = u"Unable to (un)register AudioSessionNotification";
} // namespace Msg

// The selected device's peak meter is asked for in every local context.
constexpr DWORD MasterMeterContext =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

// Room for a friendly name in the copy that GetDeviceFriendlyName makes, terminator included.
constexpr std::size_t FriendlyNameBufferLength = 128;

// Where the compiler has it (gcc, clang and mingw on x86) long double is the 80-bit extended
// type; elsewhere it is double, in which the difference of two floats this close together is
// still exact, so the comparison gives the same answer.
constexpr long double PendingVolumeTolerance = 0.0001L;

bool IsModernMode()
{
    return Win32MajorVersion() >= 6;
}

// Any result but S_OK fails a step, success codes such as S_FALSE included.
void Check(HRESULT result, const char16_t* message)
{
    if (result != S_OK)
        throw Exception(message);
}

void CheckForDevice(HRESULT result, const char16_t* message, std::uint32_t index)
{
    if (result != S_OK)
        throw Exception(message + UIntToStr(index));
}

bool IsHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

// Copies a name through the fixed working buffer: at most 127 code units arrive, and a longer
// name is cut there (one unit earlier where the cut would split a surrogate pair). `name` keeps
// its storage, so that reading name after name into one string allocates once.
void CopyThroughNameBuffer(const char16_t* text, UnicodeString& name)
{
    char16_t buffer[FriendlyNameBufferLength] = {};
    std::size_t length = 0;
    while (length < FriendlyNameBufferLength - 1 && text[length] != 0) {
        buffer[length] = text[length];
        ++length;
    }
    if (length == FriendlyNameBufferLength - 1 && text[length] != 0 &&
        IsHighSurrogate(buffer[length - 1]))
        --length;
    name.assign(buffer, length);
}

} // namespace

// ---- Callback objects -------------------------------------------------------------------------

HRESULT TAudioSessionEvents::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IAudioSessionEvents)) {
        *object = static_cast<IAudioSessionEvents*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT TAudioSessionEvents::OnDisplayNameChanged(LPCWSTR, LPCGUID)
{
    return S_OK;
}

HRESULT TAudioSessionEvents::OnIconPathChanged(LPCWSTR, LPCGUID)
{
    return S_OK;
}

HRESULT TAudioSessionEvents::OnSimpleVolumeChanged(float newVolume, BOOL newMute, LPCGUID)
{
    FRecord.Publish({newVolume, newMute != 0});
    PostMessageW(FWindowHandle.load(std::memory_order_acquire), WM_AUDIO_SESSION_VOLUME,
                 reinterpret_cast<WPARAM>(&FRecord), 0);
    return S_OK;
}

HRESULT TAudioSessionEvents::OnChannelVolumeChanged(DWORD, float[], DWORD, LPCGUID)
{
    return S_OK;
}

HRESULT TAudioSessionEvents::OnGroupingParamChanged(LPCGUID, LPCGUID)
{
    return S_OK;
}

HRESULT TAudioSessionEvents::OnStateChanged(AudioSessionState newState)
{
    PostMessageW(FWindowHandle.load(std::memory_order_acquire), WM_AUDIO_SESSION_STATE,
                 static_cast<WPARAM>(static_cast<std::uint32_t>(newState)), 0);
    return S_OK;
}

HRESULT TAudioSessionEvents::OnSessionDisconnected(AudioSessionDisconnectReason)
{
    return S_OK;
}

HRESULT TAudioEndpointEvents::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IAudioEndpointVolumeCallback)) {
        *object = static_cast<IAudioEndpointVolumeCallback*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT TAudioEndpointEvents::OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA notify)
{
    if (!notify)
        return S_OK;
    FRecord.Publish({notify->fMasterVolume, notify->bMuted != 0, notify->guidEventContext});
    PostMessageW(FWindowHandle.load(std::memory_order_acquire), WM_AUDIO_ENDPOINT_VOLUME,
                 reinterpret_cast<WPARAM>(&FRecord), reinterpret_cast<LPARAM>(&FRecord));
    return S_OK;
}

// ---- Construction and destruction -------------------------------------------------------------

const GUID TAudioVolume::AudioVolumeEventContext = {
    0x7d4a1b52, 0x2c1e, 0x4f0a, {0x9b, 0x7e, 0x6a, 0x3c, 0x5d, 0x8e, 0x1f, 0x20}};

TAudioVolume::TAudioVolume(TComponent* owner) : TComponent(owner)
{
    FMixerId = 0;
    // A failing construction takes down what it built through the destructor's own steps;
    // the counted references then go with the members.
    try {
        if (IsModernMode())
            CreateModern();
        else
            CreateLegacy();
    } catch (...) {
        Teardown();
        throw;
    }
}

TAudioVolume::~TAudioVolume()
{
    Teardown();
}

void TAudioVolume::CreateModern()
{
    auto sessionEvents = TComPtr<TAudioSessionEvents>::Share(new TAudioSessionEvents);
    auto endpointEvents = TComPtr<TAudioEndpointEvents>::Share(new TAudioEndpointEvents);
    if (!IsDesigning())
        FWindowHandle = AllocateHWnd([this](TMessage& message) { WndProc(message); });
    sessionEvents->SetWindowHandle(FWindowHandle);
    FSessionCallback = std::move(sessionEvents);
    endpointEvents->SetWindowHandle(FWindowHandle);
    FEndpointCallback = std::move(endpointEvents);

    TComPtr<IMMDeviceEnumerator> enumerator;
    Check(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                           IID_IMMDeviceEnumerator, enumerator.receive_vpp()),
          Msg::CreateEnumerator);
    Check(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, FDeviceCollection.receive()),
          Msg::EnumEndpoints);
    UINT count = 0;
    Check(FDeviceCollection->GetCount(&count), Msg::CollectionCount);
    FAudioDeviceCount = count;
    if (FAudioDeviceCount == 0)
        throw Exception(Msg::NoDevice);

    // Read into room for the longest names, given back afterwards for the next component's
    // reading, and kept as an exact copy: growing storage name by name copied them again and
    // again into memory touched for the first time. A window of n components then has each keep
    // component 0's copy when they read the same names (ShareDeviceNames).
    TDeviceNameList names;
    names.Reserve(FAudioDeviceCount, FAudioDeviceCount * (FriendlyNameBufferLength - 1));
    UnicodeString name;
    for (std::uint32_t i = 0; i < FAudioDeviceCount; ++i) {
        GetDeviceFriendlyName(FDeviceCollection.get(), i, name);
        names.Add(name);
    }
    FDeviceNames = TDeviceNames(names);
    if (BindDefaultSession(enumerator.get()))
        FReady = true;
}

void GetDeviceFriendlyName(IMMDeviceCollection* collection, std::uint32_t index,
                           UnicodeString& name)
{
    name.clear();
    // Declared in the reverse of the order they are given back in: the identifier first, then
    // the property value, then the store and the device.
    TComPtr<IMMDevice> device;
    TComPtr<IPropertyStore> store;
    TPropVariant value;
    TTaskMem<WCHAR> id;

    CheckForDevice(collection->Item(index, device.receive()), Msg::DeviceItem, index);
    CheckForDevice(device->GetId(id.receive()), Msg::DeviceId, index);
    CheckForDevice(device->OpenPropertyStore(STGM_READ, store.receive()), Msg::PropertyStore,
                   index);
    CheckForDevice(store->GetValue(PKEY_Device_FriendlyName, value.get()), Msg::FriendlyName,
                   index);
    if (value->vt == VT_LPWSTR && value->pwszVal)
        CopyThroughNameBuffer(AsUtf16(value->pwszVal), name);
}

bool TAudioVolume::BindDefaultSession(IMMDeviceEnumerator* enumerator)
{
    TComPtr<IMMDevice> device;
    Check(enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, device.receive()),
          Msg::DefaultEndpoint);
    TComPtr<IAudioSessionManager> manager;
    Check(device->Activate(IID_IAudioSessionManager, CLSCTX_INPROC_SERVER, nullptr,
                           manager.receive_vpp()),
          Msg::SessionManager);

    TComPtr<ISimpleAudioVolume> simpleVolume;
    Check(manager->GetSimpleAudioVolume(nullptr, 0, simpleVolume.receive()), Msg::SimpleVolume);
    FSimpleVolume = std::move(simpleVolume);

    TComPtr<IAudioSessionControl> sessionControl;
    Check(manager->GetAudioSessionControl(nullptr, 0, sessionControl.receive()),
          Msg::SessionControl);
    FSessionControl = std::move(sessionControl);
    Check(FSessionControl->RegisterAudioSessionNotification(FSessionCallback.get()),
          Msg::RegisterSession);

    TComPtr<IAudioMeterInformation> sessionMeter;
    Check(device->Activate(IID_IAudioMeterInformation, CLSCTX_INPROC_SERVER, nullptr,
                           sessionMeter.receive_vpp()),
          Msg::SessionMeter);
    FSessionMeter = std::move(sessionMeter);
    return true;
}

void TAudioVolume::CreateLegacy()
{
    FMixer = std::make_unique<TMixerLines>();
    TDestLineInfo(&lines)[2] = FMixer->Lines;
    if (FindMixerLine(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, lines[0]) != MMSYSERR_NOERROR)
        return;
    FAudioDeviceCount = 1;
    TDeviceNameList names;
    names.Add(lines[0].Name);
    FDeviceNames = TDeviceNames(names);
    if (FindMixerLine(MIXERLINE_COMPONENTTYPE_DST_HEADPHONES, lines[1]) == MMSYSERR_NOERROR) {
        FAudioDeviceCount = 2;
        names.Add(lines[1].Name);
        FDeviceNames = TDeviceNames(names);
    }
    if (!IsDesigning())
        FWindowHandle = AllocateHWnd([this](TMessage& message) { WndProc(message); });
    FWindowXPMode = true;
    FReady = true;
}

// Ends the notifications before anything is released: registrations are withdrawn (results
// ignored), the mixer closed and the hidden window destroyed with the messages still queued
// for it. Each step acts only on what is held.
void TAudioVolume::Teardown() noexcept
{
    if (FEndpointVolume)
        FEndpointVolume->UnregisterControlChangeNotify(FEndpointCallback.get());
    if (FSessionControl)
        FSessionControl->UnregisterAudioSessionNotification(FSessionCallback.get());
    if (!IsDesigning()) {
        if (FMixerHandle) {
            mixerClose(FMixerHandle);
            FMixerHandle = nullptr;
        }
        if (FWindowHandle) {
            DeallocateHWnd(FWindowHandle);
            FWindowHandle = nullptr;
        }
    }
    FDeviceNames = TDeviceNames();
}

// ---- Selection and readings -------------------------------------------------------------------

bool TAudioVolume::SelectDevice(std::uint32_t index)
{
    if (FAudioDeviceCount == 0)
        return false;
    if (index > FAudioDeviceCount - 1)
        return false;
    if (FDeviceNames[index] == FDeviceName)
        return false;
    return IsModernMode() ? SelectModernDevice(index) : SelectLegacyDevice(index);
}

bool TAudioVolume::SelectModernDevice(std::uint32_t index)
{
    if (FEndpointVolume) {
        CheckForDevice(FEndpointVolume->UnregisterControlChangeNotify(FEndpointCallback.get()),
                       Msg::UnregisterEndpoint, index);
        FEndpointVolume.reset();
        FMasterMeter.reset();
    }
    TComPtr<IMMDevice> device;
    CheckForDevice(FDeviceCollection->Item(index, device.receive()), Msg::DeviceItem, index);
    TComPtr<IAudioClient> client;
    CheckForDevice(
        device->Activate(IID_IAudioClient, CLSCTX_INPROC_SERVER, nullptr, client.receive_vpp()),
        Msg::AudioClient, index);
    {
        TTaskMem<WAVEFORMATEX> format;
        CheckForDevice(client->GetMixFormat(format.receive()), Msg::MixFormat, index);
        if (!format)
            throw Exception(Msg::MixFormat + UIntToStr(index));
        // Only the header: the extension that cbSize announces stays behind.
        std::memcpy(&FMixFormat, format.get(), sizeof(WAVEFORMATEX));
        FChannels = FMixFormat.nChannels;
    }
    TComPtr<IAudioEndpointVolume> endpointVolume;
    CheckForDevice(device->Activate(IID_IAudioEndpointVolume, CLSCTX_INPROC_SERVER, nullptr,
                                    endpointVolume.receive_vpp()),
                   Msg::EndpointVolume, index);
    FEndpointVolume = std::move(endpointVolume);
    TComPtr<IAudioMeterInformation> masterMeter;
    CheckForDevice(device->Activate(IID_IAudioMeterInformation, MasterMeterContext, nullptr,
                                    masterMeter.receive_vpp()),
                   Msg::MasterMeter, index);
    FMasterMeter = std::move(masterMeter);
    CheckForDevice(FEndpointVolume->RegisterControlChangeNotify(FEndpointCallback.get()),
                   Msg::RegisterEndpoint, index);
    FDeviceName = FDeviceNames[index];
    return true;
}

bool TAudioVolume::SelectLegacyDevice(std::uint32_t index)
{
    if (!FMixer || index >= std::size(FMixer->Lines))
        return false;
    const TDestLineInfo& line = FMixer->Lines[index];
    if (FMixerHandle) {
        mixerClose(FMixerHandle);
        FMixerHandle = nullptr;
    }
    FDeviceName = line.Name;
    FMixerId = line.DeviceIndex;
    FChannels = line.Channels;
    FMixer->MuteControl = line.MuteControl;
    FMixer->VolumeControl = line.VolumeControl;

    HMIXER handle = nullptr;
    if (mixerOpen(&handle, FMixerId, reinterpret_cast<DWORD_PTR>(FWindowHandle), 0,
                  CALLBACK_WINDOW | MIXER_OBJECTF_MIXER) != MMSYSERR_NOERROR)
        return false;
    FMixerHandle = handle;
    return true;
}

// ---- Legacy readings ----------------------------------------------------------------------------
//
// A failed mixer reading shows a modal "Confirm" box, and the box's loop dispatches messages: a
// handler may free the component meanwhile, and a control change of this component would read
// again and open a box inside the box, as deep as changes keep coming. So the readings run in a
// span: a control change that arrives while a span of its component is open is only remembered,
// and posted again when the outermost span closes, to be handled once, with fresh readings. A
// span outlived by its component does nothing more.
class TAudioVolume::TMixerReadingSpan {
public:
    explicit TMixerReadingSpan(TAudioVolume& component)
        : component_(component), lifetime_(component.FLifetime)
    {
        ++component_.FMixerReadings;
    }
    ~TMixerReadingSpan()
    {
        if (ComponentAlive() && --component_.FMixerReadings == 0)
            component_.PostDeferredChanges();
    }
    TMixerReadingSpan(const TMixerReadingSpan&) = delete;
    TMixerReadingSpan& operator=(const TMixerReadingSpan&) = delete;

    bool ComponentAlive() const { return !lifetime_.expired(); }

private:
    TAudioVolume& component_;
    std::weak_ptr<const bool> lifetime_;
};

void TAudioVolume::PostDeferredChanges()
{
    const auto handle = reinterpret_cast<WPARAM>(FMixerHandle);
    if (FMuteChangeDeferred)
        PostMessageW(FWindowHandle, MM_MIXM_CONTROL_CHANGE, handle,
                     Mixer().MuteControl.dwControlID);
    if (FVolumeChangeDeferred)
        PostMessageW(FWindowHandle, MM_MIXM_CONTROL_CHANGE, handle,
                     Mixer().VolumeControl.dwControlID);
    FMuteChangeDeferred = false;
    FVolumeChangeDeferred = false;
}

bool TAudioVolume::GetMute()
{
    if (!IsModernMode()) {
        if (!FWindowXPMode)
            return false;
        const TMixerReadingSpan span(*this);
        // Copies: the box may outlive the component.
        const UINT mixer = FMixerId;
        const MIXERCONTROLW control = Mixer().MuteControl;
        return GetMixerMute(mixer, control);
    }
    if (!FEndpointVolume)
        return false;
    BOOL mute = FALSE;
    if (FEndpointVolume->GetMute(&mute) != S_OK)
        return false;
    return mute != 0;
}

float TAudioVolume::GetMasterVolume()
{
    if (!IsModernMode()) {
        if (!FWindowXPMode)
            return 0.0f;
        const TMixerReadingSpan span(*this);
        return ReadMixerVolume();
    }
    if (!FEndpointVolume)
        return 0.0f;
    float level = 0.0f;
    if (FEndpointVolume->GetMasterVolumeLevelScalar(&level) != S_OK)
        return 0.0f;
    return level;
}

// The first word of the selected line's volume control over the control's maximum, as the
// driver reports them: a value above the maximum reads above 1.0. A control without a scale
// (maximum 0, the empty copy before a selection included) reads as 0.0.
// Only a failed read shows a box, and then nothing of the component is used after it.
float TAudioVolume::ReadMixerVolume()
{
    std::vector<DWORD> values(std::max<std::size_t>(8, FChannels));
    const MIXERCONTROLW control = Mixer().VolumeControl;
    if (GetMixerVolume(FMixerId, FChannels, control, values) != MMSYSERR_NOERROR)
        return 0.0f;
    const DWORD maximum = control.Bounds.dwMaximum;
    if (maximum == 0)
        return 0.0f;
    return static_cast<float>(static_cast<long double>(values[0]) / maximum);
}

// ---- Event dispatch ---------------------------------------------------------------------------

void TAudioVolume::WndProc(TMessage& message)
{
    switch (message.Msg) {
    case MM_MIXM_LINE_CHANGE:
        break;
    case MM_MIXM_CONTROL_CHANGE:
        HandleMixerControlChange(message);
        break;
    case WM_AUDIO_ENDPOINT_VOLUME:
        HandleEndpointVolume(message);
        break;
    case WM_AUDIO_SESSION_VOLUME:
        HandleSessionVolume(message);
        break;
    case WM_AUDIO_SESSION_STATE:
        if (const TOnStateEvent handler = FOnStateEvent)
            handler(static_cast<std::int32_t>(message.WParam));
        break;
    case WM_CLOSE:
    case WM_DESTROY:
        // The hidden window goes with its component and only then: a close request or a
        // stray destroy notice from outside must not end it (the default handling of WM_CLOSE
        // destroys the window).
        break;
    default:
        message.Result = DefWindowProcW(FWindowHandle, message.Msg, message.WParam, message.LParam);
        break;
    }
}

void TAudioVolume::HandleMixerControlChange(const TMessage& message)
{
    const auto control = static_cast<DWORD>(message.LParam);
    const bool isMuteControl = control == Mixer().MuteControl.dwControlID;
    if (!isMuteControl && control != Mixer().VolumeControl.dwControlID)
        return;
    if (FMixerReadings > 0) {
        (isMuteControl ? FMuteChangeDeferred : FVolumeChangeDeferred) = true;
        return;
    }
    bool mute = false;
    float volume = 0.0f;
    {
        const TMixerReadingSpan span(*this);
        mute = GetMute();
        if (!span.ComponentAlive())
            return;
        volume = GetMasterVolume();
        if (!span.ComponentAlive())
            return;
    }
    const bool byMyAction = isMuteControl ? MatchesPendingMute(mute) : MatchesPendingVolume(volume);
    if (FSuppressEvent)
        return;
    RaiseMasterVolumeEvent(byMyAction, volume, mute);
}

// The message's references are read only when they are this component's own records: a
// message forged by another program must not make the window thread read foreign memory.
void TAudioVolume::HandleEndpointVolume(const TMessage& message)
{
    if (!FEndpointCallback)
        return;
    auto& record = FEndpointCallback->Record();
    if (message.WParam != reinterpret_cast<WPARAM>(&record) ||
        message.LParam != reinterpret_cast<LPARAM>(&record))
        return;
    const TEndpointVolume value = record.Latest();
    RaiseMasterVolumeEvent(IsEqualGUID(value.EventContext, AudioVolumeEventContext), value.Volume,
                           value.Mute);
}

void TAudioVolume::HandleSessionVolume(const TMessage& message)
{
    if (!FSessionCallback ||
        message.WParam != reinterpret_cast<WPARAM>(&FSessionCallback->Record()))
        return;
    const TSessionVolume value = FSessionCallback->Record().Latest();
    // At most one pending request is consumed per report, the volume request first.
    const bool byMyAction = MatchesPendingVolume(value.Volume) || MatchesPendingMute(value.Mute);
    if (const TOnVolumeEvent handler = FOnVolumeEvent)
        handler(this, byMyAction, value.Volume, value.Mute);
}

bool TAudioVolume::MatchesPendingVolume(float volume)
{
    if (!FVolumePending)
        return false;
    const long double difference =
        std::fabs(static_cast<long double>(volume) - static_cast<long double>(FPendingVolume));
    // Written so that a difference that is not a number does not match either.
    if (!(difference < PendingVolumeTolerance))
        return false;
    FVolumePending = false;
    return true;
}

bool TAudioVolume::MatchesPendingMute(bool mute)
{
    if (!FMutePending || mute != FPendingMute)
        return false;
    FMutePending = false;
    return true;
}

// Handlers run from a copy, and nothing of the component is used after them: a handler may
// replace or clear its own event, or free the component, while it runs.
void TAudioVolume::RaiseMasterVolumeEvent(bool byMyAction, float volume, bool mute)
{
    if (const TOnVolumeEvent handler = FOnMasterVolumeEvent)
        handler(this, byMyAction, volume, mute);
}

void TAudioVolume::SetSuppressEvent(bool value)
{
    if (value == FSuppressEvent)
        return;
    if (!IsModernMode()) {
        FSuppressEvent = value;
        return;
    }
    if (!FEndpointVolume && !FSessionControl)
        return;
    // The property takes the new value even when a registration step fails.
    try {
        ChangeRegistrations(value);
    } catch (...) {
        FSuppressEvent = value;
        throw;
    }
    FSuppressEvent = value;
}

void TAudioVolume::ChangeRegistrations(bool suppress)
{
    if (FEndpointVolume) {
        IAudioEndpointVolumeCallback* callback = FEndpointCallback.get();
        Check(suppress ? FEndpointVolume->UnregisterControlChangeNotify(callback)
                       : FEndpointVolume->RegisterControlChangeNotify(callback),
              Msg::SuppressEndpoint);
    }
    if (FSessionControl) {
        IAudioSessionEvents* callback = FSessionCallback.get();
        Check(suppress ? FSessionControl->UnregisterAudioSessionNotification(callback)
                       : FSessionControl->RegisterAudioSessionNotification(callback),
              Msg::SuppressSession);
    }
}

// Module MMDevApi: the endpoint audio interfaces, their identifiers and constants, as the
// platform publishes them. On Windows they are the SDK's own declarations.
#pragma once

#include "PropSys2.h"

#ifdef _WIN32
#include <mmreg.h>
#include <mmdeviceapi.h>
#include <audioclient.h>
#include <audiopolicy.h>
#include <endpointvolume.h>
#ifdef __MINGW32__
// mingw-w64's endpointvolume.h only forward-declares the peak meter; this is its published layout.
struct IAudioMeterInformation : IUnknown {
    // The order of declaration is the binary contract: IUnknown's three entries fill the table
    // first, so this method is its fourth. Moving or inserting a method still compiles, but sends
    // callers into the wrong function.
    virtual HRESULT STDMETHODCALLTYPE GetPeakValue(float* peak) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMeteringChannelCount(UINT* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetChannelsPeakValues(UINT32 count, float* peaks) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD* hardwareSupportMask) = 0;
};
// A declaration only; the identifier's bytes come from what the program links with.
extern "C" const IID IID_IAudioMeterInformation;
#endif
#else
#include <mmreg.h>

using LPCGUID = const GUID*;
using REFERENCE_TIME = LONGLONG;
using UINT32 = std::uint32_t;

// These are plain values, not bits: eAll & eCapture is 2 & 1, which is 0, so a test for capture
// has to compare with eCapture and with eAll separately. The last enumerator counts the flows and
// is not one itself.
enum EDataFlow { eRender = 0, eCapture = 1, eAll = 2, EDataFlow_enum_count = 3 };
enum ERole { eConsole = 0, eMultimedia = 1, eCommunications = 2, ERole_enum_count = 3 };

// One bit for each state, so that states can be joined into a mask: active or unplugged is 0x1 |
// 0x8 = 0x9.
constexpr DWORD DEVICE_STATE_ACTIVE = 0x1;
constexpr DWORD DEVICE_STATE_DISABLED = 0x2;
constexpr DWORD DEVICE_STATE_NOTPRESENT = 0x4;
constexpr DWORD DEVICE_STATE_UNPLUGGED = 0x8;
// The union of the four bits above: 0x1 + 0x2 + 0x4 + 0x8 = 0xF.
constexpr DWORD DEVICE_STATEMASK_ALL = 0xF;

struct IMMDevice;
// Stays an incomplete type in this header: the enumerator's methods can pass the pointer along,
// but nothing can derive from it or call through it with these declarations alone.
struct IMMNotificationClient;

struct IMMDeviceCollection : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetCount(UINT* count) = 0;
    // Indexes run from 0 to GetCount's result less one. As with the other interface pointers
    // handed out here, the caller owns a reference and releases it.
    virtual HRESULT STDMETHODCALLTYPE Item(UINT index, IMMDevice** device) = 0;
};

struct IMMDevice : IUnknown {
    // The interface asked for in iid decides what the untyped object pointer really is. The
    // compiler cannot check that the two agree, so a mismatch shows only when a call goes through
    // the wrong table.
    virtual HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD clsCtx,
                                               PROPVARIANT* activationParams, void** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD access, IPropertyStore** store) = 0;
    // The string is allocated for the caller, who frees it with CoTaskMemFree.
    virtual HRESULT STDMETHODCALLTYPE GetId(LPWSTR* id) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetState(DWORD* state) = 0;
};

struct IMMDeviceEnumerator : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow flow, DWORD stateMask,
                                                         IMMDeviceCollection** devices) = 0;
    // Takes eRender or eCapture; eAll has no single default. Each role may have a different
    // endpoint as its default.
    virtual HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role,
                                                              IMMDevice** endpoint) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR id, IMMDevice** device) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    RegisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    UnregisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
};

// A record of variable length: afChannelVolumes is declared with one element but holds nChannels
// of them. The declared size is 16 + 4 + 4 + 4 + 4 = 32 bytes, so a stereo record takes 36.
// Copying the struct by assignment keeps the first channel only.
struct AUDIO_VOLUME_NOTIFICATION_DATA {
    // The context passed to the call that made the change, by which a client tells its own changes
    // from those of others.
    GUID guidEventContext;
    BOOL bMuted;
    float fMasterVolume;
    UINT nChannels;
    float afChannelVolumes[1];
};
using PAUDIO_VOLUME_NOTIFICATION_DATA = AUDIO_VOLUME_NOTIFICATION_DATA*;

struct IAudioEndpointVolumeCallback : IUnknown {
    // The record belongs to the caller and is good only during the call; a receiver that passes
    // the news to another thread copies what it needs first.
    virtual HRESULT STDMETHODCALLTYPE OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA notify) = 0;
};

// Levels come in two scales: decibels within GetVolumeRange, and the Scalar methods' 0.0 to 1.0.
// The scalar follows a tapered curve, so the two must not be converted into each other by straight
// proportion.
struct IAudioEndpointVolume : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE
    RegisterControlChangeNotify(IAudioEndpointVolumeCallback* notify) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* notify) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetChannelCount(UINT* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMasterVolumeLevel(float levelDB, LPCGUID context) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMasterVolumeLevelScalar(float level, LPCGUID context) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMasterVolumeLevel(float* levelDB) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMasterVolumeLevelScalar(float* level) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetChannelVolumeLevel(UINT channel, float levelDB,
                                                            LPCGUID context) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetChannelVolumeLevelScalar(UINT channel, float level,
                                                                  LPCGUID context) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetChannelVolumeLevel(UINT channel, float* levelDB) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetChannelVolumeLevelScalar(UINT channel, float* level) = 0;
    // Succeeds with S_FALSE if the mute state was already the one asked for, so callers test with
    // SUCCEEDED rather than against S_OK.
    virtual HRESULT STDMETHODCALLTYPE SetMute(BOOL mute, LPCGUID context) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMute(BOOL* mute) = 0;
    // Steps count from 0, so the highest one is stepCount - 1.
    virtual HRESULT STDMETHODCALLTYPE GetVolumeStepInfo(UINT* step, UINT* stepCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE VolumeStepUp(LPCGUID context) = 0;
    virtual HRESULT STDMETHODCALLTYPE VolumeStepDown(LPCGUID context) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD* hardwareSupportMask) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVolumeRange(float* minDB, float* maxDB,
                                                     float* incrementDB) = 0;
};

// The same table as the mingw-w64 branch above declares; the two have to stay alike.
struct IAudioMeterInformation : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetPeakValue(float* peak) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMeteringChannelCount(UINT* count) = 0;
    // The caller supplies the array, with room for count floats, and count is the number
    // GetMeteringChannelCount reports.
    virtual HRESULT STDMETHODCALLTYPE GetChannelsPeakValues(UINT32 count, float* peaks) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD* hardwareSupportMask) = 0;
};

enum AUDCLNT_SHAREMODE { AUDCLNT_SHAREMODE_SHARED = 0, AUDCLNT_SHAREMODE_EXCLUSIVE = 1 };

struct IAudioClient : IUnknown {
    // Has to succeed before the buffer, padding, start and service methods can be used; the format
    // and period queries work without it. Times are in units of 100 nanoseconds: 10 ms is 100000.
    virtual HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE shareMode, DWORD streamFlags,
                                                 REFERENCE_TIME bufferDuration,
                                                 REFERENCE_TIME periodicity,
                                                 const WAVEFORMATEX* format,
                                                 LPCGUID sessionGuid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* frames) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME* latency) = 0;
    // For a shared playback stream, the room left to write is the buffer size less this: 960 - 480
    // leaves 480 frames.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* frames) = 0;
    // In shared mode S_FALSE means that the format is not supported but a near one was put in
    // closestMatch, which the caller frees with CoTaskMemFree. A SUCCEEDED test alone would take
    // that for a yes.
    virtual HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE shareMode,
                                                        const WAVEFORMATEX* format,
                                                        WAVEFORMATEX** closestMatch) = 0;
    // The format may be longer than WAVEFORMATEX, by its cbSize bytes, so a plain struct copy can
    // cut it short. The caller frees it with CoTaskMemFree.
    virtual HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** deviceFormat) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME* defaultPeriod,
                                                      REFERENCE_TIME* minimumPeriod) = 0;
    virtual HRESULT STDMETHODCALLTYPE Start() = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE eventHandle) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetService(REFIID riid, void** service) = 0;
};

// Inactive is zero, so a zeroed variable reads as a real state and not as "unknown".
enum AudioSessionState {
    AudioSessionStateInactive = 0,
    AudioSessionStateActive = 1,
    AudioSessionStateExpired = 2
};

enum AudioSessionDisconnectReason {
    DisconnectReasonDeviceRemoval = 0,
    DisconnectReasonServerShutdown = 1,
    DisconnectReasonFormatChanged = 2,
    DisconnectReasonSessionLogoff = 3,
    DisconnectReasonSessionDisconnected = 4,
    DisconnectReasonExclusiveModeOverride = 5
};

// All methods are pure, so a receiver has to implement these seven and IUnknown's three, even for
// events it ignores.
struct IAudioSessionEvents : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE OnDisplayNameChanged(LPCWSTR newDisplayName,
                                                           LPCGUID eventContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnIconPathChanged(LPCWSTR newIconPath,
                                                        LPCGUID eventContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnSimpleVolumeChanged(float newVolume, BOOL newMute,
                                                            LPCGUID eventContext) = 0;
    // The array parameter is really a pointer, with channelCount as its only bound. changedChannel
    // may be (DWORD)-1, when more than one channel may have changed, so it is checked before it is
    // used as an index.
    virtual HRESULT STDMETHODCALLTYPE OnChannelVolumeChanged(DWORD channelCount,
                                                             float newChannelVolumeArray[],
                                                             DWORD changedChannel,
                                                             LPCGUID eventContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnGroupingParamChanged(LPCGUID newGroupingParam,
                                                             LPCGUID eventContext) = 0;
    // Carries no event context, unlike the volume and name events, so a client cannot tell from it
    // who caused the change.
    virtual HRESULT STDMETHODCALLTYPE OnStateChanged(AudioSessionState newState) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    OnSessionDisconnected(AudioSessionDisconnectReason disconnectReason) = 0;
};

struct IAudioSessionControl : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetState(AudioSessionState* state) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDisplayName(LPWSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDisplayName(LPCWSTR value, LPCGUID eventContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIconPath(LPWSTR* path) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetIconPath(LPCWSTR value, LPCGUID eventContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGroupingParam(GUID* groupingParam) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetGroupingParam(LPCGUID groupingParam,
                                                       LPCGUID eventContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    RegisterAudioSessionNotification(IAudioSessionEvents* notifications) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    UnregisterAudioSessionNotification(IAudioSessionEvents* notifications) = 0;
};

// Acts on one session's volume, whereas the methods of the same names in IAudioEndpointVolume act
// on the whole device.
struct ISimpleAudioVolume : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetMasterVolume(float level, LPCGUID eventContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMasterVolume(float* level) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMute(BOOL mute, LPCGUID eventContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMute(BOOL* mute) = 0;
};

struct IAudioSessionManager : IUnknown {
    // A null session identifier stands for the default session.
    virtual HRESULT STDMETHODCALLTYPE GetAudioSessionControl(LPCGUID audioSessionGuid,
                                                             DWORD streamFlags,
                                                             IAudioSessionControl** control) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSimpleAudioVolume(LPCGUID audioSessionGuid,
                                                           DWORD streamFlags,
                                                           ISimpleAudioVolume** volume) = 0;
};

// Declared without values; one definition has to be linked into each module that uses them.
// Identifiers are compared by content, as DllGetClassObject's path does with IsEqualCLSID, so
// separate copies in program and library still match.
extern const CLSID CLSID_MMDeviceEnumerator;
extern const IID IID_IMMDeviceEnumerator;
extern const IID IID_IMMDeviceCollection;
extern const IID IID_IMMDevice;
extern const IID IID_IAudioClient;
extern const IID IID_IAudioEndpointVolume;
extern const IID IID_IAudioEndpointVolumeCallback;
extern const IID IID_IAudioMeterInformation;
extern const IID IID_IAudioSessionManager;
extern const IID IID_IAudioSessionControl;
extern const IID IID_IAudioSessionEvents;
extern const IID IID_ISimpleAudioVolume;
#endif

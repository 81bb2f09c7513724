// The state behind every object of the simulated audio service: devices, their default
// sessions, registered callbacks, the call ledger and the live objects. Shared by the service
// and by every object it hands out, so an object that outlives the service stays safe to call.
#pragma once

#include "AudioResults.h"
#include "ComRef.h"
#include "LiveObjects.h"
#include "MMDevApi.h"
#include "Notifier.h"
#include "Registrations.h"
#include "SimCalls.h"
#include "SimDevice.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace simaudio {

using comserver::ComRef;
using comserver::LiveObjects;

using comserver::kDeviceInvalidated;
using comserver::kElementNotFound;
using comserver::kServiceNotRunning;
using comserver::kUnsupportedFormat;

class ServiceCore {
public:
    ServiceCore() = default;
    ServiceCore(const ServiceCore&) = delete;
    ServiceCore& operator=(const ServiceCore&) = delete;

    // ---- Bookkeeping ---------------------------------------------------------------------------
    // Every counted call goes through here first: noted, then answered with its fault, or with
    // kServiceNotRunning once the service is down.
    HRESULT Enter(Call call, std::optional<std::uint32_t> device, std::uint32_t argument = 0);
    // For the calls that are not counted: S_OK, or kServiceNotRunning once the service is down.
    HRESULT Available() const { return running_.load() ? S_OK : kServiceNotRunning; }
    CallLedger& Calls() { return calls_; }
    const CallLedger& Calls() const { return calls_; }
    LiveObjects& Objects() { return *objects_; }
    const LiveObjects& Objects() const { return *objects_; }
    const std::shared_ptr<LiveObjects>& SharedObjects() const { return objects_; }
    // Waits until every report of a change made before has been delivered.
    void Flush() { notifier_.Flush(); }
    // Delivers what is queued, then refuses calls and releases every registered callback.
    void Shutdown();

    // ---- Devices (numbers in the order they were added; devices are never removed) -------------
    std::uint32_t AddDevice(DeviceDescription described);
    std::size_t DeviceCount() const;
    std::vector<std::uint32_t> DevicesInState(DWORD stateMask) const;
    std::optional<std::uint32_t> FindDevice(std::u16string_view id) const;
    // The chosen default while it is active, else the first active device.
    std::optional<std::uint32_t> DefaultDevice() const;
    void SetDefaultDevice(std::optional<std::uint32_t> device);
    void SetDeviceState(std::uint32_t device, DWORD state);

    DeviceDescription Device(std::uint32_t device) const;
    std::vector<float> ChannelVolumes(std::uint32_t device) const;
    SessionValues Session(std::uint32_t device) const;

    // ---- Changes: the new value holds at once; the report follows on the notification thread.
    void SetMasterVolume(std::uint32_t device, float volume, const GUID& context);
    // False, and nothing reported, when the device already had that state.
    bool SetMute(std::uint32_t device, bool mute, const GUID& context);
    void SetChannelVolume(std::uint32_t device, UINT channel, float volume, const GUID& context);
    // Changes what is given, in one step, and reports the session's volume and mute together.
    void SetSessionVolume(std::uint32_t device, std::optional<float> volume,
                          std::optional<bool> mute, const GUID& context);
    // False, and nothing reported, when the session already was in that state.
    bool SetSessionState(std::uint32_t device, AudioSessionState state);
    void SetSessionDisplayName(std::uint32_t device, std::u16string name, const GUID& context);
    void SetSessionIconPath(std::uint32_t device, std::u16string path, const GUID& context);
    void SetSessionGroupingParam(std::uint32_t device, const GUID& param, const GUID& context);

    // ---- Registered callbacks: each registration holds one reference -----------------------
    HRESULT RegisterEndpoint(std::uint32_t device, IAudioEndpointVolumeCallback* callback);
    HRESULT UnregisterEndpoint(std::uint32_t device, IAudioEndpointVolumeCallback* callback);
    HRESULT RegisterSession(std::uint32_t device, IAudioSessionEvents* callback);
    HRESULT UnregisterSession(std::uint32_t device, IAudioSessionEvents* callback);
    std::size_t EndpointRegistrations(std::uint32_t device) const;
    std::size_t SessionRegistrations(std::uint32_t device) const;
    std::size_t TotalRegistrations() const;

private:
    struct DeviceState {
        DeviceDescription described;
        std::vector<float> channelVolumes;
        comserver::Registrations<IAudioEndpointVolumeCallback> endpointCallbacks;
        SessionValues session;
        comserver::Registrations<IAudioSessionEvents> sessionCallbacks;
    };
    struct EndpointReport {
        GUID context;
        bool muted;
        float masterVolume;
        std::vector<float> channelVolumes;
    };

    DeviceState& At(std::uint32_t device);
    const DeviceState& At(std::uint32_t device) const;
    // The Report* functions run with mutex_ held, so reports queue in the order of the changes.
    void ReportEndpoint(std::uint32_t device, const GUID& context);
    template <class Deliver> void ReportSession(std::uint32_t device, Deliver deliver);
    void DeliverEndpoint(std::uint32_t device, const EndpointReport& report);

    CallLedger calls_;
    const std::shared_ptr<LiveObjects> objects_ = std::make_shared<LiveObjects>();
    std::atomic<bool> running_{true};
    mutable std::mutex mutex_;
    std::deque<DeviceState> devices_;
    std::optional<std::uint32_t> chosenDefault_;
    comserver::Notifier
        notifier_; // last: stops, delivering what is queued, before the state above goes
};

} // namespace simaudio

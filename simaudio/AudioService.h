// The simulated audio service: scripted render endpoints behind the endpoint audio interfaces,
// registered with COM as the class of CLSID_MMDeviceEnumerator, with "another program" changing
// volumes, reports on a notification thread of its own, injected faults, a journal of the calls
// made, and an account of every object and callback still held.
//
// Faults: Fail(call, result, device) makes that call answer `result`. An error code hands out
// nothing: pointer out-parameters are null (a property value VT_EMPTY), nothing is registered,
// unregistered, allocated or changed. A success code other than S_OK (S_FALSE, which the system
// must treat as failure) is still a success to COM: the call does its work and fills its
// out-parameters, so whatever it handed out must be released all the same.
//
// Registrations: any IAudioEndpointVolume of a device registers into that device's one list;
// each registration holds a reference to the callback until it is unregistered or the service
// goes. Registering a callback twice makes two registrations. Unregistering one that is not
// registered fails with kElementNotFound (HRESULT_FROM_WIN32(ERROR_NOT_FOUND)). Callbacks are
// called on the notification thread, outside every lock of the service, so they may unregister
// themselves or others. Master and session volumes are reported on every change, mute and
// session state only when they change.
#pragma once

#include "ClassRegistration.h"
#include "EndpointObjects.h"
#include "MMDevApi.h"
#include "SimCalls.h"
#include "SimCore.h"
#include "SimDevice.h"
#include "SimFormat.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace simaudio {

class AudioService {
public:
    AudioService();
    AudioService(const AudioService&) = delete;
    AudioService& operator=(const AudioService&) = delete;
    // Revokes the class object, delivers what is queued, stops the notification thread and
    // releases every registered callback. Objects still held keep working but answer every call
    // with kServiceNotRunning.
    ~AudioService();

    // ---- Devices -------------------------------------------------------------------------------
    // Numbered from 0 in the order added; enumerated in that order among those in the state
    // asked for. Throws std::invalid_argument for a master volume outside 0.0 to 1.0.
    std::uint32_t AddDevice(DeviceDescription described);
    std::size_t DeviceCount() const;
    // Collections already handed out keep the devices they were made with.
    void SetDeviceState(std::uint32_t device, DWORD state);
    // The default render endpoint (for every role): the chosen device while it is active, else
    // the first active one; without one, GetDefaultAudioEndpoint fails with kElementNotFound.
    void SetDefaultDevice(std::optional<std::uint32_t> device);
    std::optional<std::uint32_t> DefaultDevice() const;

    // ---- COM registration ----------------------------------------------------------------------
    // Registers the class object through CoRegisterClassObject (CLSCTX_INPROC_SERVER,
    // REGCLS_MULTIPLEUSE) on the calling thread, which must have entered COM; S_FALSE when it is
    // registered already. One service at a time per process. Revoking, the destructor's
    // included, belongs on the same thread, as COM requires.
    HRESULT Register() { return registration_.Register(); }
    void Revoke() { registration_.Revoke(); }
    bool Registered() const { return registration_.Registered(); }

    // ---- Another program at work: callable from any thread ------------------------------------
    // Unknown devices throw std::out_of_range, volumes outside 0.0 to 1.0 std::invalid_argument;
    // the session calls throw std::logic_error when there is no default device.
    void SetMasterVolume(std::uint32_t device, float volume, const GUID& context = GUID_NULL);
    void SetMute(std::uint32_t device, bool mute, const GUID& context = GUID_NULL);
    // The default session of the default device.
    void SetSessionVolume(float volume, bool mute, const GUID& context = GUID_NULL);
    void SetSessionState(AudioSessionState state);
    // Waits until every report of a change made before has been delivered. Not from a callback.
    void Flush();

    float MasterVolume(std::uint32_t device) const;
    bool Mute(std::uint32_t device) const;
    SessionValues Session() const;

    // ---- Faults and the journal of calls -------------------------------------------------------
    // Without a device the fault applies to every device and to calls that concern none; S_OK
    // for one device exempts it from such a fault.
    void Fail(Call call, HRESULT result, std::optional<std::uint32_t> device = std::nullopt);
    // The same, once `passing` more such calls have succeeded: the first components made on
    // the service get through, a later one fails.
    void FailAfter(Call call, HRESULT result, std::size_t passing,
                   std::optional<std::uint32_t> device = std::nullopt);
    void ClearFaults();
    // Runs `action` once, on the calling thread, when that call is next made on that device:
    // after it is noted and before it is answered, outside every lock of the service. For a test
    // that acts at a given point of the system's work; the action must not throw.
    void When(Call call, std::uint32_t device, std::function<void()> action);
    // Without a device: on every device and on none.
    std::size_t CallCount(Call call, std::optional<std::uint32_t> device = std::nullopt) const;
    std::vector<CallRecord> Journal() const;
    void ClearCalls();

    // ---- What is still held --------------------------------------------------------------------
    // Objects handed out and not yet released (the class object is not one of them).
    std::size_t LiveObjects() const;
    std::vector<std::string> LiveObjectNames() const;
    std::size_t EndpointRegistrations(std::uint32_t device) const;
    // On the default session of the default device, or of the device given.
    std::size_t SessionRegistrations() const;
    std::size_t SessionRegistrations(std::uint32_t device) const;
    std::size_t TotalRegistrations() const;

private:
    std::uint32_t DefaultDeviceOrThrow() const;

    const std::shared_ptr<ServiceCore> core_;
    comserver::ClassRegistration registration_;
};

// A small set of simulated devices, for the benchmarks:
// 0 "Speakers (Simulated Audio)": stereo, 48 kHz, 32-bit float extensible, volume 0.75;
// 1 "Surround Output (Simulated Audio)": six channels, 44.1 kHz, 32-bit float, volume 0.5;
// 2 "Headphones (Simulated Audio)": stereo, 44.1 kHz, 16-bit PCM, volume 0.3, muted.
void AddDefaultDevices(AudioService& service);

} // namespace simaudio

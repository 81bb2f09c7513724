/*
 * Drives the simulated service from the test's side by passing each call on to the ServiceCore,
 * which the COM class factory is given too, so what is scripted here shows in the interfaces
 * clients obtain. Making the service does not register it: Register comes before a client can
 * create the enumerator through COM. Reports arrive on another thread, so a test makes its change,
 * calls Flush and only then checks what the callbacks received.
 */
#include "AudioService.h"

#include <stdexcept>

namespace simaudio {

// The factory takes core_, which therefore has to be declared ahead of registration_ in the class.
AudioService::AudioService()
    : core_(std::make_shared<ServiceCore>()),
      registration_(CLSID_MMDeviceEnumerator, MakeEnumeratorFactory(core_))
{
}

AudioService::~AudioService()
{
    // Revoked first, so that COM hands out no new enumerators from a core that is shutting down.
    // The members go only after this body, too late for that order.
    Revoke();
    core_->Shutdown();
}

// ---- Devices ----------------------------------------------------------------------------------

std::uint32_t AudioService::AddDevice(DeviceDescription described)
{
    // The number returned is what the other calls take as `device`: the first device is 0, the
    // second 1.
    return core_->AddDevice(std::move(described));
}

std::size_t AudioService::DeviceCount() const
{
    return core_->DeviceCount();
}

void AudioService::SetDeviceState(std::uint32_t device, DWORD state)
{
    core_->SetDeviceState(device, state);
}

void AudioService::SetDefaultDevice(std::optional<std::uint32_t> device)
{
    core_->SetDefaultDevice(device);
}

std::optional<std::uint32_t> AudioService::DefaultDevice() const
{
    return core_->DefaultDevice();
}

std::uint32_t AudioService::DefaultDeviceOrThrow() const
{
    // Read once per call, so the number checked is the number used. A call made after the default
    // has changed goes to the new device.
    const std::optional<std::uint32_t> device = core_->DefaultDevice();
    if (!device)
        throw std::logic_error("the simulated service has no default render endpoint");
    return *device;
}

// ---- Another program at work ------------------------------------------------------------------

void AudioService::SetMasterVolume(std::uint32_t device, float volume, const GUID& context)
{
    core_->SetMasterVolume(device, volume, context);
}

void AudioService::SetMute(std::uint32_t device, bool mute, const GUID& context)
{
    core_->SetMute(device, mute, context);
}

void AudioService::SetSessionVolume(float volume, bool mute, const GUID& context)
{
    core_->SetSessionVolume(DefaultDeviceOrThrow(), volume, mute, context);
}

void AudioService::SetSessionState(AudioSessionState state)
{
    core_->SetSessionState(DefaultDeviceOrThrow(), state);
}

void AudioService::Flush()
{
    // A callback runs on the notification thread, which would here be waiting for its own work to
    // finish.
    core_->Flush();
}

float AudioService::MasterVolume(std::uint32_t device) const
{
    return core_->Device(device).masterVolume;
}

bool AudioService::Mute(std::uint32_t device) const
{
    return core_->Device(device).mute;
}

SessionValues AudioService::Session() const
{
    return core_->Session(DefaultDeviceOrThrow());
}

// ---- Faults and the journal of calls ----------------------------------------------------------

void AudioService::Fail(Call call, HRESULT result, std::optional<std::uint32_t> device)
{
    // A fault for every device combined with S_OK for device 1 fails the call everywhere but on
    // device 1.
    core_->Calls().Fail(call, result, device);
}

void AudioService::FailAfter(Call call, HRESULT result, std::size_t passing,
                             std::optional<std::uint32_t> device)
{
    // With `passing` 2, the first two such calls succeed and the third answers `result`.
    core_->Calls().FailAfter(call, result, passing, device);
}

void AudioService::ClearFaults()
{
    core_->Calls().ClearFaults();
}

void AudioService::When(Call call, std::uint32_t device, std::function<void()> action)
{
    // The action may call the service itself, for instance to change a volume in the middle of a
    // client's call, because no lock is held while it runs.
    core_->Calls().When(call, device, std::move(action));
}

std::size_t AudioService::CallCount(Call call, std::optional<std::uint32_t> device) const
{
    return core_->Calls().Count(call, device);
}

std::vector<CallRecord> AudioService::Journal() const
{
    return core_->Calls().Journal();
}

void AudioService::ClearCalls()
{
    core_->Calls().Clear();
}

// ---- What is still held -----------------------------------------------------------------------

std::size_t AudioService::LiveObjects() const
{
    return core_->Objects().Count();
}

std::vector<std::string> AudioService::LiveObjectNames() const
{
    // Tells which objects are left when LiveObjects is not the count a test expects.
    return core_->Objects().Names();
}

std::size_t AudioService::EndpointRegistrations(std::uint32_t device) const
{
    return core_->EndpointRegistrations(device);
}

std::size_t AudioService::SessionRegistrations() const
{
    // Throws std::logic_error without a default device; the overload below names its device and
    // does not depend on one.
    return core_->SessionRegistrations(DefaultDeviceOrThrow());
}

std::size_t AudioService::SessionRegistrations(std::uint32_t device) const
{
    return core_->SessionRegistrations(device);
}

std::size_t AudioService::TotalRegistrations() const
{
    return core_->TotalRegistrations();
}

} // namespace simaudio

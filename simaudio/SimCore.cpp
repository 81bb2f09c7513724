/*
 * Holds the simulated devices and sessions, and turns each change into a report for the registered
 * callbacks. A setter updates the state and queues its report while holding mutex_; the notifier
 * later runs the delivery, which takes mutex_ only to copy the callback list and then calls out
 * unlocked. Setters may therefore be called from inside a callback. Calls to be counted pass
 * through Enter, which relies on the ledger's own lock and not on mutex_. Shutdown refuses further
 * calls, stops the notifier and then drops the registrations.
 */
#include "SimCore.h"

#include "VolumeNotification.h"
#include "WideText.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

namespace simaudio {

using comserver::ToWide;

namespace {

void CheckScalar(float volume)
{
    // Written as a negated range test so that NaN is rejected too: each comparison with NaN is
    // false, whereas testing for below 0 or above 1 would let it through.
    if (!(volume >= 0.0f && volume <= 1.0f))
        throw std::invalid_argument("volume scalar outside 0.0 to 1.0");
}

} // namespace

// ---- Bookkeeping --------------------------------------------------------------------------------

HRESULT ServiceCore::Enter(Call call, std::optional<std::uint32_t> device, std::uint32_t argument)
{
    // The fault is settled before the action runs, so a fault that the action plants first affects
    // a later call. The running flag is read after the action, so an action that shuts the service
    // down makes this same call answer kServiceNotRunning.
    const HRESULT fault = calls_.Record(call, device, argument);
    // Outside every lock: the action may change the service as another program would.
    if (const std::function<void()> action = calls_.TakeAction(call, device))
        action();
    return running_.load() ? fault : kServiceNotRunning;
}

void ServiceCore::Shutdown()
{
    running_.store(false);
    // Must come before mutex_ is taken: queued deliveries lock it themselves, so waiting for them
    // with it held would deadlock.
    notifier_.Stop();
    // Declared outside the locked block so that the references are released after the mutex is
    // free. A final Release can run a callback's destructor, and that code may call back into this
    // class, whose mutex is not recursive.
    std::vector<ComRef<IAudioEndpointVolumeCallback>> endpointCallbacks;
    std::vector<ComRef<IAudioSessionEvents>> sessionCallbacks;
    {
        std::lock_guard lock(mutex_);
        for (DeviceState& state : devices_) {
            std::move(state.endpointCallbacks.begin(), state.endpointCallbacks.end(),
                      std::back_inserter(endpointCallbacks));
            state.endpointCallbacks.clear();
            std::move(state.sessionCallbacks.begin(), state.sessionCallbacks.end(),
                      std::back_inserter(sessionCallbacks));
            state.sessionCallbacks.clear();
        }
    }
}

// ---- Reports ----------------------------------------------------------------------------------

void ServiceCore::ReportEndpoint(std::uint32_t device, const GUID& context)
{
    const DeviceState& state = At(device);
    // Copies the values as they are now. Setting the volume to 0.3 and then to 0.7 queues two
    // reports, and the first still says 0.3 even if it is delivered after the second change.
    EndpointReport report{context, state.described.mute, state.described.masterVolume,
                          state.channelVolumes};
    notifier_.Post([this, device, report = std::move(report)] { DeliverEndpoint(device, report); });
}

void ServiceCore::DeliverEndpoint(std::uint32_t device, const EndpointReport& report)
{
    // One block serves all the callbacks of this delivery and must outlive the loop below, since
    // they receive only a pointer to it.
    const comserver::VolumeNotification block = comserver::MakeVolumeNotification(
        report.context, report.muted, report.masterVolume, report.channelVolumes);
    std::vector<ComRef<IAudioEndpointVolumeCallback>> callbacks;
    {
        std::lock_guard lock(mutex_);
        // The list is read at delivery and not at the time of the change, so a callback registered
        // in between still hears of it. The copied references keep each object alive if it is
        // unregistered while the loop runs.
        callbacks = comserver::Retained(At(device).endpointCallbacks);
    }
    for (const auto& callback : callbacks)
        callback->OnNotify(block.get());
}

template <class Deliver> void ServiceCore::ReportSession(std::uint32_t device, Deliver deliver)
{
    // Deliver is stored in the queued task and runs after the setter has returned, so it must own
    // what it uses and capture nothing by reference. As with endpoint reports, the callbacks are
    // copied under the lock and called without it.
    notifier_.Post([this, device, deliver = std::move(deliver)] {
        std::vector<ComRef<IAudioSessionEvents>> callbacks;
        {
            std::lock_guard lock(mutex_);
            callbacks = comserver::Retained(At(device).sessionCallbacks);
        }
        for (const auto& callback : callbacks)
            deliver(*callback.Get());
    });
}

// ---- Devices ----------------------------------------------------------------------------------

ServiceCore::DeviceState& ServiceCore::At(std::uint32_t device)
{
    // The caller must hold mutex_, since the reference returned points into shared state. An
    // unknown number throws instead of giving an HRESULT.
    if (device >= devices_.size())
        throw std::out_of_range("no simulated device " + std::to_string(device));
    return devices_[device];
}

const ServiceCore::DeviceState& ServiceCore::At(std::uint32_t device) const
{
    if (device >= devices_.size())
        throw std::out_of_range("no simulated device " + std::to_string(device));
    return devices_[device];
}

std::uint32_t ServiceCore::AddDevice(DeviceDescription described)
{
    CheckScalar(described.masterVolume);
    std::lock_guard lock(mutex_);
    // The number is the index in devices_. Taking it under the same lock as the insertion keeps
    // two concurrent additions from getting the same one.
    const auto number = static_cast<std::uint32_t>(devices_.size());
    if (described.id.empty()) {
        // The third device added without an id gets number 2 and so
        // "{0.0.0.00000000}.{simaudio-2}". The text is plain ASCII, so widening it character by
        // character is enough.
        const std::string id = "{0.0.0.00000000}.{simaudio-" + std::to_string(number) + "}";
        described.id.assign(id.begin(), id.end());
    }
    DeviceState& state = devices_.emplace_back();
    // Reads the channel count before described is moved from on the next line. Each channel starts
    // at full volume.
    state.channelVolumes.assign(described.format.Channels(), 1.0f);
    state.described = std::move(described);
    return number;
}

std::size_t ServiceCore::DeviceCount() const
{
    std::lock_guard lock(mutex_);
    return devices_.size();
}

std::vector<std::uint32_t> ServiceCore::DevicesInState(DWORD stateMask) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t number = 0; number < devices_.size(); ++number) {
        // States are bit flags, so one mask can select several: active (1) with unplugged (8)
        // gives 9, which skips a disabled device (2). A mask of 0 selects none.
        if (devices_[number].described.state & stateMask)
            numbers.push_back(number);
    }
    return numbers;
}

std::optional<std::uint32_t> ServiceCore::FindDevice(std::u16string_view id) const
{
    std::lock_guard lock(mutex_);
    for (std::uint32_t number = 0; number < devices_.size(); ++number) {
        if (devices_[number].described.id == id)
            return number;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> ServiceCore::DefaultDevice() const
{
    std::lock_guard lock(mutex_);
    auto active = [this](std::uint32_t number) {
        return devices_[number].described.state == DEVICE_STATE_ACTIVE;
    };
    // An inactive choice is passed over but not forgotten, so it becomes the default again once
    // its device is active.
    if (chosenDefault_ && active(*chosenDefault_))
        return chosenDefault_;
    for (std::uint32_t number = 0; number < devices_.size(); ++number) {
        if (active(number))
            return number;
    }
    return std::nullopt;
}

void ServiceCore::SetDefaultDevice(std::optional<std::uint32_t> device)
{
    std::lock_guard lock(mutex_);
    // Called only for its range check, which throws before the old choice is overwritten. An empty
    // value removes the choice.
    if (device)
        At(*device);
    chosenDefault_ = device;
}

void ServiceCore::SetDeviceState(std::uint32_t device, DWORD state)
{
    std::lock_guard lock(mutex_);
    At(device).described.state = state;
}

// Returns a copy, as do the two getters below, so the caller can read it without the lock while
// other threads go on changing the device.
DeviceDescription ServiceCore::Device(std::uint32_t device) const
{
    std::lock_guard lock(mutex_);
    return At(device).described;
}

std::vector<float> ServiceCore::ChannelVolumes(std::uint32_t device) const
{
    std::lock_guard lock(mutex_);
    return At(device).channelVolumes;
}

SessionValues ServiceCore::Session(std::uint32_t device) const
{
    std::lock_guard lock(mutex_);
    return At(device).session;
}

// ---- Changes ----------------------------------------------------------------------------------

void ServiceCore::SetMasterVolume(std::uint32_t device, float volume, const GUID& context)
{
    CheckScalar(volume);
    std::lock_guard lock(mutex_);
    At(device).described.masterVolume = volume;
    // Reports even when the volume is unchanged, unlike SetMute, which returns early in that case.
    ReportEndpoint(device, context);
}

bool ServiceCore::SetMute(std::uint32_t device, bool mute, const GUID& context)
{
    std::lock_guard lock(mutex_);
    DeviceDescription& described = At(device).described;
    if (described.mute == mute)
        return false;
    described.mute = mute;
    ReportEndpoint(device, context);
    return true;
}

void ServiceCore::SetChannelVolume(std::uint32_t device, UINT channel, float volume,
                                   const GUID& context)
{
    CheckScalar(volume);
    std::lock_guard lock(mutex_);
    // A channel beyond the device's count throws here, before anything is changed or reported.
    At(device).channelVolumes.at(channel) = volume;
    ReportEndpoint(device, context);
}

void ServiceCore::SetSessionVolume(std::uint32_t device, std::optional<float> volume,
                                   std::optional<bool> mute, const GUID& context)
{
    if (volume)
        CheckScalar(*volume);
    std::lock_guard lock(mutex_);
    SessionValues& session = At(device).session;
    // A value left out keeps its current setting: muting a session at 0.5 without giving a volume
    // reports 0.5 and TRUE. With both left out, the unchanged pair is still reported.
    session.volume = volume.value_or(session.volume);
    session.mute = mute.value_or(session.mute);
    // The context is captured by value because the callback gets its address, and the caller's
    // GUID may be gone by the time of delivery.
    ReportSession(device, [volume = session.volume, mute = session.mute,
                           context](IAudioSessionEvents& events) {
        events.OnSimpleVolumeChanged(volume, mute ? TRUE : FALSE, &context);
    });
}

bool ServiceCore::SetSessionState(std::uint32_t device, AudioSessionState state)
{
    std::lock_guard lock(mutex_);
    SessionValues& session = At(device).session;
    if (session.state == state)
        return false;
    session.state = state;
    ReportSession(device, [state](IAudioSessionEvents& events) { events.OnStateChanged(state); });
    return true;
}

void ServiceCore::SetSessionDisplayName(std::uint32_t device, std::u16string name,
                                        const GUID& context)
{
    std::lock_guard lock(mutex_);
    At(device).session.displayName = name;
    // The wide copy belongs to the queued task, so the pointer passed to the callback stays valid
    // for the length of that call, whatever happens to the stored name meanwhile.
    ReportSession(device, [name = ToWide(name), context](IAudioSessionEvents& events) {
        events.OnDisplayNameChanged(name.data(), &context);
    });
}

void ServiceCore::SetSessionIconPath(std::uint32_t device, std::u16string path, const GUID& context)
{
    std::lock_guard lock(mutex_);
    At(device).session.iconPath = path;
    ReportSession(device, [path = ToWide(path), context](IAudioSessionEvents& events) {
        events.OnIconPathChanged(path.data(), &context);
    });
}

void ServiceCore::SetSessionGroupingParam(std::uint32_t device, const GUID& param,
                                          const GUID& context)
{
    std::lock_guard lock(mutex_);
    At(device).session.groupingParam = param;
    ReportSession(device, [param, context](IAudioSessionEvents& events) {
        events.OnGroupingParamChanged(&param, &context);
    });
}

// ---- Registered callbacks ---------------------------------------------------------------------

HRESULT ServiceCore::RegisterEndpoint(std::uint32_t device, IAudioEndpointVolumeCallback* callback)
{
    if (!callback)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    comserver::AddRegistration(At(device).endpointCallbacks, callback);
    return S_OK;
}

HRESULT ServiceCore::UnregisterEndpoint(std::uint32_t device,
                                        IAudioEndpointVolumeCallback* callback)
{
    if (!callback)
        return E_POINTER;
    ComRef<IAudioEndpointVolumeCallback> taken; // released after the lock is left
    std::lock_guard lock(mutex_);
    // When nothing matches, taken stays empty and the caller gets kElementNotFound, as on a second
    // attempt to remove a single registration.
    taken = comserver::TakeRegistration(At(device).endpointCallbacks, callback);
    return taken ? S_OK : kElementNotFound;
}

HRESULT ServiceCore::RegisterSession(std::uint32_t device, IAudioSessionEvents* callback)
{
    if (!callback)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    comserver::AddRegistration(At(device).sessionCallbacks, callback);
    return S_OK;
}

HRESULT ServiceCore::UnregisterSession(std::uint32_t device, IAudioSessionEvents* callback)
{
    if (!callback)
        return E_POINTER;
    ComRef<IAudioSessionEvents> taken; // released after the lock is left
    std::lock_guard lock(mutex_);
    taken = comserver::TakeRegistration(At(device).sessionCallbacks, callback);
    return taken ? S_OK : kElementNotFound;
}

std::size_t ServiceCore::EndpointRegistrations(std::uint32_t device) const
{
    std::lock_guard lock(mutex_);
    return At(device).endpointCallbacks.size();
}

std::size_t ServiceCore::SessionRegistrations(std::uint32_t device) const
{
    std::lock_guard lock(mutex_);
    return At(device).sessionCallbacks.size();
}

std::size_t ServiceCore::TotalRegistrations() const
{
    // Held over the whole sum, so the total fits one moment even while other threads register or
    // unregister.
    std::lock_guard lock(mutex_);
    std::size_t total = 0;
    for (const DeviceState& state : devices_)
        total += state.endpointCallbacks.size() + state.sessionCallbacks.size();
    return total;
}

} // namespace simaudio

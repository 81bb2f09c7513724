/*
 * Runs one thread per device that follows an ALSA session until it is lost, then tries to open the
 * device again, and so on until told to stop. Each new set of lines goes through Publish, which
 * compares it with the set held, posts the differences and stores it. Once the thread has started,
 * the session belongs to it alone; other threads meet it only in the lines, state and windows
 * under mutex_. Both of the thread's waits also poll the stop signal.
 */
#include "DeviceMonitor.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include <sys/eventfd.h>
#include <unistd.h>

namespace alsamixer {

DeviceMonitor::StopSignal::StopSignal() : descriptor_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (descriptor_ < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

DeviceMonitor::StopSignal::~StopSignal()
{
    close(descriptor_);
}

void DeviceMonitor::StopSignal::Raise() const
{
    // The counter is not read back anywhere, so the descriptor stays readable and a stop raised
    // between two polls is still seen by the next.
    const eventfd_t one = 1;
    [[maybe_unused]] const auto written = write(descriptor_, &one, sizeof one);
}

// thread_ is the last member, so the mutex, the windows and the stop signal exist before Run can
// use them.
DeviceMonitor::DeviceMonitor(std::string device, MixerSession session,
                             std::chrono::milliseconds retryInterval)
    : device_(std::move(device)), retryInterval_(retryInterval),
      // Read before the thread starts, from the state the session loaded: a change made after
      // that is still an event of the session, so none falls between.
      lines_(ReadLines(session)), thread_(&DeviceMonitor::Run, this, std::move(session))
{
}

DeviceMonitor::~DeviceMonitor()
{
    stop_.Raise();
    // The thread uses the other members, so it must have ended before they are destroyed.
    thread_.join();
}

MMRESULT DeviceMonitor::Lines(LineReadings& lines) const
{
    std::lock_guard lock(mutex_);
    lines = lines_;
    return state_;
}

void DeviceMonitor::Subscribe(HMIXER handle, HWND window)
{
    std::lock_guard lock(mutex_);
    windows_[handle] = window;
}

void DeviceMonitor::Unsubscribe(HMIXER handle)
{
    std::lock_guard lock(mutex_);
    windows_.erase(handle);
}

void DeviceMonitor::Run(MixerSession session)
{
    while (FollowUntilLost(session)) {
        // Empty lines make Publish report each line that was there as changed; those that return
        // after reopening are reported again.
        Publish({}, MMSYSERR_NODRIVER);
        if (!Reopen(session))
            return;
        Publish(ReadLines(session), MMSYSERR_NOERROR);
    }
}

bool DeviceMonitor::FollowUntilLost(MixerSession& session)
{
    for (;;) {
        auto polled = session.PollDescriptors();
        // Added last, so that back() finds it and pop_back leaves HandleEvents only the session's
        // own descriptors.
        polled.push_back({stop_.Descriptor(), POLLIN, 0});
        if (poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return true;
        }
        if (polled.back().revents != 0)
            return false;
        polled.pop_back();
        if (session.HandleEvents(polled) < 0)
            return true;
        Publish(ReadLines(session), MMSYSERR_NOERROR);
    }
}

bool DeviceMonitor::Reopen(MixerSession& session)
{
    for (;;) {
        pollfd stop{stop_.Descriptor(), POLLIN, 0};
        // The wait is also the pause between attempts, so even the first one comes a full interval
        // after the loss.
        if (poll(&stop, 1, static_cast<int>(retryInterval_.count())) > 0)
            return false;
        session = MixerSession(device_);
        if (session.Error() == 0)
            return true;
    }
}

void DeviceMonitor::Publish(const LineReadings& now, MMRESULT state)
{
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < kLineKinds.size(); ++i) {
        const auto& before = lines_[i];
        const auto& after = now[i];
        const LineKind& line = kLineKinds[i];
        // A line that passes from "Master" to "Speaker" counts as changed even when the channel
        // count stays the same.
        if (before.has_value() != after.has_value() ||
            (after && (before->element != after->element || before->channels != after->channels)))
            PostLocked(MM_MIXM_LINE_CHANGE, line.lineId);
        if (!after)
            continue;
        // A control that went only makes its line change; one that came or moved is read again.
        auto changed = [&](DWORD controlType) {
            const ControlReading* was = before ? before->Control(controlType) : nullptr;
            const ControlReading* is = after->Control(controlType);
            // Compares steps and uniformity as well as values. Two channels moving at once still
            // give one message for the control.
            return is && (!was || *was != *is);
        };
        if (changed(MIXERCONTROL_CONTROLTYPE_MUTE))
            PostLocked(MM_MIXM_CONTROL_CHANGE, line.muteControlId);
        if (changed(MIXERCONTROL_CONTROLTYPE_VOLUME))
            PostLocked(MM_MIXM_CONTROL_CHANGE, line.volumeControlId);
    }
    lines_ = now;
    state_ = state;
}

// A window that is gone misses the message, as it would on the platform.
void DeviceMonitor::PostLocked(UINT message, DWORD id) const
{
    // The caller holds mutex_. Posting does not wait for the window's thread, which may itself be
    // waiting for that mutex in Lines.
    for (const auto& [handle, window] : windows_)
        PostMessageW(window, message, reinterpret_cast<WPARAM>(handle), static_cast<LPARAM>(id));
}

} // namespace alsamixer

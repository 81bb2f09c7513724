// Keeps one ALSA control device open and follows its events on a thread of its own: it holds the
// device's lines as of the latest event and posts the mixer's change messages to every window
// opened on the device, MM_MIXM_CONTROL_CHANGE (handle, control id) for each control whose value
// changed and MM_MIXM_LINE_CHANGE (handle, line id) where a line came, went or changed its
// channels. Both happen under one lock, so a reading made on a change message sees at least the
// change it reports.
#pragma once

#include "LineReading.h"
#include "MixerSession.h"

#include <windows.h>
#include <mmsystem.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace alsamixer {

class DeviceMonitor {
public:
    // Takes over `session`, opened on `device`. When the device is lost (its sound server went
    // away) its lines are gone and it is opened again every `retryInterval` until that works.
    // Throws std::system_error when no thread can be had.
    DeviceMonitor(std::string device, MixerSession session,
                  std::chrono::milliseconds retryInterval = std::chrono::seconds(1));
    // Stops the thread; nothing is posted once this returns.
    ~DeviceMonitor();
    DeviceMonitor(const DeviceMonitor&) = delete;
    DeviceMonitor& operator=(const DeviceMonitor&) = delete;

    // The lines as of the latest event; MMSYSERR_NODRIVER, and no lines, while the device is lost.
    MMRESULT Lines(LineReadings& lines) const;

    // From now on the device's changes are posted to `window` with `handle` as wParam.
    void Subscribe(HMIXER handle, HWND window);
    // Once this returns, nothing more is posted for `handle`.
    void Unsubscribe(HMIXER handle);

private:
    // An event counter the thread polls beside the device, to be told to stop.
    class StopSignal {
    public:
        StopSignal();
        ~StopSignal();
        StopSignal(const StopSignal&) = delete;
        StopSignal& operator=(const StopSignal&) = delete;
        int Descriptor() const { return descriptor_; }
        void Raise() const;

    private:
        int descriptor_;
    };

    void Run(MixerSession session);
    // Follows the session's events; true when the device was lost, false when told to stop.
    bool FollowUntilLost(MixerSession& session);
    // Opens the device again once it can be; false when told to stop first.
    bool Reopen(MixerSession& session);
    // Posts what changed from the lines held to `now`, which are held from then on.
    void Publish(const LineReadings& now, MMRESULT state);
    void PostLocked(UINT message, DWORD id) const;

    const std::string device_;
    const std::chrono::milliseconds retryInterval_;
    mutable std::mutex mutex_;
    LineReadings lines_;                // guarded by mutex_
    MMRESULT state_ = MMSYSERR_NOERROR; // guarded by mutex_
    std::map<HMIXER, HWND> windows_;    // guarded by mutex_
    StopSignal stop_;
    std::thread thread_;
};

} // namespace alsamixer

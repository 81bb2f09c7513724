// The multimedia mixer over ALSA's simple mixer. Mixer device i is the i-th ALSA control device;
// on each, the speakers line is the playback element "Master" (or "Speaker", or "PCM"), the
// headphones line the element "Headphone". A line's volume control maps the element's playback
// range linearly onto 0 to 65535, uniform when the element's channels are joined and per channel
// otherwise; its mute control is the playback switch, muted when off. A device is opened at its
// first use and then followed on a thread of its own, which keeps its lines current and posts
// the mixer's change messages to the windows of the mixers opened on it.
#pragma once

#include "DeviceMonitor.h"

#include <windows.h>
#include <mmsystem.h>
#include <standin.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace alsamixer {

// Answers the mixer calls while it lives: the constructor installs it as the stand-in's mixer
// driver and the destructor puts back the driver it replaced and lets every device go. Every
// member may be called from any thread.
class AlsaMixer final : public standin::MixerDriver {
public:
    // The system's control devices: ALSA's "default" device, then each sound card ("hw:N") in
    // ALSA's order, those that open when the mixer is first used.
    AlsaMixer();
    // The given control devices, as ALSA names them ("default", "hw:0", ...), whether they open
    // or not.
    explicit AlsaMixer(std::vector<std::string> devices);
    ~AlsaMixer() override;
    AlsaMixer(const AlsaMixer&) = delete;
    AlsaMixer& operator=(const AlsaMixer&) = delete;

    UINT GetNumDevs() override;
    MMRESULT Open(LPHMIXER mixer, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance,
                  DWORD flags) override;
    MMRESULT Close(HMIXER mixer) override;
    MMRESULT GetLineInfo(HMIXEROBJ mixer, LPMIXERLINEW line, DWORD flags) override;
    MMRESULT GetLineControls(HMIXEROBJ mixer, LPMIXERLINECONTROLSW controls, DWORD flags) override;
    MMRESULT GetControlDetails(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details,
                               DWORD flags) override;

private:
    struct Device {
        std::string name;
        std::unique_ptr<DeviceMonitor> monitor; // from the device's first use on
    };
    struct Target {
        UINT device;
        MMRESULT error;
    };

    static std::vector<Device> Unopened(std::vector<std::string> names);
    // The devices, found at the first call when they are the system's.
    std::vector<Device>& Devices();
    void FindSystemDevices();
    Target Resolve(UINT_PTR id, DWORD flags);
    // The device's monitor, the device opened first if need be; or why it cannot be had.
    MMRESULT MonitorOf(UINT device, DeviceMonitor*& monitor);
    // The line as the device has it, or the result code that says why there is none.
    MMRESULT ReadLineOf(UINT device, const LineKind& kind, std::optional<LineReading>& reading,
                        MMRESULT missing);

    const bool systemDevices_;
    std::once_flag found_;
    std::vector<Device> devices_; // fixed once found
    std::mutex mutex_;            // guards the monitors' creation, open_ and nextHandle_
    std::map<HMIXER, UINT> open_; // device of each open handle
    UINT_PTR nextHandle_ = 0xA150;
    standin::MixerDriver* const previous_;
};

} // namespace alsamixer

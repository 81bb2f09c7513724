// The simulated multimedia mixer: scripted mixer devices with destination lines and their
// controls, answering the stand-in's mixer calls the way the platform's mixer does, posting
// change messages to the windows of open mixer handles, failing on demand and keeping a journal
// of what it was asked.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <standin.h>

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace simaudio {

struct SimMixerControl {
    DWORD id = 0;
    DWORD type = MIXERCONTROL_CONTROLTYPE_VOLUME;
    DWORD flags = 0; // fdwControl, e.g. MIXERCONTROL_CONTROLF_UNIFORM
    DWORD minimum = 0;
    DWORD maximum = 65535;
    DWORD steps = 0;
    // One word when the control is uniform, else one per channel of its line (a single word is
    // taken for every channel); empty means all zero.
    std::vector<DWORD> values{};
    std::u16string name{};      // up to MIXER_LONG_NAME_CHARS - 1 code units
    std::u16string shortName{}; // up to MIXER_SHORT_NAME_CHARS - 1 code units
};

struct SimMixerLine {
    DWORD componentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    DWORD lineId = 0;
    std::u16string name{};      // up to MIXER_LONG_NAME_CHARS - 1 code units
    std::u16string shortName{}; // up to MIXER_SHORT_NAME_CHARS - 1 code units
    DWORD channels = 2;
    std::vector<SimMixerControl> controls{};
};

struct SimMixerDevice {
    std::u16string productName{}; // up to MAXPNAMELEN - 1 code units
    std::vector<SimMixerLine> lines{};
};

enum class MixerCall { GetNumDevs, Open, Close, GetLineInfo, GetLineControls, GetControlDetails };

// Device of a call whose mixer could not be told (an unknown handle, an unsupported object).
inline constexpr UINT kNoMixerDevice = static_cast<UINT>(-1);

// One call as the mixer received it; members that do not apply to the call are 0.
struct MixerCallRecord {
    MixerCall call = MixerCall::GetNumDevs;
    UINT device = kNoMixerDevice;
    DWORD flags = 0;
    DWORD componentType = 0; // GetLineInfo
    DWORD lineId = 0;        // GetLineControls
    DWORD controlType = 0;   // GetLineControls
    DWORD controlId = 0;     // GetControlDetails
    DWORD channels = 0;      // GetControlDetails: cChannels
    HMIXER handle = nullptr; // Open (on success), Close
};

// Answers the mixer calls while it lives: the constructor installs it as the stand-in's mixer
// driver and the destructor puts back the driver it replaced. Every member may be called from
// any thread.
class SimMixer final : public standin::MixerDriver {
public:
    SimMixer();
    ~SimMixer() override;
    SimMixer(const SimMixer&) = delete;
    SimMixer& operator=(const SimMixer&) = delete;

    // Adds a device after the existing ones and returns its identifier. Throws
    // std::invalid_argument for names too long for the platform's structures, or values that do
    // not fit the control's line.
    UINT AddDevice(SimMixerDevice device);

    // Another program sets a control: stores the values (as for SimMixerControl::values) and
    // posts MM_MIXM_CONTROL_CHANGE to the window of every handle open on the device. Throws
    // std::out_of_range for an unknown device or control.
    void SetControlValue(UINT device, DWORD controlId, std::vector<DWORD> values);
    std::vector<DWORD> ControlValue(UINT device, DWORD controlId) const;

    // Another program changed a line: posts MM_MIXM_LINE_CHANGE to the same windows.
    void SignalLineChange(UINT device, DWORD lineId);

    // From now on the call, addressed to the device, returns `code` before doing anything else;
    // 0 lets it work again.
    void Fail(MixerCall call, UINT device, MMRESULT code);

    std::vector<MixerCallRecord> Journal() const;
    std::size_t CallCount(MixerCall call) const;
    void ClearJournal();

    std::size_t OpenHandleCount() const;

    UINT GetNumDevs() override;
    MMRESULT Open(LPHMIXER mixer, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance,
                  DWORD flags) override;
    MMRESULT Close(HMIXER mixer) override;
    MMRESULT GetLineInfo(HMIXEROBJ mixer, LPMIXERLINEW line, DWORD flags) override;
    MMRESULT GetLineControls(HMIXEROBJ mixer, LPMIXERLINECONTROLSW controls, DWORD flags) override;
    MMRESULT GetControlDetails(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details,
                               DWORD flags) override;

private:
    struct OpenHandle {
        UINT device;
        HWND window; // nullptr: no change messages
    };
    struct Target {
        UINT device;
        MMRESULT error;
    };
    struct Notice {
        HWND window;
        HMIXER handle;
    };

    // The members named ...Locked expect mutex_ to be held.
    Target ResolveLocked(UINT_PTR id, DWORD flags) const;
    MMRESULT InjectedLocked(MixerCall call, UINT device) const;
    std::vector<Notice> NoticesLocked(UINT device) const;
    static void Post(UINT message, const std::vector<Notice>& notices, LPARAM lParam);

    mutable std::mutex mutex_;
    std::vector<SimMixerDevice> devices_;
    std::map<HMIXER, OpenHandle> handles_;
    UINT_PTR nextHandle_ = 0x4D00;
    std::map<std::pair<MixerCall, UINT>, MMRESULT> faults_;
    std::vector<MixerCallRecord> journal_;
    standin::MixerDriver* previous_;
};

} // namespace simaudio

/*
 * Plays the platform's mixer from scripted data: devices are checked and completed as they are
 * added, and the mixer calls look up lines and controls in them. Calls that name a device or
 * handle resolve it, journal the call, return a scripted failure if one is set, and then check
 * their arguments and answer. Value changes are stored under the mutex, while the messages about
 * them are posted after its release. One mutex guards devices, handles, failures and journal, and
 * devices are never removed, so an index stays valid for the mixer's life.
 */
#include "SimMixer.h"

#include <MixerDriverFlags.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace simaudio {

namespace {

bool IsUniform(const SimMixerControl& control)
{
    return (control.flags & MIXERCONTROL_CONTROLF_UNIFORM) != 0;
}

// The capacity includes the terminating zero, hence >=: an array of 32 units takes a text of at
// most 31.
void RequireFits(std::u16string_view text, std::size_t capacity, const char* what)
{
    if (text.size() >= capacity)
        throw std::invalid_argument(std::string(what) + " does not fit the platform's structure");
}

// A control keeps one word when it is uniform and one per channel otherwise.
std::vector<DWORD> StoredValues(const SimMixerControl& control, DWORD lineChannels,
                                std::vector<DWORD> values)
{
    // On a stereo line a non-uniform control turns {} into {0, 0} and {5} into {5, 5}, and takes
    // {5, 9} as it is; {1, 2, 3} throws. A uniform control accepts no more than one word, however
    // many channels the line has.
    const std::size_t words = IsUniform(control) ? 1 : lineChannels;
    if (values.empty())
        return std::vector<DWORD>(words, 0);
    if (values.size() == 1)
        return std::vector<DWORD>(words, values.front());
    if (values.size() != words)
        throw std::invalid_argument("a control needs one value, or one per channel of its line");
    return values;
}

// Establishes what the calls rely on later: names that fit with their terminator, lines with a
// channel, and controls that hold at least one value. ReadWords takes the maximum and the front of
// those values without testing for an empty list.
SimMixerDevice Checked(SimMixerDevice device)
{
    RequireFits(device.productName, MAXPNAMELEN, "product name");
    for (auto& line : device.lines) {
        RequireFits(line.name, MIXER_LONG_NAME_CHARS, "line name");
        RequireFits(line.shortName, MIXER_SHORT_NAME_CHARS, "line short name");
        if (line.channels == 0)
            throw std::invalid_argument("a line has at least one channel");
        for (auto& control : line.controls) {
            RequireFits(control.name, MIXER_LONG_NAME_CHARS, "control name");
            RequireFits(control.shortName, MIXER_SHORT_NAME_CHARS, "control short name");
            control.values = StoredValues(control, line.channels, std::move(control.values));
        }
    }
    return device;
}

// The text must be shorter than N, which RequireFits has ensured for the names stored here; the
// copy itself checks nothing. Filling with zeros first supplies the terminator and clears what the
// caller's array held.
template <std::size_t N> void CopyText(WCHAR (&out)[N], std::u16string_view text)
{
    std::fill(std::begin(out), std::end(out), WCHAR{});
    std::copy(text.begin(), text.end(), out);
}

void FillLine(MIXERLINEW& out, const SimMixerLine& line, DWORD destination,
              std::u16string_view productName)
{
    // The caller's cbStruct is saved because the next statement clears the whole structure, so
    // that members not set below read as zero.
    const DWORD cbStruct = out.cbStruct;
    out = MIXERLINEW{};
    out.cbStruct = cbStruct;
    out.dwDestination = destination;
    out.dwLineID = line.lineId;
    out.fdwLine = MIXERLINE_LINEF_ACTIVE;
    out.dwComponentType = line.componentType;
    out.cChannels = line.channels;
    out.cControls = static_cast<DWORD>(line.controls.size());
    CopyText(out.szShortName, line.shortName);
    CopyText(out.szName, line.name);
    CopyText(out.Target.szPname, productName);
}

void FillControl(MIXERCONTROLW& out, const SimMixerControl& control)
{
    // Unlike FillLine, this sets cbStruct itself, since the caller's control structure is pure
    // output and its old content is not looked at.
    out = MIXERCONTROLW{};
    out.cbStruct = sizeof(MIXERCONTROLW);
    out.dwControlID = control.id;
    out.dwControlType = control.type;
    out.fdwControl = control.flags;
    CopyText(out.szShortName, control.shortName);
    CopyText(out.szName, control.name);
    out.Bounds.dwMinimum = control.minimum;
    out.Bounds.dwMaximum = control.maximum;
    out.Metrics.cSteps = control.steps;
}

// The words a read with `requested` channels gives: one when the control is read as uniform
// (a non-uniform one then reads as its loudest channel), else one per channel of the line.
std::optional<std::vector<DWORD>> ReadWords(const SimMixerControl& control, DWORD lineChannels,
                                            DWORD requested)
{
    // With values {100, 300} on a stereo line, one requested channel gives {300}, two give {100,
    // 300} and three give nothing. A uniform {7} read with two channels gives {7, 7}. Zero
    // channels also give nothing, as a stored line has at least one.
    const auto& values = control.values;
    if (requested == 1)
        return std::vector<DWORD>{*std::max_element(values.begin(), values.end())};
    if (requested != lineChannels)
        return std::nullopt;
    if (IsUniform(control))
        return std::vector<DWORD>(lineChannels, values.front());
    return values;
}

// A template, so that a const device list yields a const pointer and a mutable one a mutable
// pointer. The pointer goes into devices_ and may be used only while the mutex is held, because
// AddDevice can move the elements.
template <class Devices>
auto FindLine(Devices& devices, UINT device, DWORD lineId) -> decltype(&devices[0].lines[0])
{
    if (device >= devices.size())
        return nullptr;
    auto& lines = devices[device].lines;
    const auto it = std::find_if(lines.begin(), lines.end(),
                                 [lineId](const SimMixerLine& l) { return l.lineId == lineId; });
    return it == lines.end() ? nullptr : &*it;
}

// The control with its line's channel count; the control is nullptr when there is none.
template <class Devices> auto FindControl(Devices& devices, UINT device, DWORD controlId)
{
    using Found = std::pair<decltype(&devices[0].lines[0].controls[0]), DWORD>;
    // kNoMixerDevice is the largest UINT and ends here like any other index out of range.
    if (device >= devices.size())
        return Found{nullptr, 0};
    for (auto& line : devices[device].lines) {
        for (auto& control : line.controls) {
            // The first match in line order wins, so control identifiers have to be unique within
            // a device and not just within a line.
            if (control.id == controlId)
                return Found{&control, line.channels};
        }
    }
    return Found{nullptr, 0};
}

} // namespace

// previous_ is the last member, so the mutex and the containers exist before the driver is
// installed and calls can arrive.
SimMixer::SimMixer() : previous_(standin::SetMixerDriver(this)) {}

SimMixer::~SimMixer()
{
    // Runs before the members are destroyed. Mixers that overlap must go in reverse order of
    // creation, since each puts back the driver it found.
    standin::SetMixerDriver(previous_);
}

UINT SimMixer::AddDevice(SimMixerDevice device)
{
    // Checking comes before the lock and the push, so a description that throws leaves the device
    // list as it was.
    auto checked = Checked(std::move(device));
    std::lock_guard lock(mutex_);
    devices_.push_back(std::move(checked));
    return static_cast<UINT>(devices_.size() - 1);
}

void SimMixer::SetControlValue(UINT device, DWORD controlId, std::vector<DWORD> values)
{
    // Filled under the lock and used after it, so that no message is posted while the mutex is
    // held.
    std::vector<Notice> notices;
    {
        std::lock_guard lock(mutex_);
        const auto [control, lineChannels] = FindControl(devices_, device, controlId);
        if (!control)
            throw std::out_of_range("no such mixer control");
        // StoredValues throws before the assignment, so a rejected list leaves the old values in
        // place and posts nothing. An empty list sets the control to zero. The message goes out
        // even when the new values equal the old ones.
        control->values = StoredValues(*control, lineChannels, std::move(values));
        notices = NoticesLocked(device);
    }
    Post(MM_MIXM_CONTROL_CHANGE, notices, static_cast<LPARAM>(controlId));
}

std::vector<DWORD> SimMixer::ControlValue(UINT device, DWORD controlId) const
{
    std::lock_guard lock(mutex_);
    const auto control = FindControl(devices_, device, controlId).first;
    if (!control)
        throw std::out_of_range("no such mixer control");
    return control->values;
}

void SimMixer::SignalLineChange(UINT device, DWORD lineId)
{
    std::vector<Notice> notices;
    {
        std::lock_guard lock(mutex_);
        // The line is looked up just to reject an unknown id; no stored data changes.
        if (!FindLine(devices_, device, lineId))
            throw std::out_of_range("no such mixer line");
        notices = NoticesLocked(device);
    }
    Post(MM_MIXM_LINE_CHANGE, notices, static_cast<LPARAM>(lineId));
}

void SimMixer::Fail(MixerCall call, UINT device, MMRESULT code)
{
    // That call returns a count, so a code handed back there would read as a number of devices.
    if (call == MixerCall::GetNumDevs)
        throw std::invalid_argument("mixerGetNumDevs has no result code to fail with");
    std::lock_guard lock(mutex_);
    // The key is the device as resolved, so kNoMixerDevice scripts a failure for calls with an
    // unknown handle or an unsupported object type. An entry stays in force for repeated calls
    // until it is erased here.
    if (code == MMSYSERR_NOERROR)
        faults_.erase({call, device});
    else
        faults_[{call, device}] = code;
}

std::vector<MixerCallRecord> SimMixer::Journal() const
{
    std::lock_guard lock(mutex_);
    return journal_;
}

std::size_t SimMixer::CallCount(MixerCall call) const
{
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        journal_.begin(), journal_.end(), [call](const auto& r) { return r.call == call; }));
}

void SimMixer::ClearJournal()
{
    std::lock_guard lock(mutex_);
    journal_.clear();
}

std::size_t SimMixer::OpenHandleCount() const
{
    std::lock_guard lock(mutex_);
    return handles_.size();
}

// ---- The mixer calls ------------------------------------------------------------------------

UINT SimMixer::GetNumDevs()
{
    std::lock_guard lock(mutex_);
    journal_.push_back({.call = MixerCall::GetNumDevs, .device = kNoMixerDevice});
    return static_cast<UINT>(devices_.size());
}

MMRESULT SimMixer::Open(LPHMIXER mixer, UINT deviceId, DWORD_PTR callback, DWORD_PTR, DWORD flags)
{
    std::lock_guard lock(mutex_);
    // Resolved before journalling so that the record can name the device even when the call fails.
    // Errors then rank as scripted failure, null output pointer, unknown device and last the
    // callback.
    const auto target = ResolveLocked(deviceId, flags);
    journal_.push_back({.call = MixerCall::Open, .device = target.device, .flags = flags});
    if (auto code = InjectedLocked(MixerCall::Open, target.device))
        return code;
    if (!mixer)
        return MMSYSERR_INVALPARAM;
    if (target.error)
        return target.error;
    // A handle whose window stays nullptr is valid for queries but is passed over by
    // NoticesLocked.
    HWND window = nullptr;
    if (auto code = standin::MixerCallbackWindow(callback, flags, window))
        return code;
    // Handle values count up from 0x4D00 and are not reused after Close, so a stale handle cannot
    // match one opened later.
    const auto handle = reinterpret_cast<HMIXER>(nextHandle_++);
    handles_.emplace(handle, OpenHandle{target.device, window});
    // The lock is still held, so the last record is this call's own. A failed open returns earlier
    // and leaves the handle there null.
    journal_.back().handle = handle;
    *mixer = handle;
    return MMSYSERR_NOERROR;
}

MMRESULT SimMixer::Close(HMIXER mixer)
{
    std::lock_guard lock(mutex_);
    const auto it = handles_.find(mixer);
    // The device is taken from the handle before it is erased, for the journal and the failure
    // lookup.
    const UINT device = it == handles_.end() ? kNoMixerDevice : it->second.device;
    journal_.push_back({.call = MixerCall::Close, .device = device, .handle = mixer});
    // A scripted failure returns before the erase: the handle stays open, still counts in
    // OpenHandleCount and still gets change messages.
    if (auto code = InjectedLocked(MixerCall::Close, device))
        return code;
    if (it == handles_.end())
        return MMSYSERR_INVALHANDLE;
    handles_.erase(it);
    return MMSYSERR_NOERROR;
}

MMRESULT SimMixer::GetLineInfo(HMIXEROBJ mixer, LPMIXERLINEW line, DWORD flags)
{
    std::lock_guard lock(mutex_);
    const auto target = ResolveLocked(reinterpret_cast<UINT_PTR>(mixer), flags);
    // Members beyond cbStruct are read only when the size matches; otherwise the journal shows 0
    // for the component type.
    const bool wellFormed = line && line->cbStruct == sizeof(MIXERLINEW);
    journal_.push_back({.call = MixerCall::GetLineInfo,
                        .device = target.device,
                        .flags = flags,
                        .componentType = wellFormed ? line->dwComponentType : 0});
    if (auto code = InjectedLocked(MixerCall::GetLineInfo, target.device))
        return code;
    if (!wellFormed)
        return MMSYSERR_INVALPARAM;
    if (target.error)
        return target.error;
    const DWORD query = flags & MIXER_GETLINEINFOF_QUERYMASK;
    if (query != MIXER_GETLINEINFOF_COMPONENTTYPE)
        return standin::UnansweredMixerQuery(query, MIXER_GETLINEINFOF_TARGETTYPE);
    // Indexing is valid from here on because target.error has been ruled out: a device id was
    // checked against the size, and a handle holds an index that was.
    const auto& device = devices_[target.device];
    const auto found =
        std::find_if(device.lines.begin(), device.lines.end(), [line](const SimMixerLine& l) {
            return l.componentType == line->dwComponentType;
        });
    if (found == device.lines.end())
        return MIXERR_INVALLINE;
    // The destination number is the line's position in the device, 2 for the third line. The
    // search has finished with the requested component type by now, so FillLine may overwrite the
    // structure.
    FillLine(*line, *found, static_cast<DWORD>(found - device.lines.begin()), device.productName);
    return MMSYSERR_NOERROR;
}

MMRESULT SimMixer::GetLineControls(HMIXEROBJ mixer, LPMIXERLINECONTROLSW controls, DWORD flags)
{
    std::lock_guard lock(mutex_);
    const auto target = ResolveLocked(reinterpret_cast<UINT_PTR>(mixer), flags);
    const bool wellFormed = controls && controls->cbStruct == sizeof(MIXERLINECONTROLSW);
    journal_.push_back({.call = MixerCall::GetLineControls,
                        .device = target.device,
                        .flags = flags,
                        .lineId = wellFormed ? controls->dwLineID : 0,
                        .controlType = wellFormed ? controls->dwControlType : 0});
    if (auto code = InjectedLocked(MixerCall::GetLineControls, target.device))
        return code;
    if (!wellFormed)
        return MMSYSERR_INVALPARAM;
    if (target.error)
        return target.error;
    // Has to pass before anything is written through pamxctrl below.
    if (auto code = standin::CheckOneControlByType(*controls, flags))
        return code;
    const auto* line = FindLine(devices_, target.device, controls->dwLineID);
    if (!line)
        return MIXERR_INVALLINE;
    // Controls are searched by type, so a second control of the same type on a line is not
    // reachable through this call, though its values are through GetControlDetails.
    const auto found = std::find_if(
        line->controls.begin(), line->controls.end(),
        [controls](const SimMixerControl& c) { return c.type == controls->dwControlType; });
    if (found == line->controls.end())
        return MIXERR_INVALCONTROL;
    FillControl(*controls->pamxctrl, *found);
    return MMSYSERR_NOERROR;
}

MMRESULT SimMixer::GetControlDetails(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags)
{
    std::lock_guard lock(mutex_);
    const auto target = ResolveLocked(reinterpret_cast<UINT_PTR>(mixer), flags);
    const bool wellFormed = details && details->cbStruct == sizeof(MIXERCONTROLDETAILS);
    journal_.push_back({.call = MixerCall::GetControlDetails,
                        .device = target.device,
                        .flags = flags,
                        .controlId = wellFormed ? details->dwControlID : 0,
                        .channels = wellFormed ? details->cChannels : 0});
    if (auto code = InjectedLocked(MixerCall::GetControlDetails, target.device))
        return code;
    if (!wellFormed)
        return MMSYSERR_INVALPARAM;
    if (target.error)
        return target.error;
    const DWORD query = flags & MIXER_GETCONTROLDETAILSF_QUERYMASK;
    if (query != MIXER_GETCONTROLDETAILSF_VALUE)
        return standin::UnansweredMixerQuery(query, MIXER_GETCONTROLDETAILSF_LISTTEXT);
    // Each value is read as a single DWORD, so any other item size is refused before the copy
    // below.
    if (details->cbDetails != sizeof(DWORD) || !details->paDetails)
        return MMSYSERR_INVALPARAM;
    const auto [control, lineChannels] = FindControl(devices_, target.device, details->dwControlID);
    if (!control)
        return MIXERR_INVALCONTROL;
    const auto words = ReadWords(*control, lineChannels, details->cChannels);
    if (!words)
        return MMSYSERR_INVALPARAM;
    // The number of words equals the requested cChannels, either 1 or the line's count, so the
    // caller's buffer needs cChannels DWORDs: 24 bytes for six channels.
    std::memcpy(details->paDetails, words->data(), words->size() * sizeof(DWORD));
    return MMSYSERR_NOERROR;
}

// ---- Inner working --------------------------------------------------------------------------

SimMixer::Target SimMixer::ResolveLocked(UINT_PTR id, DWORD flags) const
{
    // The same argument is a device index or a handle, and the object bits of the flags alone tell
    // which.
    switch (flags & standin::kMixerObjectMask) {
    case MIXER_OBJECTF_MIXER:
        // An unknown index is returned along with its error, so the journal and scripted failures
        // can still refer to it.
        return {static_cast<UINT>(id),
                MMRESULT(id < devices_.size() ? MMSYSERR_NOERROR : MMSYSERR_BADDEVICEID)};
    case MIXER_OBJECTF_HMIXER: {
        const auto it = handles_.find(reinterpret_cast<HMIXER>(id));
        if (it == handles_.end())
            return {kNoMixerDevice, MMSYSERR_INVALHANDLE};
        return {it->second.device, MMSYSERR_NOERROR};
    }
    default:
        // Wave and MIDI devices are not simulated, so neither are their mixers.
        return {kNoMixerDevice, MMSYSERR_NOTSUPPORTED};
    }
}

MMRESULT SimMixer::InjectedLocked(MixerCall call, UINT device) const
{
    const auto it = faults_.find({call, device});
    // MMSYSERR_NOERROR is 0, which lets callers test the result directly in their if.
    return it == faults_.end() ? MMSYSERR_NOERROR : it->second;
}

std::vector<SimMixer::Notice> SimMixer::NoticesLocked(UINT device) const
{
    std::vector<Notice> notices;
    for (const auto& [handle, open] : handles_) {
        // A window with two handles open on the device gets two notices, one per handle.
        if (open.device == device && open.window)
            notices.push_back({open.window, handle});
    }
    return notices;
}

// A window that is gone misses its message, as it would on the platform.
void SimMixer::Post(UINT message, const std::vector<Notice>& notices, LPARAM lParam)
{
    for (const auto& notice : notices)
        PostMessageW(notice.window, message, reinterpret_cast<WPARAM>(notice.handle), lParam);
}

} // namespace simaudio

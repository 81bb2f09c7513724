/*
 * Answers mixer calls from the readings that each device's monitor holds. A query turns its device
 * id or open handle into an index with Resolve, checks the request, lets ReadLineOf find or start
 * the monitor and copy the wanted line, then fills the caller's structure. Open binds a new handle
 * to a device index and, given a window, subscribes it at the monitor; Close undoes both. An index
 * stays valid because the device list does not change in length once built. mutex_ is taken before
 * a monitor's own lock and must not be held when MonitorOf is called.
 */
#include "AlsaMixer.h"

#include "ResultCodes.h"
#include "utf.h"

#include <MixerDriverFlags.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>
#include <string_view>
#include <utility>

namespace alsamixer {

namespace {

// Into a fixed-size name field, cut to fit with its NUL, never between the halves of a pair.
template <std::size_t N> void CopyName(WCHAR (&out)[N], std::string_view utf8)
{
    std::u16string text = utf::ToUtf16(utf8);
    if (text.size() > N - 1) {
        // One place is kept for the NUL: a field of 16 units takes 15, or 14 when the 15th would
        // be the first half of a surrogate pair.
        text.resize(N - 1);
        if (text.back() >= 0xD800 && text.back() <= 0xDBFF)
            text.pop_back();
    }
    // The copy below adds no NUL of its own; clearing the field first is what ends the text.
    std::fill(std::begin(out), std::end(out), WCHAR{});
    std::copy(text.begin(), text.end(), out);
}

// kind must be an entry of kLineKinds itself, not a copy, since its address gives the destination
// number. Fields not set here are 0 from the reset.
void FillLine(MIXERLINEW& out, const LineKind& kind, const LineReading& line,
              std::string_view device)
{
    const DWORD cbStruct = out.cbStruct;
    out = MIXERLINEW{};
    out.cbStruct = cbStruct;
    // The distance from the table's start: 0 for the speakers entry, 1 for the headphones entry.
    out.dwDestination = static_cast<DWORD>(&kind - kLineKinds.data());
    out.dwLineID = kind.lineId;
    out.fdwLine = MIXERLINE_LINEF_ACTIVE;
    out.dwComponentType = kind.componentType;
    out.cChannels = line.channels;
    // 1 or 2, since ReadLine gives no line that lacks both controls.
    out.cControls = (line.volume ? 1 : 0) + (line.mute ? 1 : 0);
    CopyName(out.szShortName, line.element);
    CopyName(out.szName, line.element);
    CopyName(out.Target.szPname, device);
}

// Any controlType other than volume is described as mute, so the type must first have been
// accepted by LineReading::Control, which finds nothing for other types.
void FillControl(MIXERCONTROLW& out, const LineKind& kind, const LineReading& line,
                 DWORD controlType, const ControlReading& control)
{
    const bool volume = controlType == MIXERCONTROL_CONTROLTYPE_VOLUME;
    out = MIXERCONTROLW{};
    out.cbStruct = sizeof(MIXERCONTROLW);
    out.dwControlID = volume ? kind.volumeControlId : kind.muteControlId;
    out.dwControlType = controlType;
    // Uniform says that one value stands for all channels; GetControlDetails still gives one word
    // per channel when asked for them.
    out.fdwControl = control.uniform ? MIXERCONTROL_CONTROLF_UNIFORM : 0;
    CopyName(out.szShortName, volume ? "Volume" : "Mute");
    CopyName(out.szName, line.element + (volume ? " Volume" : " Mute"));
    out.Bounds.dwMinimum = 0;
    out.Bounds.dwMaximum = volume ? kVolumeMaximum : 1;
    out.Metrics.cSteps = control.steps;
}

// A non-uniform control read as one value: the loudest channel's volume; muted only when every
// channel is.
DWORD AsOneValue(const ControlReading& control, DWORD controlType)
{
    // Mute words are 0 or 1, so the smallest is 1 only when all are: 1 and 0 give 0. Volumes of
    // 20000 and 40000 give 40000. The list is not empty, because ReadLine refuses an element
    // without channels.
    return controlType == MIXERCONTROL_CONTROLTYPE_MUTE
               ? *std::min_element(control.values.begin(), control.values.end())
               : *std::max_element(control.values.begin(), control.values.end());
}

// Opens the device and starts following its changes.
MMRESULT StartMonitor(const std::string& name, std::unique_ptr<DeviceMonitor>& monitor)
{
    // monitor is assigned only on success; after a failure it holds what it held before, so
    // MonitorOf can try again at the next call.
    MixerSession session(name);
    if (session.Error())
        return ResultOfAlsaError(session.Error());
    try {
        monitor = std::make_unique<DeviceMonitor>(name, std::move(session));
    } catch (const std::exception&) {
        return MMSYSERR_NOMEM; // no memory, or no thread to follow the device with
    }
    return MMSYSERR_NOERROR;
}

} // namespace

// previous_ is declared last, so the other members are built before SetMixerDriver makes this
// object reachable.
AlsaMixer::AlsaMixer() : systemDevices_(true), previous_(standin::SetMixerDriver(this)) {}

AlsaMixer::AlsaMixer(std::vector<std::string> devices)
    : systemDevices_(false), devices_(Unopened(std::move(devices))),
      previous_(standin::SetMixerDriver(this))
{
}

AlsaMixer::~AlsaMixer()
{
    standin::SetMixerDriver(previous_);
}

UINT AlsaMixer::GetNumDevs()
{
    return static_cast<UINT>(Devices().size());
}

MMRESULT AlsaMixer::Open(LPHMIXER mixer, UINT deviceId, DWORD_PTR callback, DWORD_PTR, DWORD flags)
{
    if (!mixer)
        return MMSYSERR_INVALPARAM;
    // With a handle flag, deviceId may also be the handle of a mixer already open; the new handle
    // then gets the same device.
    const auto target = Resolve(deviceId, flags);
    if (target.error)
        return target.error;
    HWND window = nullptr;
    if (const MMRESULT code = standin::MixerCallbackWindow(callback, flags, window))
        return code;
    if (window && !IsWindow(window))
        return MMSYSERR_INVALPARAM;
    DeviceMonitor* monitor = nullptr;
    if (const MMRESULT code = MonitorOf(target.device, monitor))
        return code;
    // Read only for the result code: a device that is lost at the moment gives MMSYSERR_NODRIVER
    // and no handle.
    LineReadings lines;
    if (const MMRESULT code = monitor->Lines(lines))
        return code;
    // Taken only now because MonitorOf locks the same mutex, which is not recursive.
    std::lock_guard lock(mutex_);
    // Numbers only count up, so a closed handle's number does not come back for another mixer and
    // a stale handle is refused.
    const auto handle = reinterpret_cast<HMIXER>(nextHandle_++);
    open_.emplace(handle, target.device);
    if (window)
        monitor->Subscribe(handle, window);
    *mixer = handle;
    return MMSYSERR_NOERROR;
}

MMRESULT AlsaMixer::Close(HMIXER mixer)
{
    std::lock_guard lock(mutex_);
    const auto it = open_.find(mixer);
    if (it == open_.end())
        return MMSYSERR_INVALHANDLE;
    // Unsubscribing waits for a round of messages in progress, so none is posted for the handle
    // after Close returns.
    if (const auto& monitor = devices_[it->second].monitor)
        monitor->Unsubscribe(mixer);
    open_.erase(it);
    return MMSYSERR_NOERROR;
}

MMRESULT AlsaMixer::GetLineInfo(HMIXEROBJ mixer, LPMIXERLINEW line, DWORD flags)
{
    if (!line || line->cbStruct != sizeof(MIXERLINEW))
        return MMSYSERR_INVALPARAM;
    const auto target = Resolve(reinterpret_cast<UINT_PTR>(mixer), flags);
    if (target.error)
        return target.error;
    const DWORD query = flags & MIXER_GETLINEINFOF_QUERYMASK;
    // Only the search by component type is answered, so the caller's dwComponentType is the input;
    // it must be read before FillLine resets the structure.
    if (query != MIXER_GETLINEINFOF_COMPONENTTYPE)
        return standin::UnansweredMixerQuery(query, MIXER_GETLINEINFOF_TARGETTYPE);
    const LineKind* kind = LineOfComponentType(line->dwComponentType);
    if (!kind)
        return MIXERR_INVALLINE;
    std::optional<LineReading> reading;
    if (const MMRESULT code = ReadLineOf(target.device, *kind, reading, MIXERR_INVALLINE))
        return code;
    // devices_ can be read without the lock here: ReadLineOf has already gone through Devices(),
    // and names stay as they were when the list was built.
    FillLine(*line, *kind, *reading, devices_[target.device].name);
    return MMSYSERR_NOERROR;
}

MMRESULT AlsaMixer::GetLineControls(HMIXEROBJ mixer, LPMIXERLINECONTROLSW controls, DWORD flags)
{
    if (!controls || controls->cbStruct != sizeof(MIXERLINECONTROLSW))
        return MMSYSERR_INVALPARAM;
    const auto target = Resolve(reinterpret_cast<UINT_PTR>(mixer), flags);
    if (target.error)
        return target.error;
    if (const MMRESULT code = standin::CheckOneControlByType(*controls, flags))
        return code;
    const LineKind* kind = LineOfId(controls->dwLineID);
    if (!kind)
        return MIXERR_INVALLINE;
    std::optional<LineReading> reading;
    if (const MMRESULT code = ReadLineOf(target.device, *kind, reading, MIXERR_INVALLINE))
        return code;
    // Points into reading, so it is good only as long as that local is.
    const ControlReading* control = reading->Control(controls->dwControlType);
    if (!control)
        return MIXERR_INVALCONTROL;
    // Writes exactly one MIXERCONTROLW, whatever else the line has.
    FillControl(*controls->pamxctrl, *kind, *reading, controls->dwControlType, *control);
    return MMSYSERR_NOERROR;
}

MMRESULT AlsaMixer::GetControlDetails(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags)
{
    if (!details || details->cbStruct != sizeof(MIXERCONTROLDETAILS))
        return MMSYSERR_INVALPARAM;
    const auto target = Resolve(reinterpret_cast<UINT_PTR>(mixer), flags);
    if (target.error)
        return target.error;
    const DWORD query = flags & MIXER_GETCONTROLDETAILSF_QUERYMASK;
    if (query != MIXER_GETCONTROLDETAILSF_VALUE)
        return standin::UnansweredMixerQuery(query, MIXER_GETCONTROLDETAILSF_LISTTEXT);
    // Volume and mute values both take one DWORD per channel, so a single size fits either.
    // paDetails must have room for cChannels of them.
    if (details->cbDetails != sizeof(DWORD) || !details->paDetails ||
        details->cMultipleItems != 0 || details->cChannels == 0)
        return MMSYSERR_INVALPARAM;
    const auto which = ControlOfId(details->dwControlID);
    if (!which)
        return MIXERR_INVALCONTROL;
    std::optional<LineReading> reading;
    // The caller named a control, not a line, so an absent line is reported as an invalid control.
    if (const MMRESULT code = ReadLineOf(target.device, *which->line, reading, MIXERR_INVALCONTROL))
        return code;
    const ControlReading* control = reading->Control(which->controlType);
    if (!control)
        return MIXERR_INVALCONTROL;
    auto* words = static_cast<DWORD*>(details->paDetails);
    // A stereo line answers a request for one channel with one combined word and for two with both
    // words; a request for three is refused. The copy is bounded by the check, as values has one
    // word per channel of the line.
    if (details->cChannels == 1)
        words[0] = AsOneValue(*control, which->controlType);
    else if (details->cChannels == reading->channels)
        std::copy(control->values.begin(), control->values.end(), words);
    else
        return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

std::vector<AlsaMixer::Device> AlsaMixer::Unopened(std::vector<std::string> names)
{
    std::vector<Device> devices;
    // A null monitor marks a device not yet opened; MonitorOf opens it when first needed.
    for (auto& name : names)
        devices.push_back({std::move(name), nullptr});
    return devices;
}

std::vector<AlsaMixer::Device>& AlsaMixer::Devices()
{
    // Callers that arrive during the search wait for it, so none sees a half-built list.
    std::call_once(found_, [this] {
        if (systemDevices_)
            FindSystemDevices();
    });
    return devices_;
}

// A system device that cannot be opened and followed now is not offered; one that can stays
// open.
void AlsaMixer::FindSystemDevices()
{
    for (auto& name : SystemDeviceNames()) {
        std::unique_ptr<DeviceMonitor> monitor;
        // Ids number only the devices that opened: if "default" and "hw:1" open but "hw:0" does
        // not, "hw:1" is device 1.
        if (StartMonitor(name, monitor) == MMSYSERR_NOERROR)
            devices_.push_back({std::move(name), std::move(monitor)});
    }
}

// The same argument carries a device id or an open handle, and the flags say which. Callers must
// test error first, as device means something only without one.
AlsaMixer::Target AlsaMixer::Resolve(UINT_PTR id, DWORD flags)
{
    switch (flags & standin::kMixerObjectMask) {
    case MIXER_OBJECTF_MIXER:
        // The comparison uses the full width of id, so a value too large for UINT is refused even
        // if its shortened form would match a device.
        return {static_cast<UINT>(id),
                MMRESULT(id < Devices().size() ? MMSYSERR_NOERROR : MMSYSERR_BADDEVICEID)};
    case MIXER_OBJECTF_HMIXER: {
        std::lock_guard lock(mutex_);
        const auto it = open_.find(reinterpret_cast<HMIXER>(id));
        if (it == open_.end())
            return {0, MMSYSERR_INVALHANDLE};
        return {it->second, MMSYSERR_NOERROR};
    }
    default:
        // There are no wave or MIDI devices behind which a mixer could be found.
        return {0, MMSYSERR_NOTSUPPORTED};
    }
}

// device must come from a Resolve that succeeded, as it is not checked again. The pointer stays
// good for the life of this object, since a monitor once made is not replaced; it reopens a lost
// device by itself.
MMRESULT AlsaMixer::MonitorOf(UINT device, DeviceMonitor*& monitor)
{
    // Held while the device is opened, so two first calls cannot open it twice; calls for other
    // devices wait meanwhile. Devices() may search under this lock, so FindSystemDevices must not
    // take it.
    std::lock_guard lock(mutex_);
    auto& [name, held] = Devices()[device];
    if (!held) {
        if (const MMRESULT code = StartMonitor(name, held))
            return code;
    }
    monitor = held.get();
    return MMSYSERR_NOERROR;
}

// On MMSYSERR_NOERROR reading holds a value, which callers dereference unchecked. missing is what
// they want returned when the device works but lacks the line.
MMRESULT AlsaMixer::ReadLineOf(UINT device, const LineKind& kind,
                               std::optional<LineReading>& reading, MMRESULT missing)
{
    DeviceMonitor* monitor = nullptr;
    if (const MMRESULT code = MonitorOf(device, monitor))
        return code;
    LineReadings lines;
    if (const MMRESULT code = monitor->Lines(lines))
        return code;
    // ReadLines keeps the order of kLineKinds, so the entry's place in the table is also the place
    // of its reading.
    reading = lines[static_cast<std::size_t>(&kind - kLineKinds.data())];
    return reading ? MMSYSERR_NOERROR : missing;
}

} // namespace alsamixer

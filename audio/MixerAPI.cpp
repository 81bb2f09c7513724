/*
 * Finds a destination line's mute and volume controls through the platform's multimedia mixer,
 * reads their values and turns failed calls into a modal box. A caller first searches with
 * FindMixerLine, which tries GetLineControls on one device after another, and later passes the
 * device index and controls it got to the two readers. Nothing is kept here between calls. The
 * search only returns its result code, while the readers show the box themselves before they
 * return.
 */
#include "MixerAPI.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace {

// ---- The platform's text edge ------------------------------------------------------------------
//
// The core's text is UTF-16 in char16_t; the platform's WCHAR is the same 16-bit code unit,
// spelt wchar_t on Windows, so text crosses the edge by reinterpretation, never conversion.

static_assert(sizeof(WCHAR) == sizeof(char16_t));

const WCHAR* ToPlatformText(const char16_t* text)
{
    return reinterpret_cast<const WCHAR*>(text);
}

// A fixed-size name field, up to its first NUL (or all of it when there is none).
template <std::size_t N> UnicodeString FromPlatformName(const WCHAR (&name)[N])
{
    const auto* first = reinterpret_cast<const char16_t*>(name);
    return UnicodeString(first, std::find(first, first + N, u'\0'));
}

// ---- Addressing and filling the mixer's structures ---------------------------------------------

// Every call here names the mixer by its device identifier (MIXER_OBJECTF_MIXER).
HMIXEROBJ MixerById(UINT device)
{
    // The mixer functions take handles and identifiers through the same handle-typed parameter,
    // and the flag tells them which it is. Widening to UINT_PTR first makes the integer as wide as
    // a pointer.
    return reinterpret_cast<HMIXEROBJ>(static_cast<UINT_PTR>(device));
}

MMRESULT GetOneControlByType(UINT device, DWORD lineId, DWORD controlType, MIXERCONTROLW& control)
{
    MIXERLINECONTROLSW controls{};
    controls.cbStruct = sizeof(MIXERLINECONTROLSW);
    controls.dwLineID = lineId;
    controls.dwControlType = controlType;
    controls.cControls = 1;
    controls.cbmxctrl = sizeof(MIXERCONTROLW);
    // The mixer writes its answer straight into the caller's `control`, so there is room for
    // exactly one.
    controls.pamxctrl = &control;
    return mixerGetLineControlsW(MixerById(device), &controls,
                                 MIXER_OBJECTF_MIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE);
}

MMRESULT ReadControlValues(UINT device, DWORD controlId, DWORD channels, void* values)
{
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof(MIXERCONTROLDETAILS);
    details.dwControlID = controlId;
    details.cChannels = channels;
    // The size of one value, not of the whole buffer: with `channels` 2, `values` must have room
    // for 8 bytes. Mute and volume values are both 32 bits wide, so one size serves both.
    details.cbDetails = sizeof(DWORD);
    details.paDetails = values;
    return mixerGetControlDetailsW(MixerById(device), &details,
                                   MIXER_OBJECTF_MIXER | MIXER_GETCONTROLDETAILSF_VALUE);
}

const char16_t* MixerErrorText(MMRESULT code)
{
    switch (code) {
    case MMSYSERR_ERROR:
        return u"Unspecified error";
    case MMSYSERR_BADDEVICEID:
        return u"Bad Device Id";
    case MMSYSERR_ALLOCATED:
        return u"Already allocated";
    case MMSYSERR_INVALHANDLE:
        return u"Invalid HANDLE";
    case MMSYSERR_NODRIVER:
        return u"No Mixer device is available for the object specified by hmxob";
    case MMSYSERR_NOMEM:
        return u"Unable to allocate or lock memory";
    case MMSYSERR_INVALFLAG:
        return u"Invalid Flag";
    case MMSYSERR_INVALPARAM:
        return u"Invalid PARAMETER";
    case MIXERR_INVALLINE:
        return u"Invalid Mixer Line";
    case MIXERR_INVALCONTROL:
        return u"Invalid Mixer Control";
    default:
        return u"Unknown Error";
    }
}

} // namespace

void ShowMixerError(MMRESULT code)
{
    if (code == MMSYSERR_NOERROR)
        return;
    // MessageBoxW runs a message loop until the user closes the box, so other window procedures on
    // this thread can run before this returns.
    MessageBoxW(nullptr, ToPlatformText(MixerErrorText(code)), ToPlatformText(u"Confirm"), MB_OK);
}

MMRESULT GetLineControls(UINT device, DWORD componentType, MIXERLINEW& line,
                         MIXERCONTROLW& muteControl, MIXERCONTROLW& volumeControl)
{
    line = MIXERLINEW{};
    line.cbStruct = sizeof(MIXERLINEW);
    line.dwComponentType = componentType;
    // Success is 0, so a nonzero result enters the branch. The call also fills in dwLineID, which
    // both control queries below need.
    if (const MMRESULT result = mixerGetLineInfoW(
            MixerById(device), &line, MIXER_OBJECTF_MIXER | MIXER_GETLINEINFOF_COMPONENTTYPE))
        return result;
    if (const MMRESULT result =
            GetOneControlByType(device, line.dwLineID, MIXERCONTROL_CONTROLTYPE_MUTE, muteControl))
        return result;
    return GetOneControlByType(device, line.dwLineID, MIXERCONTROL_CONTROLTYPE_VOLUME,
                               volumeControl);
}

MMRESULT FindMixerLine(DWORD componentType, TDestLineInfo& info)
{
    MMRESULT result = MMSYSERR_ERROR;
    const UINT count = mixerGetNumDevs();
    for (UINT device = 0; device < count; ++device) {
        // Fresh for each device, so that what a failing device left half filled never reaches
        // `info`.
        MIXERLINEW line{};
        MIXERCONTROLW muteControl{};
        MIXERCONTROLW volumeControl{};
        result = GetLineControls(device, componentType, line, muteControl, volumeControl);
        if (result == MMSYSERR_NOERROR) {
            info = TDestLineInfo{.DeviceIndex = device,
                                 .ComponentType = componentType,
                                 .Name = FromPlatformName(line.szName),
                                 .Channels = line.cChannels,
                                 .MuteControl = muteControl,
                                 .VolumeControl = volumeControl};
            return result;
        }
    }
    return result;
}

bool GetMixerMute(UINT device, const MIXERCONTROLW& muteControl)
{
    MIXERCONTROLDETAILS_BOOLEAN value{};
    const MMRESULT result = ReadControlValues(device, muteControl.dwControlID, 1, &value);
    ShowMixerError(result);
    // The value counts only after a successful read.
    return result == MMSYSERR_NOERROR && value.fValue != 0;
}

MMRESULT GetMixerVolume(UINT device, DWORD channels, const MIXERCONTROLW& volumeControl,
                        std::span<DWORD> values)
{
    // A stereo line asks for 2 words, or for 1 when its control is uniform, and then only the
    // first element is written.
    const DWORD requested =
        (volumeControl.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM) != 0 ? 1 : channels;
    // The size is checked here because ReadControlValues gets a bare pointer. A refusal also shows
    // the box, with "Invalid PARAMETER".
    const MMRESULT result =
        values.size() < requested
            ? MMSYSERR_INVALPARAM
            : ReadControlValues(device, volumeControl.dwControlID, requested, values.data());
    ShowMixerError(result);
    return result;
}

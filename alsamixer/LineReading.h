// The mixer's destination lines over ALSA's simple mixer: which playback element plays each
// line's part, and a line's state read from it in the mixer's own terms.
#pragma once

#include "MixerSession.h"

#include <windows.h>
#include <mmsystem.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace alsamixer {

// A destination line the mixer can offer. Its identifiers stay the same for the life of the
// process, whichever element plays the line and whether it is there at the moment.
struct LineKind {
    DWORD componentType;
    DWORD lineId;
    DWORD muteControlId;
    DWORD volumeControlId;
    // The playback elements that can be the line, in the order they are tried.
    std::array<std::string_view, 3> elements;
};

// Control identifiers start above 0, so that a caller's still-empty control structure names
// no control.
inline constexpr std::array<LineKind, 2> kLineKinds{{
    {MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0xFFFF0000u, 1, 2, {"Master", "Speaker", "PCM"}},
    {MIXERLINE_COMPONENTTYPE_DST_HEADPHONES, 0xFFFF0001u, 3, 4, {"Headphone"}},
}};

inline constexpr DWORD kVolumeMaximum = 65535;

const LineKind* LineOfComponentType(DWORD componentType);
const LineKind* LineOfId(DWORD lineId);

struct ControlOfLine {
    const LineKind* line;
    DWORD controlType; // MIXERCONTROL_CONTROLTYPE_MUTE or _VOLUME
};
std::optional<ControlOfLine> ControlOfId(DWORD controlId);

struct ControlReading {
    bool uniform = false;      // the element's channels move together
    std::vector<DWORD> values; // one word per channel of the line, channel 0 first
    DWORD steps = 0;
    bool operator==(const ControlReading&) const = default;
};

struct LineReading {
    std::string element; // the ALSA element playing the line
    DWORD channels = 0;
    std::optional<ControlReading> volume; // 0 to kVolumeMaximum
    std::optional<ControlReading> mute;   // 1 where the playback switch is off, else 0
    bool operator==(const LineReading&) const = default;

    // The reading of a control of this line, or nullptr when the line has none of that type.
    const ControlReading* Control(DWORD controlType) const;
};

// The line as the session's elements have it; nullopt when none of its elements is there as
// an active playback element with a volume or a switch.
std::optional<LineReading> ReadLine(const MixerSession& session, const LineKind& line);

// Every line kind's reading, in the order of kLineKinds.
using LineReadings = std::array<std::optional<LineReading>, kLineKinds.size()>;
LineReadings ReadLines(const MixerSession& session);

// `value` within the element's playback range mapped linearly onto 0 to kVolumeMaximum,
// rounded to the nearest word (halves up). Values outside the range count as its ends; an
// empty range reads 0.
DWORD ScaleVolume(long value, long minimum, long maximum);

} // namespace alsamixer

/*
 * Finds the ALSA element that plays each line and turns its state into the mixer's words. ReadLine
 * takes the first usable element, lists its channels once and hands that list to both ReadVolume
 * and ReadMute, so word i means the same channel in either control. The lookups by component type,
 * line id and control id return pointers into kLineKinds, which callers may turn back into an
 * index. Nothing here keeps state between calls.
 */
#include "LineReading.h"

#include <algorithm>

namespace alsamixer {

namespace {

bool IsPlaybackElement(snd_mixer_elem_t* element)
{
    // An element that only captures has neither playback control and is passed over.
    return snd_mixer_selem_is_active(element) && (snd_mixer_selem_has_playback_volume(element) ||
                                                  snd_mixer_selem_has_playback_switch(element));
}

snd_mixer_elem_t* ElementOf(const MixerSession& session, const LineKind& line)
{
    for (const std::string_view name : line.elements) {
        // The table has three places per line; "Headphone" fills one and the others are empty,
        // which ends the search.
        if (name.empty())
            break;
        snd_mixer_elem_t* element = session.FindElement(name);
        if (element && IsPlaybackElement(element))
            return element;
    }
    return nullptr;
}

std::vector<snd_mixer_selem_channel_id_t> PlaybackChannels(snd_mixer_elem_t* element)
{
    if (snd_mixer_selem_is_playback_mono(element))
        return {SND_MIXER_SCHN_MONO};
    std::vector<snd_mixer_selem_channel_id_t> channels;
    // Channels are numbered by their place in this list, not by ALSA's id: front left, front right
    // and front center, ids 0, 1 and 4, become channels 0, 1 and 2.
    for (int channel = SND_MIXER_SCHN_FRONT_LEFT; channel <= SND_MIXER_SCHN_LAST; ++channel) {
        const auto id = static_cast<snd_mixer_selem_channel_id_t>(channel);
        if (snd_mixer_selem_has_playback_channel(element, id))
            channels.push_back(id);
    }
    return channels;
}

// A volume that cannot move (an empty range) is not offered as a control.
std::optional<ControlReading> ReadVolume(snd_mixer_elem_t* element,
                                         const std::vector<snd_mixer_selem_channel_id_t>& channels)
{
    long minimum = 0;
    long maximum = 0;
    if (!snd_mixer_selem_has_playback_volume(element) ||
        snd_mixer_selem_get_playback_volume_range(element, &minimum, &maximum) < 0 ||
        maximum <= minimum)
        return std::nullopt;
    ControlReading reading;
    reading.uniform = channels.size() == 1 || snd_mixer_selem_has_playback_volume_joined(element);
    // A range of 0 to 87 has 87 steps. A wider range than the mixer's own is cut to 65535, as no
    // more steps can be told apart.
    reading.steps = static_cast<DWORD>(
        std::min<unsigned long>(static_cast<unsigned long>(maximum - minimum), kVolumeMaximum));
    for (const auto channel : channels) {
        long value = minimum;
        // One unreadable channel drops the whole control, since values must have a word for each
        // channel of the line.
        if (snd_mixer_selem_get_playback_volume(element, channel, &value) < 0)
            return std::nullopt;
        reading.values.push_back(ScaleVolume(value, minimum, maximum));
    }
    return reading;
}

std::optional<ControlReading> ReadMute(snd_mixer_elem_t* element,
                                       const std::vector<snd_mixer_selem_channel_id_t>& channels)
{
    if (!snd_mixer_selem_has_playback_switch(element))
        return std::nullopt;
    ControlReading reading;
    reading.uniform = channels.size() == 1 || snd_mixer_selem_has_playback_switch_joined(element);
    for (const auto channel : channels) {
        int on = 1;
        if (snd_mixer_selem_get_playback_switch(element, channel, &on) < 0)
            return std::nullopt;
        // ALSA's switch is 1 when sound passes, the mixer's mute 1 when it does not.
        reading.values.push_back(on ? 0 : 1);
    }
    return reading;
}

} // namespace

const LineKind* LineOfComponentType(DWORD componentType)
{
    const auto it = std::find_if(kLineKinds.begin(), kLineKinds.end(), [&](const LineKind& line) {
        return line.componentType == componentType;
    });
    return it == kLineKinds.end() ? nullptr : &*it;
}

const LineKind* LineOfId(DWORD lineId)
{
    const auto it = std::find_if(kLineKinds.begin(), kLineKinds.end(),
                                 [&](const LineKind& line) { return line.lineId == lineId; });
    return it == kLineKinds.end() ? nullptr : &*it;
}

std::optional<ControlOfLine> ControlOfId(DWORD controlId)
{
    // Ids 1 and 3 are the mutes, 2 and 4 the volumes of speakers and headphones; id 0 matches
    // nothing.
    for (const LineKind& line : kLineKinds) {
        if (line.muteControlId == controlId)
            return ControlOfLine{&line, MIXERCONTROL_CONTROLTYPE_MUTE};
        if (line.volumeControlId == controlId)
            return ControlOfLine{&line, MIXERCONTROL_CONTROLTYPE_VOLUME};
    }
    return std::nullopt;
}

const ControlReading* LineReading::Control(DWORD controlType) const
{
    const std::optional<ControlReading>* control =
        controlType == MIXERCONTROL_CONTROLTYPE_MUTE     ? &mute
        : controlType == MIXERCONTROL_CONTROLTYPE_VOLUME ? &volume
                                                         : nullptr;
    // Null both for an unknown type and for a control the line lacks. The pointer leads into this
    // reading and goes with it.
    return control && *control ? &**control : nullptr;
}

std::optional<LineReading> ReadLine(const MixerSession& session, const LineKind& line)
{
    snd_mixer_elem_t* element = ElementOf(session, line);
    if (!element)
        return std::nullopt;
    const auto channels = PlaybackChannels(element);
    if (channels.empty())
        return std::nullopt;
    LineReading reading;
    reading.element = snd_mixer_selem_get_name(element);
    reading.channels = static_cast<DWORD>(channels.size());
    reading.volume = ReadVolume(element, channels);
    reading.mute = ReadMute(element, channels);
    // Keeps the rule that a line present has at least one control.
    if (!reading.volume && !reading.mute)
        return std::nullopt;
    return reading;
}

LineReadings ReadLines(const MixerSession& session)
{
    LineReadings readings;
    for (std::size_t i = 0; i < kLineKinds.size(); ++i)
        readings[i] = ReadLine(session, kLineKinds[i]);
    return readings;
}

DWORD ScaleVolume(long value, long minimum, long maximum)
{
    // Also keeps the division below from a span of 0.
    if (maximum <= minimum)
        return 0;
    value = std::clamp(value, minimum, maximum);
    // Differences of two longs need 64 unsigned bits, their product with the scale more.
    using Wide = unsigned __int128;
    // A negative long wraps when made unsigned, but the wrap cancels in the subtraction: -6400 to
    // 0 gives a span of 6400.
    const Wide span = static_cast<Wide>(maximum) - static_cast<Wide>(minimum);
    const Wide offset = static_cast<Wide>(value) - static_cast<Wide>(minimum);
    // Adding span, half of the divisor, rounds halves up. For 50 in 0 to 100 it is (2 * 50 * 65535
    // + 100) / 200 = 32768, from an exact 32767.5; the maximum gives 65535.
    return static_cast<DWORD>((2 * offset * kVolumeMaximum + span) / (2 * span));
}

} // namespace alsamixer

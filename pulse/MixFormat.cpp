/*
 * Builds a WAVEFORMATEXTENSIBLE from two separate lookups: the sample format gives the container
 * size, valid bits and sub-format, and each channel position gives a speaker bit. Only the first
 * lookup can refuse. A position without a counterpart just adds nothing to the mask. No state is
 * kept between calls.
 */
#include "MixFormat.h"

#include "WaveFormat.h"

#include <utility>

namespace pulse {

namespace {

// Mono and front center share one bit, so the mask cannot tell them apart. The 0 for other
// positions leaves a mask unchanged when it is ORed in.
DWORD SpeakerOf(pa_channel_position_t position)
{
    switch (position) {
    case PA_CHANNEL_POSITION_MONO:
    case PA_CHANNEL_POSITION_FRONT_CENTER:
        return SPEAKER_FRONT_CENTER;
    case PA_CHANNEL_POSITION_FRONT_LEFT:
        return SPEAKER_FRONT_LEFT;
    case PA_CHANNEL_POSITION_FRONT_RIGHT:
        return SPEAKER_FRONT_RIGHT;
    case PA_CHANNEL_POSITION_LFE:
        return SPEAKER_LOW_FREQUENCY;
    case PA_CHANNEL_POSITION_REAR_LEFT:
        return SPEAKER_BACK_LEFT;
    case PA_CHANNEL_POSITION_REAR_RIGHT:
        return SPEAKER_BACK_RIGHT;
    case PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER:
        return SPEAKER_FRONT_LEFT_OF_CENTER;
    case PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER:
        return SPEAKER_FRONT_RIGHT_OF_CENTER;
    case PA_CHANNEL_POSITION_REAR_CENTER:
        return SPEAKER_BACK_CENTER;
    case PA_CHANNEL_POSITION_SIDE_LEFT:
        return SPEAKER_SIDE_LEFT;
    case PA_CHANNEL_POSITION_SIDE_RIGHT:
        return SPEAKER_SIDE_RIGHT;
    case PA_CHANNEL_POSITION_TOP_CENTER:
        return SPEAKER_TOP_CENTER;
    case PA_CHANNEL_POSITION_TOP_FRONT_LEFT:
        return SPEAKER_TOP_FRONT_LEFT;
    case PA_CHANNEL_POSITION_TOP_FRONT_CENTER:
        return SPEAKER_TOP_FRONT_CENTER;
    case PA_CHANNEL_POSITION_TOP_FRONT_RIGHT:
        return SPEAKER_TOP_FRONT_RIGHT;
    case PA_CHANNEL_POSITION_TOP_REAR_LEFT:
        return SPEAKER_TOP_BACK_LEFT;
    case PA_CHANNEL_POSITION_TOP_REAR_CENTER:
        return SPEAKER_TOP_BACK_CENTER;
    case PA_CHANNEL_POSITION_TOP_REAR_RIGHT:
        return SPEAKER_TOP_BACK_RIGHT;
    default:
        return 0;
    }
}

struct SampleLayout {
    WORD containerBits;
    WORD validBits;
    const GUID* subFormat;
};

// Both byte orders of a format give the same layout. On false, `layout` is left as it was.
bool LayoutOf(pa_sample_format_t format, SampleLayout& layout)
{
    switch (format) {
    case PA_SAMPLE_U8:
        layout = {8, 8, &comserver::kSubtypePcm};
        return true;
    case PA_SAMPLE_ALAW:
        layout = {8, 8, &comserver::kSubtypeALaw};
        return true;
    case PA_SAMPLE_ULAW:
        layout = {8, 8, &comserver::kSubtypeMuLaw};
        return true;
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
        layout = {16, 16, &comserver::kSubtypePcm};
        return true;
    // Packed samples of three bytes: a stereo frame takes 6 bytes here, against 8 for the s24-32
    // formats below.
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
        layout = {24, 24, &comserver::kSubtypePcm};
        return true;
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE:
        layout = {32, 24, &comserver::kSubtypePcm};
        return true;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
        layout = {32, 32, &comserver::kSubtypePcm};
        return true;
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE:
        layout = {32, 32, &comserver::kSubtypeIeeeFloat};
        return true;
    default:
        return false;
    }
}

} // namespace

// Front left, front right and LFE give 0x1 | 0x2 | 0x8 = 0xB. The mask can have fewer bits than
// the map has channels, since repeated positions merge and unmapped ones add none.
DWORD ChannelMaskOf(const pa_channel_map& map)
{
    DWORD mask = 0;
    for (unsigned channel = 0; channel < map.channels; ++channel)
        mask |= SpeakerOf(map.map[channel]);
    return mask;
}

bool MixFormatOf(const pa_sample_spec& sample, const pa_channel_map& map,
                 WAVEFORMATEXTENSIBLE& format)
{
    SampleLayout layout{};
    // Checked before `format` is written, so a refused sample format leaves the caller's structure
    // untouched.
    if (!LayoutOf(sample.format, layout))
        return false;
    // The channel count comes from the sample specification, not from the mask, so a channel
    // without a speaker bit is still counted.
    format = comserver::ExtensibleFormat(sample.channels, sample.rate, layout.containerBits,
                                         layout.validBits, ChannelMaskOf(map), *layout.subFormat);
    return true;
}

} // namespace pulse

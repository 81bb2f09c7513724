// A sink's sample format and channel map as the platform's mix format.
#pragma once

#include <pulse/pulseaudio.h>

#include <windows.h>
#include <mmreg.h>

namespace pulse {

// The speaker positions of the channel map; positions the platform has no bit for (the
// auxiliary ones) are left out.
DWORD ChannelMaskOf(const pa_channel_map& map);

// WAVE_FORMAT_EXTENSIBLE: container and valid bits per sample (s24-32 keeps 24 valid bits in 32),
// the channel mask, and the PCM, IEEE float, A-law or mu-law sub-format. False for a sample
// format without a counterpart.
bool MixFormatOf(const pa_sample_spec& sample, const pa_channel_map& map,
                 WAVEFORMATEXTENSIBLE& format);

} // namespace pulse

// Mix formats of simulated devices: the block that IAudioClient::GetMixFormat hands out, a
// WAVEFORMATEX header followed by the cbSize extension bytes it announces.
#pragma once

#include "WaveFormat.h"

#include <windows.h>
#include <mmreg.h>

#include <cstddef>
#include <vector>

namespace simaudio {

using comserver::kSubtypeIeeeFloat;
using comserver::kSubtypePcm;

class MixFormat {
public:
    // The header as given; the cbSize extension bytes it announces are zero.
    explicit MixFormat(const WAVEFORMATEX& format);
    // The header and as much of the extension as its cbSize announces (22 for the usual layout).
    explicit MixFormat(const WAVEFORMATEXTENSIBLE& format);

    WAVEFORMATEX Header() const;
    const BYTE* Data() const { return bytes_.data(); }
    std::size_t Size() const { return bytes_.size(); }
    WORD Channels() const { return Header().nChannels; }

    friend bool operator==(const MixFormat&, const MixFormat&) = default;

private:
    MixFormat(const void* block, std::size_t available);

    std::vector<BYTE> bytes_;
};

// The usual speaker positions for a channel count: mono centre, stereo, quad, 5.1, 7.1, else
// the first positions in order.
DWORD DefaultChannelMask(WORD channels);

// 32-bit float samples, as the shared-mode engine mixes; extensible: WAVE_FORMAT_EXTENSIBLE with
// cbSize 22, the default channel mask and the IEEE float subformat.
MixFormat MakeFloatFormat(WORD channels, DWORD samplesPerSec, bool extensible);
// Integer samples; extensible as above with the PCM subformat.
MixFormat MakePcmFormat(WORD channels, DWORD samplesPerSec, WORD bitsPerSample, bool extensible);

} // namespace simaudio

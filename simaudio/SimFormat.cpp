/*
 * Builds the byte block of a mix format and reads its header back. The public makers choose tag,
 * subtype and sample size, Make picks the plain or extensible layout, and the private constructor
 * copies the result into bytes_. From then on the size follows from the cbSize in the header.
 */
#include "SimFormat.h"

#include <algorithm>
#include <cstring>

namespace simaudio {

namespace {

constexpr std::size_t kHeaderSize = sizeof(WAVEFORMATEX);

MixFormat Make(WORD tag, const GUID& subtype, WORD channels, DWORD samplesPerSec,
               WORD bitsPerSample, bool extensible)
{
    if (!extensible)
        return MixFormat(comserver::WaveHeader(tag, channels, samplesPerSec, bitsPerSample));
    // The tag goes unused in this layout; the subtype tells the sample type instead.
    return MixFormat(comserver::ExtensibleFormat(channels, samplesPerSec, bitsPerSample,
                                                 bitsPerSample, DefaultChannelMask(channels),
                                                 subtype));
}

} // namespace

MixFormat::MixFormat(const void* block, std::size_t available)
{
    WAVEFORMATEX header;
    std::memcpy(&header, block, kHeaderSize);
    // New bytes are zero, and min keeps the copy within both blocks. A full extensible format with
    // cbSize 22 gives 18 + 22 = 40 bytes.
    bytes_.resize(kHeaderSize + header.cbSize);
    std::memcpy(bytes_.data(), block, std::min(available, bytes_.size()));
}

MixFormat::MixFormat(const WAVEFORMATEX& format) : MixFormat(&format, sizeof format) {}

MixFormat::MixFormat(const WAVEFORMATEXTENSIBLE& format) : MixFormat(&format, sizeof format) {}

WAVEFORMATEX MixFormat::Header() const
{
    WAVEFORMATEX header;
    std::memcpy(&header, bytes_.data(), kHeaderSize);
    return header;
}

DWORD DefaultChannelMask(WORD channels)
{
    constexpr DWORD front = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    constexpr DWORD back = SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT;
    constexpr DWORD fivePointOne = front | SPEAKER_FRONT_CENTER | SPEAKER_LOW_FREQUENCY | back;
    switch (channels) {
    case 1:
        return SPEAKER_FRONT_CENTER;
    case 2:
        return front;
    case 4:
        return front | back;
    case 6:
        return fivePointOne;
    case 8:
        return fivePointOne | SPEAKER_SIDE_LEFT | SPEAKER_SIDE_RIGHT;
    default:
        // Three channels give (1 << 3) - 1 = 7, the three lowest positions. From 32 channels on
        // the shift would be undefined for a 32-bit value, so all bits are set directly.
        return channels >= 32 ? 0xFFFFFFFFu : (DWORD{1} << channels) - 1;
    }
}

MixFormat MakeFloatFormat(WORD channels, DWORD samplesPerSec, bool extensible)
{
    return Make(WAVE_FORMAT_IEEE_FLOAT, comserver::kSubtypeIeeeFloat, channels, samplesPerSec, 32,
                extensible);
}

MixFormat MakePcmFormat(WORD channels, DWORD samplesPerSec, WORD bitsPerSample, bool extensible)
{
    return Make(WAVE_FORMAT_PCM, comserver::kSubtypePcm, channels, samplesPerSec, bitsPerSample,
                extensible);
}

} // namespace simaudio

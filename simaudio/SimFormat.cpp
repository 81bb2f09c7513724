#include "SimFormat.h"

#include <algorithm>
#include <cstring>

namespace simaudio {

// KSDATAFORMAT_SUBTYPE_PCM and KSDATAFORMAT_SUBTYPE_IEEE_FLOAT.
const GUID kSubtypePcm = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const GUID kSubtypeIeeeFloat = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

namespace {

constexpr std::size_t kHeaderSize = sizeof(WAVEFORMATEX);
constexpr WORD kExtensibleSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
constexpr DWORD kSpeakerSideLeft = 0x200;
constexpr DWORD kSpeakerSideRight = 0x400;

WAVEFORMATEX Header(WORD tag, WORD channels, DWORD samplesPerSec, WORD bitsPerSample)
{
    WAVEFORMATEX format{};
    format.wFormatTag = tag;
    format.nChannels = channels;
    format.nSamplesPerSec = samplesPerSec;
    format.wBitsPerSample = bitsPerSample;
    format.nBlockAlign = static_cast<WORD>(channels * bitsPerSample / 8);
    format.nAvgBytesPerSec = samplesPerSec * format.nBlockAlign;
    return format;
}

MixFormat Make(WORD tag, const GUID& subtype, WORD channels, DWORD samplesPerSec,
               WORD bitsPerSample, bool extensible)
{
    if (!extensible)
        return MixFormat(Header(tag, channels, samplesPerSec, bitsPerSample));
    WAVEFORMATEXTENSIBLE format{};
    format.Format = Header(WAVE_FORMAT_EXTENSIBLE, channels, samplesPerSec, bitsPerSample);
    format.Format.cbSize = kExtensibleSize;
    format.Samples.wValidBitsPerSample = bitsPerSample;
    format.dwChannelMask = DefaultChannelMask(channels);
    format.SubFormat = subtype;
    return MixFormat(format);
}

} // namespace

MixFormat::MixFormat(const void* block, std::size_t available)
{
    WAVEFORMATEX header;
    std::memcpy(&header, block, kHeaderSize);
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
        return fivePointOne | kSpeakerSideLeft | kSpeakerSideRight;
    default:
        return channels >= 32 ? 0xFFFFFFFFu : (DWORD{1} << channels) - 1;
    }
}

MixFormat MakeFloatFormat(WORD channels, DWORD samplesPerSec, bool extensible)
{
    return Make(WAVE_FORMAT_IEEE_FLOAT, kSubtypeIeeeFloat, channels, samplesPerSec, 32, extensible);
}

MixFormat MakePcmFormat(WORD channels, DWORD samplesPerSec, WORD bitsPerSample, bool extensible)
{
    return Make(WAVE_FORMAT_PCM, kSubtypePcm, channels, samplesPerSec, bitsPerSample, extensible);
}

} // namespace simaudio

/*
 * Fills wave format structures by value and copies finished blocks into COM task memory.
 * ExtensibleFormat starts from WaveHeader and then sets the extension's fields. A block from
 * CopyToTaskMemory is released with CoTaskMemFree.
 */
#include "WaveFormat.h"

#include <objbase.h>

#include <cstring>

namespace comserver {

// The four ids differ only in their first field, which equals the matching WAVE_FORMAT tag.
const GUID kSubtypePcm = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const GUID kSubtypeIeeeFloat = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const GUID kSubtypeALaw = {
    0x00000006, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const GUID kSubtypeMuLaw = {
    0x00000007, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

WAVEFORMATEX WaveHeader(WORD tag, WORD channels, DWORD samplesPerSec, WORD bitsPerSample)
{
    WAVEFORMATEX format{};
    format.wFormatTag = tag;
    format.nChannels = channels;
    format.nSamplesPerSec = samplesPerSec;
    format.wBitsPerSample = bitsPerSample;
    // Stereo at 16 bits gives 2 * 16 / 8 = 4 bytes a frame, and so 192000 bytes a second at 48000
    // Hz.
    format.nBlockAlign = static_cast<WORD>(channels * bitsPerSample / 8);
    format.nAvgBytesPerSec = samplesPerSec * format.nBlockAlign;
    return format;
}

WAVEFORMATEXTENSIBLE ExtensibleFormat(WORD channels, DWORD samplesPerSec, WORD containerBits,
                                      WORD validBits, DWORD channelMask, const GUID& subFormat)
{
    WAVEFORMATEXTENSIBLE format{};
    // Alignment and byte rate follow the container, not the valid bits: 24 valid bits in a
    // container of 32 take 4 bytes a sample.
    format.Format = WaveHeader(WAVE_FORMAT_EXTENSIBLE, channels, samplesPerSec, containerBits);
    format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    format.Samples.wValidBitsPerSample = validBits;
    format.dwChannelMask = channelMask;
    format.SubFormat = subFormat;
    return format;
}

WAVEFORMATEX* CopyToTaskMemory(const void* block, std::size_t size)
{
    void* copy = CoTaskMemAlloc(size);
    if (copy)
        std::memcpy(copy, block, size);
    return static_cast<WAVEFORMATEX*>(copy);
}

} // namespace comserver

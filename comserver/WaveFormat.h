// Wave format blocks as the platform lays them out: the WAVEFORMATEX header and the extensible
// layout that IAudioClient::GetMixFormat hands out.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include <cstddef>

namespace comserver {

// KSDATAFORMAT_SUBTYPE_PCM, _IEEE_FLOAT, _ALAW and _MULAW.
extern const GUID kSubtypePcm;
extern const GUID kSubtypeIeeeFloat;
extern const GUID kSubtypeALaw;
extern const GUID kSubtypeMuLaw;

// The header of a format with no extension; block alignment and byte rate follow from the rest.
WAVEFORMATEX WaveHeader(WORD tag, WORD channels, DWORD samplesPerSec, WORD bitsPerSample);

// WAVE_FORMAT_EXTENSIBLE with cbSize 22: samples of `containerBits` that carry `validBits`.
WAVEFORMATEXTENSIBLE ExtensibleFormat(WORD channels, DWORD samplesPerSec, WORD containerBits,
                                      WORD validBits, DWORD channelMask, const GUID& subFormat);

// A copy of `size` bytes in task memory, or nullptr when there is no memory.
WAVEFORMATEX* CopyToTaskMemory(const void* block, std::size_t size);

} // namespace comserver

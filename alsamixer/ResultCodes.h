// ALSA's failures as the mixer's result codes.
#pragma once

#include <windows.h>
#include <mmsystem.h>

namespace alsamixer {

// The mixer result code closest in meaning to a negative error number from ALSA; 0 for 0.
MMRESULT ResultOfAlsaError(int error);

} // namespace alsamixer

// Where ALSA's mixer lies for the program: a library of its own, loaded at the first mixer call.
#pragma once

#include <standin.h>

namespace alsamixer {

// The library's file name; it lies beside the stand-in's library.
inline constexpr const char* kDriverLibrary = "libalsamixer.so";
// Its entry: makes the driver over the system's control devices, installed as the stand-in's
// mixer driver; deleting it puts back the driver it replaced.
inline constexpr const char* kDriverEntry = "MakeAlsaMixerDriver";
using MakeDriver = standin::MixerDriver* (*)();

} // namespace alsamixer

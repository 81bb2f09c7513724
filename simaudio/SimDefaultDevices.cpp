// A small set of simulated devices, for the benchmarks.
#include "AudioService.h"

namespace simaudio {

// The three differ in channel count, sample type, volume and mute state, and between them cover
// the plain and the extensible header.
void AddDefaultDevices(AudioService& service)
{
    service.AddDevice({.id = u"{0.0.0.00000000}.{simaudio-speakers}",
                       .friendlyName = u"Speakers (Simulated Audio)",
                       .format = MakeFloatFormat(2, 48000, true),
                       .masterVolume = 0.75f});
    // With extensible false the six channels go out under a plain header, so no speaker mask comes
    // with them.
    service.AddDevice({.id = u"{0.0.0.00000000}.{simaudio-surround}",
                       .friendlyName = u"Surround Output (Simulated Audio)",
                       .format = MakeFloatFormat(6, 44100, false),
                       .masterVolume = 0.5f});
    // Starts muted with its volume kept at 0.3.
    service.AddDevice({.id = u"{0.0.0.00000000}.{simaudio-headphones}",
                       .friendlyName = u"Headphones (Simulated Audio)",
                       .format = MakePcmFormat(2, 44100, 16, false),
                       .masterVolume = 0.3f,
                       .mute = true});
}

} // namespace simaudio

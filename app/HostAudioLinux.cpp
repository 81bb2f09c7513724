#include "HostAudio.h"

#include "AlsaMixer.h"
#include "PulseAudioService.h"
#include "ComObj.h"

#include <stdexcept>

// The endpoint audio service over the sound server the user runs (PULSE_SERVER, as for every
// PulseAudio client, else the user's own). It connects when the window asks for the first
// enumerator; without a server the window shows that no enumerator could be made.
//
// The registration needs the thread in COM; leaving goes after the service is revoked.
struct THostAudio::Impl {
    Impl()
    {
        if (FAILED(apartment.Result()))
            throw std::runtime_error("The audio service cannot enter COM");
        if (FAILED(endpoints.Register()))
            throw std::runtime_error("The audio service cannot be registered");
    }

    TComApartment apartment;
    pulse::AudioService endpoints;
    alsamixer::AlsaMixer mixer; // the mixer calls, for legacy mode
};

THostAudio::THostAudio() : impl_(std::make_unique<Impl>()) {}

THostAudio::~THostAudio() = default;

#include "HostAudio.h"

#include "ComObj.h"
#include "MixerOnDemand.h"

#include <stdexcept>

// The endpoint interfaces need nothing here: the platform's COM loads the endpoint audio library
// from the program's Windows folder when the window asks for the first enumerator. The mixer
// calls are answered by ALSA's mixer, for legacy mode, loaded at the first of them.
//
// The thread stays in COM until after the application is gone, so that the endpoint library is
// unloaded once everything the window held of it has been released.
struct THostAudio::Impl {
    Impl()
    {
        if (FAILED(apartment.Result()))
            throw std::runtime_error("The audio service cannot enter COM");
    }

    TComApartment apartment;
    alsamixer::MixerOnDemand mixer{alsamixer::DriverLibraryBesideTheStandIn()};
};

THostAudio::THostAudio() : impl_(std::make_unique<Impl>()) {}

THostAudio::~THostAudio() = default;

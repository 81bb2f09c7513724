#include "HostAudio.h"

#include "AlsaMixer.h"
#include "AudioService.h"
#include "ComObj.h"

#include <stdexcept>

// The registration needs the thread in COM; leaving goes after the service is revoked.
struct THostAudio::Impl {
    Impl()
    {
        if (FAILED(apartment.Result()))
            throw std::runtime_error("The simulated audio service cannot enter COM");
        simaudio::AddDefaultDevices(service);
        if (FAILED(service.Register()))
            throw std::runtime_error("The simulated audio service cannot be registered");
    }

    TComApartment apartment;
    simaudio::AudioService service;
    alsamixer::AlsaMixer mixer; // the mixer calls, for legacy mode
};

THostAudio::THostAudio() : impl_(std::make_unique<Impl>()) {}

THostAudio::~THostAudio() = default;

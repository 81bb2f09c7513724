// Makers of the objects that the simulated service hands out, one per endpoint interface. Each
// object keeps the service's state alive and answers for one device (the enumerator and the
// collection for all of them).
#pragma once

#include "MMDevApi.h"
#include "SimCore.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace simaudio {

using CorePtr = std::shared_ptr<ServiceCore>;

ComRef<IMMDeviceEnumerator> MakeEndpointEnumerator(CorePtr core);
// A snapshot: the device numbers in index order, fixed for the collection's life.
ComRef<IMMDeviceCollection> MakeEndpointCollection(CorePtr core,
                                                   std::vector<std::uint32_t> devices);
ComRef<IMMDevice> MakeEndpointDevice(CorePtr core, std::uint32_t device);
ComRef<IPropertyStore> MakeEndpointPropertyStore(CorePtr core, std::uint32_t device);
ComRef<IAudioClient> MakeEndpointAudioClient(CorePtr core, std::uint32_t device);
ComRef<IAudioMeterInformation> MakeEndpointMeter(CorePtr core, std::uint32_t device);
ComRef<IAudioEndpointVolume> MakeEndpointVolume(CorePtr core, std::uint32_t device);
ComRef<IAudioSessionManager> MakeEndpointSessionManager(CorePtr core, std::uint32_t device);
ComRef<IAudioSessionControl> MakeEndpointSessionControl(CorePtr core, std::uint32_t device);
ComRef<ISimpleAudioVolume> MakeEndpointSimpleVolume(CorePtr core, std::uint32_t device);

// Handed to COM for CLSID_MMDeviceEnumerator. Not on the live list: the registration holds it.
ComRef<IClassFactory> MakeEnumeratorFactory(CorePtr core);

} // namespace simaudio

// The data block that IAudioEndpointVolumeCallback::OnNotify is given.
#pragma once

#include "MMDevApi.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace comserver {

struct FreeBlock {
    void operator()(void* block) const { std::free(block); }
};
using VolumeNotification = std::unique_ptr<AUDIO_VOLUME_NOTIFICATION_DATA, FreeBlock>;

// Laid out as the platform does: the channel volumes run on past the one-element array at the
// end of the structure. Throws std::bad_alloc.
VolumeNotification MakeVolumeNotification(const GUID& context, bool muted, float masterVolume,
                                          const std::vector<float>& channelVolumes);

} // namespace comserver

// What the callbacks of volume changes are given: the event context of a change, and the data
// block of IAudioEndpointVolumeCallback::OnNotify.
#pragma once

#include "MMDevApi.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace comserver {

// The event context a setter was given, which its change reports: GUID_NULL for none.
inline GUID ContextOf(LPCGUID context)
{
    return context ? *context : GUID_NULL;
}

struct FreeBlock {
    void operator()(void* block) const { std::free(block); }
};
using VolumeNotification = std::unique_ptr<AUDIO_VOLUME_NOTIFICATION_DATA, FreeBlock>;

// Laid out as the platform does: the channel volumes run on past the one-element array at the
// end of the structure. Throws std::bad_alloc.
VolumeNotification MakeVolumeNotification(const GUID& context, bool muted, float masterVolume,
                                          const std::vector<float>& channelVolumes);

} // namespace comserver

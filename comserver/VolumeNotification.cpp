/*
 * Builds the zeroed, variable-length data block for volume callbacks, owned by a pointer that
 * releases it with std::free to match std::calloc.
 */
#include "VolumeNotification.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace comserver {

VolumeNotification MakeVolumeNotification(const GUID& context, bool muted, float masterVolume,
                                          const std::vector<float>& channelVolumes)
{
    constexpr std::size_t volumesOffset =
        offsetof(AUDIO_VOLUME_NOTIFICATION_DATA, afChannelVolumes);
    const std::size_t volumesSize = channelVolumes.size() * sizeof(float);
    // Two channels need 28 + 8 = 36 bytes; with no channels the offset of 28 falls short of the
    // structure's own 32, so the larger is taken.
    const std::size_t size =
        std::max(sizeof(AUDIO_VOLUME_NOTIFICATION_DATA), volumesOffset + volumesSize);
    VolumeNotification block(static_cast<AUDIO_VOLUME_NOTIFICATION_DATA*>(std::calloc(1, size)));
    if (!block)
        throw std::bad_alloc();
    block->guidEventContext = context;
    block->bMuted = muted ? TRUE : FALSE;
    block->fMasterVolume = masterVolume;
    block->nChannels = static_cast<UINT>(channelVolumes.size());
    std::memcpy(reinterpret_cast<BYTE*>(block.get()) + volumesOffset, channelVolumes.data(),
                volumesSize);
    return block;
}

} // namespace comserver

// The device collection made last on a connection, kept without a reference of its own: while
// the sinks stay as they are, enumerations share it, and with it the devices it has made. Every
// component enumerates the devices and reads every device's name, so with n sinks n components
// make n objects, not n times n.
#pragma once

#include "ComObject.h"
#include "ComRef.h"
#include "MMDevApi.h"

#include <cstdint>
#include <mutex>

namespace pulse {

class CollectionCache {
public:
    using Collection = comserver::ComObject<IMMDeviceCollection>;

    // The collection kept for `stateMask` and the model's `generation`, with a reference for
    // the caller; empty when there is none, or it is on its way out.
    comserver::ComRef<IMMDeviceCollection> Find(DWORD stateMask, std::uint64_t generation)
    {
        std::lock_guard lock(mutex_);
        if (!collection_ || stateMask != stateMask_ || generation != generation_ ||
            !collection_->TryAddRef())
            return {};
        return comserver::ComRef<IMMDeviceCollection>::Adopt(collection_);
    }

    void Keep(Collection* collection, DWORD stateMask, std::uint64_t generation)
    {
        std::lock_guard lock(mutex_);
        collection_ = collection;
        stateMask_ = stateMask;
        generation_ = generation;
    }

    // From the collection's destructor.
    void Forget(const Collection* collection)
    {
        std::lock_guard lock(mutex_);
        if (collection_ == collection)
            collection_ = nullptr;
    }

private:
    std::mutex mutex_;
    Collection* collection_ = nullptr;
    DWORD stateMask_ = 0;
    std::uint64_t generation_ = 0;
};

} // namespace pulse

// The callbacks registered with the sinks, by sink name, and the values of each sink's default
// session. Shared between the connection and the reports on their way to the callbacks; once
// the connection is down, it holds nothing and takes nothing more.
#pragma once

#include "ComRef.h"
#include "MMDevApi.h"
#include "Registrations.h"
#include "AudioResults.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pulse {

using comserver::kServiceNotRunning;

template <class Callback> class CallbackRegistry {
public:
    // E_POINTER for no callback; kServiceNotRunning once closed.
    HRESULT Register(const std::string& sink, Callback* callback)
    {
        if (!callback)
            return E_POINTER;
        std::lock_guard lock(mutex_);
        if (closed_)
            return kServiceNotRunning;
        comserver::AddRegistration(bySink_[sink], callback);
        return S_OK;
    }

    // False when the callback is not registered with the sink. The reference goes after the
    // lock is left.
    bool Unregister(const std::string& sink, Callback* callback)
    {
        comserver::ComRef<Callback> taken;
        std::lock_guard lock(mutex_);
        const auto found = bySink_.find(sink);
        if (found == bySink_.end())
            return false;
        taken = comserver::TakeRegistration(found->second, callback);
        if (found->second.empty())
            bySink_.erase(found);
        return static_cast<bool>(taken);
    }

    comserver::Registrations<Callback> Retained(const std::string& sink) const
    {
        std::lock_guard lock(mutex_);
        const auto found = bySink_.find(sink);
        return found == bySink_.end() ? comserver::Registrations<Callback>{}
                                      : comserver::Retained(found->second);
    }

    std::size_t Count() const
    {
        std::lock_guard lock(mutex_);
        std::size_t count = 0;
        for (const auto& [sink, callbacks] : bySink_)
            count += callbacks.size();
        return count;
    }

    // Refuses every later registration and hands over the ones there are, for the caller to
    // release outside any lock.
    std::vector<comserver::Registrations<Callback>> Close()
    {
        std::vector<comserver::Registrations<Callback>> taken;
        std::lock_guard lock(mutex_);
        closed_ = true;
        for (auto& [sink, callbacks] : bySink_)
            taken.push_back(std::move(callbacks));
        bySink_.clear();
        return taken;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, comserver::Registrations<Callback>> bySink_;
    bool closed_ = false;
};

using EndpointRegistry = CallbackRegistry<IAudioEndpointVolumeCallback>;

// The process's default session on one sink: the volume and mute that its streams get.
struct SessionValues {
    float volume = 1.0f;
    bool mute = false;
};

class SessionRegistry {
public:
    CallbackRegistry<IAudioSessionEvents> callbacks;

    // Whether the session's values were ever changed.
    bool Changed(const std::string& sink) const
    {
        std::lock_guard lock(mutex_);
        return values_.count(sink) != 0;
    }
    SessionValues Values(const std::string& sink) const
    {
        std::lock_guard lock(mutex_);
        const auto found = values_.find(sink);
        return found == values_.end() ? SessionValues{} : found->second;
    }
    // Changes what is given and returns the values after the change.
    SessionValues Change(const std::string& sink, std::optional<float> volume,
                         std::optional<bool> mute)
    {
        std::lock_guard lock(mutex_);
        SessionValues& values = values_[sink];
        values.volume = volume.value_or(values.volume);
        values.mute = mute.value_or(values.mute);
        return values;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, SessionValues> values_;
};

} // namespace pulse

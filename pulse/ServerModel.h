// What a connection knows of the server: each sink as the server last described it, and the name
// of the default sink. The connection's watch writes it on the loop's thread as the server's
// replies come in, before it reports what they changed; the endpoint objects read it from any
// thread without asking the server. A reading sees each sink whole, as one reply described it.
#pragma once

#include "SinkFacts.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pulse {

class ServerModel {
public:
    // A sink new to the model or described anew.
    void Put(SinkFacts sink);
    void Remove(std::uint32_t index);
    void SetDefaultSink(std::string name);

    // The names of the sinks whose state (DeviceStateOf) is in `stateMask`, in the server's
    // index order, and the generation they belong to.
    std::vector<std::string> Names(DWORD stateMask, std::uint64_t& generation) const;
    // Changes whenever a sink comes or goes, or its name, friendly name or state changes: while
    // it stays, so do the names of every state mask and every sink's friendly name. Read without
    // the model's lock.
    std::uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }
    // False when there is no sink of that name; else `read` is given the sink, under the
    // model's lock, which it must not take again.
    template <class Read> bool ReadSink(const std::string& name, Read read) const
    {
        std::lock_guard lock(mutex_);
        const SinkFacts* sink = Find(name);
        if (!sink)
            return false;
        read(*sink);
        return true;
    }
    std::optional<SinkFacts> Sink(const std::string& name) const;
    // The default sink's name, when the server names one that the model has.
    std::optional<std::string> DefaultSink() const;
    std::optional<std::uint32_t> IndexOf(const std::string& name) const;
    // "" for a sink the model does not have.
    std::string NameOf(std::uint32_t index) const;

private:
    const SinkFacts* Find(const std::string& name) const;

    mutable std::mutex mutex_;
    std::map<std::uint32_t, SinkFacts> sinks_; // by index, so in the server's order
    std::unordered_map<std::string, std::uint32_t> indexes_;
    std::string defaultSink_;
    std::atomic<std::uint64_t> generation_{0}; // written under the lock
};

} // namespace pulse

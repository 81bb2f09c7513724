// The requests the endpoint objects send to the server. Each is one call: all its waits together
// take at most the connection's bound. Each answers kServiceNotRunning once the server is gone.
#pragma once

#include "Connection.h"
#include "SinkFacts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pulse {

// Every sink, in the server's index order.
HRESULT ListSinks(Connection& connection, std::vector<SinkFacts>& sinks);
// kDeviceInvalidated when there is no sink of that name (any more).
HRESULT FindSink(Connection& connection, const std::string& name, SinkFacts& sink);
// The same as part of a call that holds the lock.
HRESULT FindSink(Connection& connection, const Connection::Lock& lock, const std::string& name,
                 SinkFacts& sink);
// kElementNotFound when the server names no default sink, or one that does not exist.
HRESULT FindDefaultSink(Connection& connection, SinkFacts& sink);

// The sink's loudest channel at `scalar`, the balance kept; S_FALSE when that is its volume
// already. The report of the change carries `context`.
HRESULT SetSinkVolume(Connection& connection, const std::string& sink, float scalar,
                      const GUID& context);
// S_FALSE when the sink was in that state already. The report carries `context`.
HRESULT SetSinkMute(Connection& connection, const std::string& sink, bool mute,
                    const GUID& context);

// A stream this process plays.
struct StreamFacts {
    std::uint32_t index = PA_INVALID_INDEX;
    std::uint8_t channels = 0;
    bool corked = false;
};

// The streams this process plays on the sink.
HRESULT OwnStreams(Connection& connection, const std::string& sink,
                   std::vector<StreamFacts>& streams);
// Every channel of each stream the process plays on the sink at `scalar`, and each stream muted
// or not.
HRESULT SetOwnStreams(Connection& connection, const std::string& sink, float scalar, bool mute);

} // namespace pulse

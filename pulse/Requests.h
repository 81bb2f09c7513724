// The requests the endpoint objects send to the server: the changes they make. Each is one call:
// all its waits together take at most the connection's bound. Each answers kServiceNotRunning
// once the server is gone, and kDeviceInvalidated when the server has no sink of that name (any
// more).
#pragma once

#include "Connection.h"
#include "SinkFacts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pulse {

// The sink's loudest channel at `scalar`, the balance kept; S_FALSE when that is its volume
// already. The report of the change carries `context`. Once it returns, the connection's model
// shows the change.
HRESULT SetSinkVolume(Connection& connection, const std::string& sink, float scalar,
                      const GUID& context);
// S_FALSE when the sink was in that state already. The report carries `context`; the model shows
// the change once it returns.
HRESULT SetSinkMute(Connection& connection, const std::string& sink, bool mute,
                    const GUID& context);

// Every channel of each stream the process plays on the sink at `scalar`, and each stream muted
// or not.
HRESULT SetOwnStreams(Connection& connection, const std::string& sink, float scalar, bool mute);

} // namespace pulse

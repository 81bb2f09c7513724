// The streams this process plays, kept current from the server's sink-input events: a new one
// takes the session volume and mute of its sink's default session, and a session whose first
// stream starts playing, or whose last one stops, reports its new state to its callbacks.
//
// Every member runs under the connection's lock: on the loop's thread for the server's events
// and replies, on a caller's thread for a session's state.
#pragma once

#include "CallbackRegistry.h"
#include "Notifier.h"

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace pulse {

class SessionWatch {
public:
    // `sinkName` tells the name of a sink by its index, or "" for one it does not know.
    SessionWatch(comserver::Notifier& notifier, std::shared_ptr<SessionRegistry> sessions,
                 std::function<std::string(std::uint32_t)> sinkName);
    SessionWatch(const SessionWatch&) = delete;
    SessionWatch& operator=(const SessionWatch&) = delete;

    // A stream as the server listed it when the connection started: nothing is changed or
    // reported.
    void Learn(const pa_sink_input_info& info);
    void OnStreamEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index);

    // Whether a stream of this process plays on the sink: the state the sink's session last
    // reported.
    bool Playing(std::uint32_t sink) const;

private:
    struct Stream {
        std::uint32_t sink;
        bool playing;
    };

    static void OnStreamRead(pa_context* context, const pa_sink_input_info* info, int eol,
                             void* self);
    void Update(pa_context* context, const pa_sink_input_info& info);
    void Forget(std::uint32_t index);
    void GiveSessionValues(pa_context* context, const pa_sink_input_info& info);
    // Reports the state of the sink's session when it is not `before` any more.
    void ReportIfChanged(std::uint32_t sink, bool before);

    comserver::Notifier& notifier_;
    const std::shared_ptr<SessionRegistry> sessions_;
    const std::function<std::string(std::uint32_t)> sinkName_;
    std::map<std::uint32_t, Stream> streams_; // this process's, by index
};

// Whether a stream is one this process plays.
bool OwnStream(const pa_sink_input_info& info);

} // namespace pulse

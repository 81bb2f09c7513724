// What the connection knows of each sink's volume and mute, kept current from the server's sink
// events, and the report of every real change to the callbacks registered with that sink. The
// server also sends sink events for other reasons (state, latency, ports), which report nothing.
//
// Every member runs under the connection's lock: on the loop's thread for the server's events
// and replies, on a caller's thread for the changes this process requests.
#pragma once

#include "CallbackRegistry.h"
#include "Notifier.h"

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pulse {

class VolumeWatch {
public:
    VolumeWatch(comserver::Notifier& notifier, std::shared_ptr<EndpointRegistry> endpoints);
    VolumeWatch(const VolumeWatch&) = delete;
    VolumeWatch& operator=(const VolumeWatch&) = delete;

    // A sink as the server listed it when the connection started: nothing is reported.
    void Learn(const pa_sink_info& info);
    // A sink event: a new or changed sink is read again, a removed one forgotten.
    void OnSinkEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index);

    // The name of a sink it knows, by index; "" for any other.
    std::string NameOf(std::uint32_t sink) const;

    // A change this process is about to send to the server. The report of that change carries
    // `context`; a report of any other change carries GUID_NULL.
    void ExpectVolume(std::uint32_t sink, const pa_cvolume& volume, const GUID& context);
    void ExpectMute(std::uint32_t sink, bool mute, const GUID& context);

private:
    struct Reading {
        pa_cvolume volume;
        bool mute;
    };
    struct SinkState {
        std::string name;
        std::optional<Reading> last;
        bool reading = false;   // a request for the sink's state is on its way
        bool readAgain = false; // an event came meanwhile: read once more when it is back
    };
    // Requests and readings are numbered in the order they are sent; the server handles them
    // in that order, so a reading includes exactly the changes sent before it.
    struct Expectation {
        std::uint64_t sent;
        std::optional<pa_cvolume> volume;
        std::optional<bool> mute;
        GUID context;
    };
    struct PendingRead {
        std::uint32_t sink;
        std::uint64_t sent;
    };

    void Read(pa_context* context, std::uint32_t sink);
    static void OnSinkRead(pa_context* context, const pa_sink_info* info, int eol, void* self);
    void Update(const pa_sink_info& info, std::uint64_t sent);
    GUID ContextOfChange(std::uint32_t sink, const Reading& now, std::uint64_t sent);
    void Report(const std::string& sink, const Reading& now, const GUID& context);

    comserver::Notifier& notifier_;
    const std::shared_ptr<EndpointRegistry> endpoints_;
    std::map<std::uint32_t, SinkState> sinks_;
    std::map<std::uint32_t, std::vector<Expectation>> expected_;
    std::deque<PendingRead> reads_; // in the order they were sent, as their replies come
    std::uint64_t sent_ = 0;
};

} // namespace pulse

// Keeps a connection's model of the server current from the server's sink and server events, and
// reports every real change of a sink's volume or mute to the callbacks registered with that
// sink. The server also sends sink events for other reasons (state, latency, ports), which renew
// the model and report nothing.
//
// Each reply goes into the model before its report is posted, so a reading made on a report
// shows at least what was reported. Every member runs under the connection's lock: on the loop's
// thread for the server's events and replies, on a caller's thread for the requests this process
// makes.
#pragma once

#include "CallbackRegistry.h"
#include "Notifier.h"
#include "ServerModel.h"

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pulse {

class ServerWatch {
public:
    ServerWatch(ServerModel& model, comserver::Notifier& notifier,
                std::shared_ptr<EndpointRegistry> endpoints);
    ServerWatch(const ServerWatch&) = delete;
    ServerWatch& operator=(const ServerWatch&) = delete;

    // The requests that fill the model when the connection starts: every sink, and the server's
    // default sink. Nothing is reported. Each returns the operation for the caller to await and
    // let go, or nullptr when the request could not be sent.
    pa_operation* ListSinks(pa_context* context);
    pa_operation* ReadServer(pa_context* context);

    // A sink event: a new or changed sink is read again, a removed one forgotten.
    void OnSinkEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index);
    // A server event: the default sink may have changed.
    void OnServerEvent(pa_context* context);

    // Reads the sink now, whatever is on its way already: once the operation is done, the model
    // shows the sink as the server had it after every request sent before this one, or no longer
    // has it when the server has no such sink. A read that fails otherwise leaves the sink as
    // the model had it. For the caller to await and let go; nullptr when the request could not
    // be sent.
    pa_operation* ReadNow(pa_context* context, std::uint32_t sink);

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
        unsigned reads = 0;     // requests for the sink's state on their way
        bool readAgain = false; // an event came meanwhile: read once more when they are back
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

    static void OnSinkListed(pa_context* context, const pa_sink_info* info, int eol, void* self);
    static void OnSinkRead(pa_context* context, const pa_sink_info* info, int eol, void* self);
    static void OnServerRead(pa_context* context, const pa_server_info* info, void* self);
    void ReadDone(pa_context* context, const PendingRead& read, bool gone);
    void Update(const pa_sink_info& info, std::uint64_t sent);
    void Forget(std::uint32_t sink);
    GUID ContextOfChange(std::uint32_t sink, const Reading& now, std::uint64_t sent);
    void Report(const std::string& sink, const Reading& now, const GUID& context);

    ServerModel& model_;
    comserver::Notifier& notifier_;
    const std::shared_ptr<EndpointRegistry> endpoints_;
    std::map<std::uint32_t, SinkState> sinks_;
    std::map<std::uint32_t, std::vector<Expectation>> expected_;
    std::deque<PendingRead> reads_; // in the order they were sent, as their replies come
    std::uint64_t sent_ = 0;
    unsigned serverReads_ = 0;
    bool readServerAgain_ = false;
};

} // namespace pulse

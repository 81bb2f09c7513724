/*
 * Carries volume and mute changes to the sound server, each call holding the connection's lock. A
 * sink change goes through four steps: read the sink anew, stop if the wanted value is there
 * already, tell the watch what to expect, then send the change with a reading right behind it. A
 * stream change asks the server for the process's streams on the sink and sets them one by one.
 * The server's replies are written to locals of the waiting function, which must therefore outlive
 * the operation it awaits.
 */
#include "Requests.h"

#include "ServerWatch.h"
#include "SessionWatch.h"

namespace pulse {

namespace {

// Callers start the flag at false, so only a reply that reports success turns it true.
void OnSuccess(pa_context*, int success, void* succeeded)
{
    *static_cast<bool*>(succeeded) = success != 0;
}

// The sink as the server has it now: read anew into the model, then taken from there.
HRESULT ReadFresh(Connection& connection, const Connection::Lock& lock, const std::string& name,
                  SinkFacts& sink)
{
    const std::optional<std::uint32_t> index = connection.Model().IndexOf(name);
    if (!index)
        return kDeviceInvalidated;
    // The reading goes through the watch, whose reply handler writes the model; nothing is
    // returned here directly.
    if (const HRESULT result = connection.Await(
            lock, connection.Watch(lock).ReadNow(connection.Context(lock), *index));
        FAILED(result))
        return result;
    // Looked up a second time because the reading itself may have removed the sink: when the
    // server answers that it has no such entity, the watch forgets it.
    std::optional<SinkFacts> read = connection.Model().Sink(name);
    if (!read)
        return kDeviceInvalidated;
    sink = std::move(*read);
    return S_OK;
}

// Awaits a change of the sink together with a reading sent right after it, so that the model
// shows the change once this returns. A refused change of a sink that was there a moment ago: it
// went meanwhile.
HRESULT Settle(Connection& connection, const Connection::Lock& lock, std::uint32_t sink,
               pa_operation* change, const bool& succeeded)
{
    // Sent before the change is awaited, so the server handles the two back to back and the
    // reading includes the change. If the change could not be sent, there is nothing to read.
    pa_operation* reading =
        change ? connection.Watch(lock).ReadNow(connection.Context(lock), sink) : nullptr;
    // Both operations are awaited before either result is judged, so a failed change does not
    // leave its reading unawaited.
    const HRESULT changed = connection.Await(lock, change);
    const HRESULT read = change ? connection.Await(lock, reading) : S_OK;
    if (FAILED(changed))
        return changed;
    // A reference to the caller's flag, filled in by OnSuccess during the wait above; it means
    // nothing before that wait has ended.
    if (!succeeded)
        return kDeviceInvalidated;
    return read;
}

// A stream this process plays.
struct StreamFacts {
    std::uint32_t index = PA_INVALID_INDEX;
    std::uint8_t channels = 0;
};

struct StreamsReply {
    std::uint32_t sink;
    std::vector<StreamFacts>* streams;
};

// Runs once for each stream the server lists and once more with a non-zero `eol` and nothing to
// add. The list covers all clients, hence the test for both the sink and the process.
void OnStreamListed(pa_context*, const pa_sink_input_info* info, int eol, void* reply)
{
    if (eol != 0 || !info)
        return;
    const auto& wanted = *static_cast<StreamsReply*>(reply);
    if (info->sink == wanted.sink && OwnStream(*info))
        wanted.streams->push_back({info->index, info->channel_map.channels});
}

// This process's streams on the sink called `name`, as the server lists them now.
HRESULT ListOwnStreams(Connection& connection, const Connection::Lock& lock,
                       const std::string& name, std::vector<StreamFacts>& streams)
{
    streams.clear();
    const std::optional<std::uint32_t> index = connection.Model().IndexOf(name);
    if (!index)
        return kDeviceInvalidated;
    StreamsReply reply{*index, &streams};
    return connection.Await(lock, pa_context_get_sink_input_info_list(connection.Context(lock),
                                                                      &OnStreamListed, &reply));
}

} // namespace

HRESULT SetSinkVolume(Connection& connection, const std::string& name, float scalar,
                      const GUID& context)
{
    const Connection::Lock lock(connection);
    SinkFacts sink;
    if (const HRESULT result = ReadFresh(connection, lock, name, sink); FAILED(result))
        return result;
    const pa_cvolume volume = ScaledTo(sink.volume, scalar);
    // Compared after scaling, in the server's own volume units, so a scalar that comes out at the
    // present volume counts as no change. Returning here also leaves no expectation behind for a
    // change that is never sent.
    if (pa_cvolume_equal(&volume, &sink.volume))
        return S_FALSE;
    // Must come before the change and its reading, as the watch matches them by sending number.
    // Starting from 0, the reading in ReadFresh is 1, this expectation 2 and the reading in Settle
    // 3, which therefore settles it.
    connection.Watch(lock).ExpectVolume(sink.index, volume, context);
    bool succeeded = false;
    return Settle(connection, lock, sink.index,
                  pa_context_set_sink_volume_by_index(connection.Context(lock), sink.index, &volume,
                                                      &OnSuccess, &succeeded),
                  succeeded);
}

HRESULT SetSinkMute(Connection& connection, const std::string& name, bool mute, const GUID& context)
{
    const Connection::Lock lock(connection);
    SinkFacts sink;
    if (const HRESULT result = ReadFresh(connection, lock, name, sink); FAILED(result))
        return result;
    if (sink.mute == mute)
        return S_FALSE;
    connection.Watch(lock).ExpectMute(sink.index, mute, context);
    bool succeeded = false;
    return Settle(connection, lock, sink.index,
                  pa_context_set_sink_mute_by_index(connection.Context(lock), sink.index, mute,
                                                    &OnSuccess, &succeeded),
                  succeeded);
}

HRESULT SetOwnStreams(Connection& connection, const std::string& name, float scalar, bool mute)
{
    const Connection::Lock lock(connection);
    std::vector<StreamFacts> streams;
    if (const HRESULT result = ListOwnStreams(connection, lock, name, streams); FAILED(result))
        return result;
    // Each wait ends before the next request is sent; a failed one returns at once and leaves the
    // earlier streams changed. No streams means no requests and S_OK.
    for (const StreamFacts& stream : streams) {
        // Built anew for each stream, since their channel counts may differ.
        const pa_cvolume volume = UniformVolume(stream.channels, scalar);
        // A stream that ends meanwhile refuses the change, and needs none.
        if (const HRESULT result = connection.Await(
                lock, pa_context_set_sink_input_volume(connection.Context(lock), stream.index,
                                                       &volume, nullptr, nullptr));
            FAILED(result))
            return result;
        if (const HRESULT result = connection.Await(
                lock, pa_context_set_sink_input_mute(connection.Context(lock), stream.index, mute,
                                                     nullptr, nullptr));
            FAILED(result))
            return result;
    }
    return S_OK;
}

} // namespace pulse

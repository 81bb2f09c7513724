#include "Requests.h"

#include "SessionWatch.h"
#include "VolumeWatch.h"

#include <cstring>

namespace pulse {

namespace {

struct SinkReply {
    SinkFacts facts;
    bool found = false;
};

void OnSinkListed(pa_context*, const pa_sink_info* info, int eol, void* sinks)
{
    if (eol == 0 && info)
        static_cast<std::vector<SinkFacts>*>(sinks)->push_back(FactsOf(*info));
}

void OnSinkFound(pa_context*, const pa_sink_info* info, int eol, void* reply)
{
    if (eol == 0 && info) {
        auto& found = *static_cast<SinkReply*>(reply);
        found.facts = FactsOf(*info);
        found.found = true;
    }
}

void OnServerInfo(pa_context*, const pa_server_info* info, void* name)
{
    if (info && info->default_sink_name)
        *static_cast<std::string*>(name) = info->default_sink_name;
}

void OnSuccess(pa_context*, int success, void* succeeded)
{
    *static_cast<bool*>(succeeded) = success != 0;
}

// A refused change of a sink that was there a moment ago: it went meanwhile.
HRESULT ChangeResult(HRESULT awaited, bool succeeded)
{
    if (FAILED(awaited))
        return awaited;
    return succeeded ? S_OK : kDeviceInvalidated;
}

struct StreamsReply {
    std::uint32_t sink;
    std::vector<StreamFacts>* streams;
};

void OnStreamListed(pa_context*, const pa_sink_input_info* info, int eol, void* reply)
{
    if (eol != 0 || !info)
        return;
    const auto& wanted = *static_cast<StreamsReply*>(reply);
    if (info->sink == wanted.sink && OwnStream(*info))
        wanted.streams->push_back({info->index, info->channel_map.channels, info->corked != 0});
}

// This process's streams on the sink called `name`.
HRESULT ListOwnStreams(Connection& connection, const Connection::Lock& lock,
                       const std::string& name, std::vector<StreamFacts>& streams)
{
    streams.clear();
    SinkFacts sink;
    if (const HRESULT result = FindSink(connection, lock, name, sink); FAILED(result))
        return result;
    StreamsReply reply{sink.index, &streams};
    return connection.Await(lock, pa_context_get_sink_input_info_list(connection.Context(lock),
                                                                      &OnStreamListed, &reply));
}

} // namespace

HRESULT ListSinks(Connection& connection, std::vector<SinkFacts>& sinks)
{
    sinks.clear();
    const Connection::Lock lock(connection);
    return connection.Await(
        lock, pa_context_get_sink_info_list(connection.Context(lock), &OnSinkListed, &sinks));
}

HRESULT FindSink(Connection& connection, const std::string& name, SinkFacts& sink)
{
    const Connection::Lock lock(connection);
    return FindSink(connection, lock, name, sink);
}

HRESULT FindSink(Connection& connection, const Connection::Lock& lock, const std::string& name,
                 SinkFacts& sink)
{
    SinkReply reply;
    const HRESULT result =
        connection.Await(lock, pa_context_get_sink_info_by_name(
                                   connection.Context(lock), name.c_str(), &OnSinkFound, &reply));
    if (FAILED(result))
        return result;
    if (!reply.found)
        return kDeviceInvalidated;
    sink = std::move(reply.facts);
    return S_OK;
}

HRESULT FindDefaultSink(Connection& connection, SinkFacts& sink)
{
    const Connection::Lock lock(connection);
    std::string name;
    const HRESULT result = connection.Await(
        lock, pa_context_get_server_info(connection.Context(lock), &OnServerInfo, &name));
    if (FAILED(result))
        return result;
    if (name.empty())
        return kElementNotFound;
    const HRESULT found = FindSink(connection, lock, name, sink);
    return found == kDeviceInvalidated ? kElementNotFound : found;
}

HRESULT SetSinkVolume(Connection& connection, const std::string& name, float scalar,
                      const GUID& context)
{
    const Connection::Lock lock(connection);
    SinkFacts sink;
    if (const HRESULT result = FindSink(connection, lock, name, sink); FAILED(result))
        return result;
    const pa_cvolume volume = ScaledTo(sink.volume, scalar);
    if (pa_cvolume_equal(&volume, &sink.volume))
        return S_FALSE;
    connection.Watch(lock).ExpectVolume(sink.index, volume, context);
    bool succeeded = false;
    const HRESULT result = connection.Await(
        lock, pa_context_set_sink_volume_by_index(connection.Context(lock), sink.index, &volume,
                                                  &OnSuccess, &succeeded));
    return ChangeResult(result, succeeded);
}

HRESULT SetSinkMute(Connection& connection, const std::string& name, bool mute, const GUID& context)
{
    const Connection::Lock lock(connection);
    SinkFacts sink;
    if (const HRESULT result = FindSink(connection, lock, name, sink); FAILED(result))
        return result;
    if (sink.mute == mute)
        return S_FALSE;
    connection.Watch(lock).ExpectMute(sink.index, mute, context);
    bool succeeded = false;
    const HRESULT result = connection.Await(
        lock, pa_context_set_sink_mute_by_index(connection.Context(lock), sink.index, mute,
                                                &OnSuccess, &succeeded));
    return ChangeResult(result, succeeded);
}

HRESULT OwnStreams(Connection& connection, const std::string& name,
                   std::vector<StreamFacts>& streams)
{
    const Connection::Lock lock(connection);
    return ListOwnStreams(connection, lock, name, streams);
}

HRESULT SetOwnStreams(Connection& connection, const std::string& name, float scalar, bool mute)
{
    const Connection::Lock lock(connection);
    std::vector<StreamFacts> streams;
    if (const HRESULT result = ListOwnStreams(connection, lock, name, streams); FAILED(result))
        return result;
    for (const StreamFacts& stream : streams) {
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

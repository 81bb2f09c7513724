/*
 * Tracks which of this process's streams play on which sink and derives the sinks' session states
 * from that. A stream event leads either to Forget or to a request whose reply arrives in
 * OnStreamRead and goes on to Update. Both compare Playing before and after they change streams_,
 * the table they share, and leave the reporting to ReportIfChanged. Learn fills the table without
 * that comparison and has to come first: a stream it missed looks new at its next event and is
 * given the session values.
 */
#include "SessionWatch.h"

#include "SinkFacts.h"

#include <unistd.h>

#include <utility>

namespace pulse {

bool OwnStream(const pa_sink_input_info& info)
{
    // The property holds text, so the process id is made text too, once, at the first call:
    // process 4242 matches "4242". A stream without the property yields null and counts as another
    // program's.
    static const std::string process = std::to_string(getpid());
    const char* id = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
    return id && process == id;
}

SessionWatch::SessionWatch(comserver::Notifier& notifier, std::shared_ptr<SessionRegistry> sessions,
                           std::function<std::string(std::uint32_t)> sinkName)
    : notifier_(notifier), sessions_(std::move(sessions)), sinkName_(std::move(sinkName))
{
}

void SessionWatch::Learn(const pa_sink_input_info& info)
{
    if (OwnStream(info))
        streams_[info.index] = {info.sink, info.corked == 0};
}

void SessionWatch::OnStreamEvent(pa_context* context, pa_subscription_event_type_t type,
                                 std::uint32_t index)
{
    // The type also carries the facility, hence the mask. A removed stream can no longer be asked
    // about; a new and a changed one are both read.
    if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
        Forget(index);
        return;
    }
    // Dropping the reference does not cancel the request. Its reply still comes with `this`, so
    // the object has to outlive the requests pending on the context.
    if (pa_operation* operation =
            pa_context_get_sink_input_info(context, index, &SessionWatch::OnStreamRead, this))
        pa_operation_unref(operation);
}

void SessionWatch::OnStreamRead(pa_context* context, const pa_sink_input_info* info, int eol,
                                void* self)
{
    // The stream itself comes with eol 0; the end of the list is positive and a failure negative,
    // both without a stream to use.
    if (eol == 0 && info && OwnStream(*info))
        static_cast<SessionWatch*>(self)->Update(context, *info);
}

// A stream new to its sink (just made, or moved there) takes the sink's session values.
void SessionWatch::Update(pa_context* context, const pa_sink_input_info& info)
{
    const auto found = streams_.find(info.index);
    const bool newToSink = found == streams_.end() || found->second.sink != info.sink;
    const std::uint32_t previousSink =
        newToSink && found != streams_.end() ? found->second.sink : PA_INVALID_INDEX;
    // Both sinks are judged before the table changes. When stream 7, the only one playing, moves
    // from sink 1 to sink 2, sink 2 is reported active and then sink 1 inactive.
    const bool wasPlaying = Playing(info.sink);
    const bool previousWasPlaying = Playing(previousSink);
    streams_[info.index] = {info.sink, info.corked == 0};
    // The table already holds the new sink here, so the change events these requests cause find
    // the stream known and do not set its values again.
    if (newToSink)
        GiveSessionValues(context, info);
    ReportIfChanged(info.sink, wasPlaying);
    if (previousSink != PA_INVALID_INDEX)
        ReportIfChanged(previousSink, previousWasPlaying);
}

void SessionWatch::Forget(std::uint32_t index)
{
    const auto found = streams_.find(index);
    if (found == streams_.end())
        return;
    // Copied out because the erase below invalidates `found`.
    const std::uint32_t sink = found->second.sink;
    const bool wasPlaying = Playing(sink);
    streams_.erase(found);
    ReportIfChanged(sink, wasPlaying);
}

// A session that was never changed leaves its streams as the server made them.
void SessionWatch::GiveSessionValues(pa_context* context, const pa_sink_input_info& info)
{
    const std::string sink = sinkName_(info.sink);
    if (sink.empty() || !sessions_->Changed(sink))
        return;
    const SessionValues values = sessions_->Values(sink);
    const pa_cvolume volume = UniformVolume(info.channel_map.channels, values.volume);
    if (pa_operation* operation =
            pa_context_set_sink_input_volume(context, info.index, &volume, nullptr, nullptr))
        pa_operation_unref(operation);
    if (pa_operation* operation =
            pa_context_set_sink_input_mute(context, info.index, values.mute, nullptr, nullptr))
        pa_operation_unref(operation);
}

bool SessionWatch::Playing(std::uint32_t sink) const
{
    for (const auto& [index, stream] : streams_)
        if (stream.sink == sink && stream.playing)
            return true;
    return false;
}

void SessionWatch::ReportIfChanged(std::uint32_t sink, bool before)
{
    const bool now = Playing(sink);
    const std::string name = sinkName_(sink);
    if (now == before || name.empty())
        return;
    const AudioSessionState state = now ? AudioSessionStateActive : AudioSessionStateInactive;
    // The task holds the registry rather than this object, and looks the callbacks up only when it
    // runs.
    notifier_.Post([sessions = sessions_, name, state] {
        for (const auto& callback : sessions->callbacks.Retained(name))
            callback->OnStateChanged(state);
    });
}

} // namespace pulse

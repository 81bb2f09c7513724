/*
 * Turns the server's sink events, which do not say what changed, into reports of volume and mute
 * changes. An event leads to Read, its reply to OnSinkRead and Update, which compares the new
 * reading with the last one and calls Report if they differ. ExpectVolume and ExpectMute note this
 * process's own requests, and ContextOfChange matches them with readings by the numbers both draw
 * from sent_. Those numbers must follow the real order of sending, so a request is noted and sent
 * under one hold of the lock.
 */
#include "VolumeWatch.h"

#include "SinkFacts.h"
#include "VolumeNotification.h"

#include <algorithm>
#include <utility>

namespace pulse {

namespace {

bool SameVolume(const pa_cvolume& a, const pa_cvolume& b)
{
    return pa_cvolume_equal(&a, &b) != 0;
}

} // namespace

VolumeWatch::VolumeWatch(comserver::Notifier& notifier, std::shared_ptr<EndpointRegistry> endpoints)
    : notifier_(notifier), endpoints_(std::move(endpoints))
{
}

void VolumeWatch::Learn(const pa_sink_info& info)
{
    // Storing a reading here gives the first event something to compare with.
    SinkState& state = sinks_[info.index];
    state.name = info.name;
    state.last = Reading{info.volume, info.mute != 0};
}

void VolumeWatch::OnSinkEvent(pa_context* context, pa_subscription_event_type_t type,
                              std::uint32_t index)
{
    if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
        sinks_.erase(index);
        expected_.erase(index);
        return;
    }
    // Makes an entry for a new sink. It has no last reading yet, so its first one is stored
    // without a report.
    SinkState& state = sinks_[index];
    // At most one reading per sink is under way: three events during it lead to one more reading,
    // not three.
    if (state.reading)
        state.readAgain = true;
    else
        Read(context, index);
}

std::string VolumeWatch::NameOf(std::uint32_t sink) const
{
    const auto found = sinks_.find(sink);
    return found == sinks_.end() ? std::string() : found->second.name;
}

void VolumeWatch::ExpectVolume(std::uint32_t sink, const pa_cvolume& volume, const GUID& context)
{
    expected_[sink].push_back({++sent_, volume, std::nullopt, context});
}

void VolumeWatch::ExpectMute(std::uint32_t sink, bool mute, const GUID& context)
{
    expected_[sink].push_back({++sent_, std::nullopt, mute, context});
}

void VolumeWatch::Read(pa_context* context, std::uint32_t sink)
{
    pa_operation* operation =
        pa_context_get_sink_info_by_index(context, sink, &VolumeWatch::OnSinkRead, this);
    if (!operation)
        return; // the connection is going down
    pa_operation_unref(operation);
    // Numbered after the request is made, but under the same lock, so neither a reply nor another
    // change can slip in between.
    reads_.push_back({sink, ++sent_});
    sinks_[sink].reading = true;
}

// One reply is the sink's description (end of list 0) followed by the end of the list (1), or a
// failure (-1) when the sink has gone meanwhile.
void VolumeWatch::OnSinkRead(pa_context* context, const pa_sink_info* info, int eol, void* self)
{
    auto& watch = *static_cast<VolumeWatch*>(self);
    if (watch.reads_.empty())
        return;
    // A failure brings no sink description, so the front of the queue tells which sink the reply
    // belongs to. The entry stays there until the reply ends.
    const PendingRead read = watch.reads_.front();
    if (eol == 0) {
        if (info)
            watch.Update(*info, read.sent);
        return;
    }
    watch.reads_.pop_front();
    const auto found = watch.sinks_.find(read.sink);
    // The sink was removed while its reading was under way. Its queue entry had to go all the
    // same, or later replies would be matched with the wrong sinks.
    if (found == watch.sinks_.end())
        return;
    found->second.reading = false;
    if (std::exchange(found->second.readAgain, false))
        watch.Read(context, read.sink);
}

void VolumeWatch::Update(const pa_sink_info& info, std::uint64_t sent)
{
    const auto found = sinks_.find(info.index);
    if (found == sinks_.end())
        return; // removed meanwhile
    SinkState& state = found->second;
    state.name = info.name;
    const Reading now{info.volume, info.mute != 0};
    const bool changed =
        state.last && (!SameVolume(state.last->volume, now.volume) || state.last->mute != now.mute);
    // Called even when nothing changed, since it also clears the expectations this reading
    // settles.
    const GUID context = ContextOfChange(info.index, now, sent);
    state.last = now;
    if (changed)
        Report(state.name, now, context);
}

// The expectations sent before this reading are settled by it: the latest one that the reading
// shows gives the change its context, and the others were overtaken by later changes.
GUID VolumeWatch::ContextOfChange(std::uint32_t sink, const Reading& now, std::uint64_t sent)
{
    const auto found = expected_.find(sink);
    if (found == expected_.end())
        return GUID_NULL;
    GUID context = GUID_NULL;
    std::vector<Expectation>& expectations = found->second;
    for (const Expectation& expectation : expectations) {
        // With volumes 0.4 sent as 5 and 0.6 as 7 and a reading sent as 6, only 5 is considered
        // and 7 waits for a later reading. Had both gone before the reading, one showing 0.6 would
        // take the context of the second.
        if (expectation.sent > sent)
            continue;
        const bool shown = expectation.volume ? SameVolume(*expectation.volume, now.volume)
                                              : expectation.mute == now.mute;
        if (shown)
            context = expectation.context;
    }
    std::erase_if(expectations, [sent](const Expectation& e) { return e.sent < sent; });
    if (expectations.empty())
        expected_.erase(found);
    return context;
}

void VolumeWatch::Report(const std::string& sink, const Reading& now, const GUID& context)
{
    // The scalars are worked out now and travel with the task, so each report shows its own
    // reading even if the sink has changed again by the time it is delivered.
    notifier_.Post([endpoints = endpoints_, sink, context, mute = now.mute,
                    master = MasterScalarOf(now.volume), channels = ChannelScalarsOf(now.volume)] {
        const comserver::VolumeNotification data =
            comserver::MakeVolumeNotification(context, mute, master, channels);
        for (const auto& callback : endpoints->Retained(sink))
            callback->OnNotify(data.get());
    });
}

} // namespace pulse

#include "ServerWatch.h"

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

ServerWatch::ServerWatch(ServerModel& model, comserver::Notifier& notifier,
                         std::shared_ptr<EndpointRegistry> endpoints)
    : model_(model), notifier_(notifier), endpoints_(std::move(endpoints))
{
}

pa_operation* ServerWatch::ListSinks(pa_context* context)
{
    return pa_context_get_sink_info_list(context, &ServerWatch::OnSinkListed, this);
}

void ServerWatch::OnSinkListed(pa_context*, const pa_sink_info* info, int eol, void* self)
{
    if (eol != 0 || !info)
        return;
    auto& watch = *static_cast<ServerWatch*>(self);
    SinkState& state = watch.sinks_[info->index];
    state.name = info->name;
    state.last = Reading{info->volume, info->mute != 0};
    watch.model_.Put(FactsOf(*info));
}

pa_operation* ServerWatch::ReadServer(pa_context* context)
{
    pa_operation* operation = pa_context_get_server_info(context, &ServerWatch::OnServerRead, this);
    if (operation)
        ++serverReads_;
    return operation;
}

void ServerWatch::OnServerEvent(pa_context* context)
{
    if (serverReads_ > 0) {
        readServerAgain_ = true;
        return;
    }
    if (pa_operation* operation = ReadServer(context))
        pa_operation_unref(operation);
}

// A failed reply (no info) leaves the model as it was: the connection is going down.
void ServerWatch::OnServerRead(pa_context* context, const pa_server_info* info, void* self)
{
    auto& watch = *static_cast<ServerWatch*>(self);
    if (info)
        watch.model_.SetDefaultSink(info->default_sink_name ? info->default_sink_name : "");
    if (--watch.serverReads_ == 0 && std::exchange(watch.readServerAgain_, false))
        watch.OnServerEvent(context);
}

void ServerWatch::OnSinkEvent(pa_context* context, pa_subscription_event_type_t type,
                              std::uint32_t index)
{
    if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
        Forget(index);
        return;
    }
    SinkState& state = sinks_[index];
    if (state.reads > 0) {
        state.readAgain = true;
        return;
    }
    if (pa_operation* operation = ReadNow(context, index))
        pa_operation_unref(operation);
}

void ServerWatch::ExpectVolume(std::uint32_t sink, const pa_cvolume& volume, const GUID& context)
{
    expected_[sink].push_back({++sent_, volume, std::nullopt, context});
}

void ServerWatch::ExpectMute(std::uint32_t sink, bool mute, const GUID& context)
{
    expected_[sink].push_back({++sent_, std::nullopt, mute, context});
}

pa_operation* ServerWatch::ReadNow(pa_context* context, std::uint32_t sink)
{
    pa_operation* operation =
        pa_context_get_sink_info_by_index(context, sink, &ServerWatch::OnSinkRead, this);
    if (!operation)
        return nullptr; // the connection is going down
    reads_.push_back({sink, ++sent_});
    ++sinks_[sink].reads;
    return operation;
}

// One reply is the sink's description (end of list 0) followed by the end of the list (1), or a
// failure (-1). Only "no such entity" says that the server has no such sink (any more); any other
// failure, a reply that did not come in time among them, tells nothing about the sink.
void ServerWatch::OnSinkRead(pa_context* context, const pa_sink_info* info, int eol, void* self)
{
    auto& watch = *static_cast<ServerWatch*>(self);
    if (watch.reads_.empty())
        return;
    const PendingRead read = watch.reads_.front();
    if (eol == 0) {
        if (info)
            watch.Update(*info, read.sent);
        return;
    }
    watch.reads_.pop_front();
    watch.ReadDone(context, read, eol < 0 && pa_context_errno(context) == PA_ERR_NOENTITY);
}

// A sink that a failed read leaves in place keeps its last state, from which the next reading
// that succeeds tells a change.
void ServerWatch::ReadDone(pa_context* context, const PendingRead& read, bool gone)
{
    if (gone) {
        Forget(read.sink); // its removal is on its way
        return;
    }
    const auto known = sinks_.find(read.sink);
    if (known == sinks_.end())
        return; // removed meanwhile
    SinkState& state = known->second;
    if (--state.reads == 0 && std::exchange(state.readAgain, false))
        if (pa_operation* operation = ReadNow(context, read.sink))
            pa_operation_unref(operation);
}

void ServerWatch::Update(const pa_sink_info& info, std::uint64_t sent)
{
    const auto found = sinks_.find(info.index);
    if (found == sinks_.end())
        return; // removed meanwhile
    SinkState& state = found->second;
    state.name = info.name;
    const Reading now{info.volume, info.mute != 0};
    const bool changed =
        state.last && (!SameVolume(state.last->volume, now.volume) || state.last->mute != now.mute);
    const GUID context = ContextOfChange(info.index, now, sent);
    state.last = now;
    model_.Put(FactsOf(info));
    if (changed)
        Report(state.name, now, context);
}

void ServerWatch::Forget(std::uint32_t sink)
{
    sinks_.erase(sink);
    expected_.erase(sink);
    model_.Remove(sink);
}

// The expectations sent before this reading are settled by it: the latest one that the reading
// shows gives the change its context, and the others were overtaken by later changes.
GUID ServerWatch::ContextOfChange(std::uint32_t sink, const Reading& now, std::uint64_t sent)
{
    const auto found = expected_.find(sink);
    if (found == expected_.end())
        return GUID_NULL;
    GUID context = GUID_NULL;
    std::vector<Expectation>& expectations = found->second;
    for (const Expectation& expectation : expectations) {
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

void ServerWatch::Report(const std::string& sink, const Reading& now, const GUID& context)
{
    notifier_.Post([endpoints = endpoints_, sink, context, mute = now.mute,
                    master = MasterScalarOf(now.volume), channels = ChannelScalarsOf(now.volume)] {
        const comserver::VolumeNotification data =
            comserver::MakeVolumeNotification(context, mute, master, channels);
        for (const auto& callback : endpoints->Retained(sink))
            callback->OnNotify(data.get());
    });
}

} // namespace pulse

/*
 * Holds the sinks in two maps, facts by index and index by name, which are changed together under
 * one mutex. Readers get copies, and the generation number tells them whether a list of names they
 * took earlier still holds.
 */
#include "ServerModel.h"

#include <utility>

namespace pulse {

namespace {

// Without a text on both sides, the two are the same only when both lack one.
bool SameText(const SinkFacts& a, const SinkFacts& b)
{
    if (!a.friendlyName || !b.friendlyName)
        return a.friendlyName == b.friendlyName;
    return *a.friendlyName == *b.friendlyName;
}

} // namespace

void ServerModel::Put(SinkFacts sink)
{
    std::lock_guard lock(mutex_);
    const std::uint32_t index = sink.index;
    const auto [place, added] = sinks_.try_emplace(index);
    // A renamed sink keeps its index, so its old name must go or it would still lead to this sink.
    if (!added && place->second.name != sink.name)
        indexes_.erase(place->second.name);
    // Compared before the new facts are moved in below. A change of volume or mute alone does not
    // raise the generation.
    if (added || place->second.name != sink.name ||
        DeviceStateOf(place->second) != DeviceStateOf(sink) || !SameText(place->second, sink))
        generation_.fetch_add(1, std::memory_order_release);
    indexes_[sink.name] = index;
    place->second = std::move(sink);
}

void ServerModel::Remove(std::uint32_t index)
{
    std::lock_guard lock(mutex_);
    const auto found = sinks_.find(index);
    if (found == sinks_.end())
        return;
    indexes_.erase(found->second.name);
    sinks_.erase(found);
    generation_.fetch_add(1, std::memory_order_release);
}

void ServerModel::SetDefaultSink(std::string name)
{
    std::lock_guard lock(mutex_);
    defaultSink_ = std::move(name);
}

std::vector<std::string> ServerModel::Names(DWORD stateMask, std::uint64_t& generation) const
{
    std::lock_guard lock(mutex_);
    // Relaxed is enough here: the writers hold the same mutex, so number and names belong
    // together.
    generation = generation_.load(std::memory_order_relaxed);
    std::vector<std::string> names;
    names.reserve(sinks_.size());
    for (const auto& [index, sink] : sinks_)
        if (DeviceStateOf(sink) & stateMask)
            names.push_back(sink.name);
    return names;
}

std::optional<SinkFacts> ServerModel::Sink(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    const SinkFacts* sink = Find(name);
    return sink ? std::optional<SinkFacts>(*sink) : std::nullopt;
}

std::optional<std::string> ServerModel::DefaultSink() const
{
    std::lock_guard lock(mutex_);
    // The default may be named before its sink is in the model; it is then kept, and answered once
    // the sink is put.
    return Find(defaultSink_) ? std::optional<std::string>(defaultSink_) : std::nullopt;
}

std::optional<std::uint32_t> ServerModel::IndexOf(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    const auto found = indexes_.find(name);
    return found == indexes_.end() ? std::nullopt : std::optional<std::uint32_t>(found->second);
}

std::string ServerModel::NameOf(std::uint32_t index) const
{
    std::lock_guard lock(mutex_);
    const auto found = sinks_.find(index);
    return found == sinks_.end() ? std::string() : found->second.name;
}

// Call with the mutex held; the pointer must not be used after it is released.
const SinkFacts* ServerModel::Find(const std::string& name) const
{
    const auto found = indexes_.find(name);
    return found == indexes_.end() ? nullptr : &sinks_.at(found->second);
}

} // namespace pulse

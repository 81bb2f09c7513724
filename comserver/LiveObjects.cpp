#include "LiveObjects.h"

namespace comserver {

LiveObjects::Token::Token(LiveObjects& registry, std::string name,
                          const std::atomic<ULONG>& references)
    : registry_(registry)
{
    std::lock_guard lock(registry_.mutex_);
    entry_ = registry_.entries_.insert(registry_.entries_.end(), {std::move(name), &references});
}

LiveObjects::Token::~Token()
{
    std::lock_guard lock(registry_.mutex_);
    registry_.entries_.erase(entry_);
}

std::size_t LiveObjects::Count() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::vector<std::string> LiveObjects::Names() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    names.reserve(entries_.size());
    for (const Entry& entry : entries_) {
        const ULONG count = entry.references->load(std::memory_order_relaxed);
        names.push_back(entry.name + " (" + std::to_string(count) +
                        (count == 1 ? " reference)" : " references)"));
    }
    return names;
}

} // namespace comserver

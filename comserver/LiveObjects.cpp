#include "LiveObjects.h"

#include <algorithm>

#include <utility>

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

LiveObjects::~LiveObjects()
{
    for (std::thread& thread : finishing_)
        thread.detach();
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

void LiveObjects::LockServer()
{
    std::lock_guard lock(mutex_);
    ++serverLocks_;
}

bool LiveObjects::UnlockServer()
{
    std::lock_guard lock(mutex_);
    if (serverLocks_ == 0)
        return false;
    --serverLocks_;
    return true;
}

std::size_t LiveObjects::ServerLocks() const
{
    std::lock_guard lock(mutex_);
    return serverLocks_;
}

LiveObjects::ServiceThread::ServiceThread(LiveObjects& registry) : registry_(registry)
{
    std::lock_guard lock(registry_.mutex_);
    registry_.serviceThreads_.push_back(std::this_thread::get_id());
}

LiveObjects::ServiceThread::~ServiceThread()
{
    std::lock_guard lock(registry_.mutex_);
    std::erase(registry_.serviceThreads_, std::this_thread::get_id());
}

bool LiveObjects::OnServiceThread() const
{
    std::lock_guard lock(mutex_);
    return std::find(serviceThreads_.begin(), serviceThreads_.end(), std::this_thread::get_id()) !=
           serviceThreads_.end();
}

void LiveObjects::AdoptFinishingThread(std::thread thread) noexcept
{
    try {
        std::lock_guard lock(mutex_);
        finishing_.push_back(std::move(thread));
    } catch (...) {
        // No room to keep it: it ends alone, as it would without an account.
        if (thread.joinable())
            thread.detach();
    }
}

void LiveObjects::JoinFinishingThreads()
{
    std::vector<std::thread> finishing;
    {
        std::lock_guard lock(mutex_);
        finishing.swap(finishing_);
    }
    for (std::thread& thread : finishing)
        thread.join();
}

} // namespace comserver

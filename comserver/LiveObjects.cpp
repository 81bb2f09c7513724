/*
 * Keeps a service's account of live objects, server locks and its own threads, all guarded by one
 * mutex. A token links itself into a doubly linked list when made and unlinks itself when
 * destroyed, so putting an object on the list and taking it off need no search. Threads that could
 * not be joined by their owner wait here until JoinFinishingThreads takes them.
 */
#include "LiveObjects.h"

#include <algorithm>

#include <utility>

namespace comserver {

LiveObjects::Token::Token(LiveObjects& registry, std::string name,
                          const std::atomic<ULONG>& references)
    : registry_(registry), name_(std::move(name)), references_(references)
{
    std::lock_guard lock(registry_.mutex_);
    // The new token goes at the tail, which keeps the order of creation; on an empty list the
    // registry's head pointer is set in place of a neighbour's link.
    previous_ = registry_.last_;
    (previous_ ? previous_->next_ : registry_.first_) = this;
    registry_.last_ = this;
    ++registry_.count_;
}

LiveObjects::Token::~Token()
{
    std::lock_guard lock(registry_.mutex_);
    (previous_ ? previous_->next_ : registry_.first_) = next_;
    (next_ ? next_->previous_ : registry_.last_) = previous_;
    --registry_.count_;
}

LiveObjects::~LiveObjects()
{
    // Destroying a joinable std::thread calls std::terminate. Joining could fail as well: the last
    // owner of the account may be the finishing thread itself.
    for (std::thread& thread : finishing_)
        thread.detach();
}

std::size_t LiveObjects::Count() const
{
    std::lock_guard lock(mutex_);
    return count_;
}

std::vector<std::string> LiveObjects::Names() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    names.reserve(count_);
    for (const Token* token = first_; token != nullptr; token = token->next_) {
        // An object whose last Release is still waiting for this mutex in the token's destructor
        // is listed with 0 references.
        const ULONG count = token->references_.load(std::memory_order_relaxed);
        names.push_back(token->name_ + " (" + std::to_string(count) +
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
    // Goes by the calling thread's id, so a mark must end on the thread that made it.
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
        // Taken out under the lock but joined without it: a finishing thread needs this mutex to
        // drop its ServiceThread mark, and the two would wait for each other.
        std::lock_guard lock(mutex_);
        finishing.swap(finishing_);
    }
    for (std::thread& thread : finishing)
        thread.join();
}

} // namespace comserver

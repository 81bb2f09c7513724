/*
 * Maps handle values to shared kernel objects in one process-wide table, guarded by a single
 * mutex. The free functions at the end forward to it, and the header's typed templates build on
 * them. A lookup returns shared ownership, so closing a handle does not destroy an object that a
 * call still holds.
 */
#include "handle_table.h"

#include <mutex>
#include <unordered_map>

namespace standin::internal {
namespace {

class HandleTable {
public:
    HANDLE Add(std::shared_ptr<KernelObject> object)
    {
        std::lock_guard lock(mutex_);
        const ULONG_PTR value = next_;
        next_ += handleStep;
        objects_.emplace(value, std::move(object));
        return reinterpret_cast<HANDLE>(value);
    }

    std::shared_ptr<KernelObject> Find(HANDLE handle)
    {
        std::lock_guard lock(mutex_);
        const auto found = objects_.find(reinterpret_cast<ULONG_PTR>(handle));
        return found == objects_.end() ? nullptr : found->second;
    }

    // Test and removal happen under one lock, so of two threads closing the same handle just one
    // gets the object. `matches` must not call back into the table.
    std::shared_ptr<KernelObject> Take(HANDLE handle, bool (*matches)(const KernelObject&))
    {
        std::lock_guard lock(mutex_);
        const auto found = objects_.find(reinterpret_cast<ULONG_PTR>(handle));
        if (found == objects_.end() || !matches(*found->second))
            return nullptr;
        // Moved out, so that the object's destructor can run only after the lock is released.
        auto object = std::move(found->second);
        objects_.erase(found);
        return object;
    }

private:
    // Multiples of four from a value above the small numbers, like the platform's handles, so
    // that neither null nor INVALID_HANDLE_VALUE can ever be produced.
    static constexpr ULONG_PTR handleStep = 4;
    std::mutex mutex_;
    ULONG_PTR next_ = 0x1000;
    std::unordered_map<ULONG_PTR, std::shared_ptr<KernelObject>> objects_;
};

HandleTable& Handles()
{
    static HandleTable table;
    return table;
}

} // namespace

HANDLE AddHandle(std::shared_ptr<KernelObject> object)
{
    return Handles().Add(std::move(object));
}

std::shared_ptr<KernelObject> FindHandleObject(HANDLE handle)
{
    return Handles().Find(handle);
}

std::shared_ptr<KernelObject> TakeHandleObject(HANDLE handle, bool (*matches)(const KernelObject&))
{
    return Handles().Take(handle, matches);
}

} // namespace standin::internal

// The process's kernel-object handles: each HANDLE value names one owned object until it is
// closed, and is never handed out again.
#pragma once

#include <windows.h>

#include <memory>

namespace standin::internal {

// Base of everything a HANDLE can stand for; closing the handle destroys the object once no
// call that is still using it holds it.
class KernelObject {
public:
    virtual ~KernelObject() = default;
};

HANDLE AddHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> FindHandleObject(HANDLE handle);
// Removes the handle when it names an object that `matches` accepts; null otherwise.
std::shared_ptr<KernelObject> TakeHandleObject(HANDLE handle, bool (*matches)(const KernelObject&));

// The object behind a handle, when it is a T.
template <class T> std::shared_ptr<T> FindHandle(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(FindHandleObject(handle));
}

// Closes a handle of type T: a handle of another type stays open, and the result is null.
template <class T> std::shared_ptr<T> TakeHandle(HANDLE handle)
{
    auto isT = [](const KernelObject& object) {
        return dynamic_cast<const T*>(&object) != nullptr;
    };
    return std::static_pointer_cast<T>(TakeHandleObject(handle, isT));
}

} // namespace standin::internal

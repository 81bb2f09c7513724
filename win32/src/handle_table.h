// The process's kernel-object handles: each HANDLE value names one owned object until it is
// closed, and is never handed out again.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>
#include <typeinfo>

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

// Whether `object` is a T. Handle types are final, so that the object's own type tells it, more
// cheaply than a dynamic_cast: a search asks it for every entry it lists.
template <class T> bool IsA(const KernelObject& object)
{
    static_assert(std::is_final_v<T>, "a handle's type has no types derived from it");
    return typeid(object) == typeid(T);
}

// The object behind a handle, when it is a T.
template <class T> std::shared_ptr<T> FindHandle(HANDLE handle)
{
    auto object = FindHandleObject(handle);
    if (object == nullptr || !IsA<T>(*object))
        return nullptr;
    return std::static_pointer_cast<T>(std::move(object));
}

// Closes a handle of type T: a handle of another type stays open, and the result is null.
template <class T> std::shared_ptr<T> TakeHandle(HANDLE handle)
{
    return std::static_pointer_cast<T>(TakeHandleObject(handle, IsA<T>));
}

} // namespace standin::internal

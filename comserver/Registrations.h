// The callbacks registered with one source of notifications: each registration holds one
// reference, and registering a callback twice makes two registrations.
#pragma once

#include "ComRef.h"

#include <algorithm>
#include <vector>

namespace comserver {

template <class T> using Registrations = std::vector<ComRef<T>>;

template <class T> void AddRegistration(Registrations<T>& callbacks, T* callback)
{
    callbacks.push_back(ComRef<T>::Retain(callback));
}

// Moves the first registration of the callback out, for the caller to release once it has left
// its lock: the last release may run the callback's destructor, which must not find it held.
template <class T> ComRef<T> TakeRegistration(Registrations<T>& callbacks, T* callback)
{
    auto found = std::find_if(callbacks.begin(), callbacks.end(),
                              [callback](const ComRef<T>& held) { return held.Get() == callback; });
    if (found == callbacks.end())
        return {};
    ComRef<T> taken = std::move(*found);
    callbacks.erase(found);
    return taken;
}

// References of their own to every registered callback, to be called outside the lock.
template <class T> Registrations<T> Retained(const Registrations<T>& callbacks)
{
    Registrations<T> retained;
    retained.reserve(callbacks.size());
    for (const ComRef<T>& callback : callbacks)
        retained.push_back(callback.Share());
    return retained;
}

} // namespace comserver

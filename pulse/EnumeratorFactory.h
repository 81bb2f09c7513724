// The class object for CLSID_MMDeviceEnumerator: each enumerator it makes shares the service's
// connection to the server.
#pragma once

#include "ComRef.h"
#include "LiveObjects.h"
#include "ServerLink.h"

#include <objbase.h>

#include <memory>

namespace pulse {

// Registered with COM by the service, it is on no account: the registration holds it. Handed
// out by a library, it is on the library's account, which its LockServer locks.
comserver::ComRef<IClassFactory>
MakeEnumeratorFactory(std::shared_ptr<ServerLink> link,
                      std::shared_ptr<comserver::LiveObjects> library = nullptr);

} // namespace pulse

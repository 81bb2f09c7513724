// The class object that the service registers with COM for CLSID_MMDeviceEnumerator. Not on the
// account of live objects: the registration holds it.
#pragma once

#include "ComRef.h"
#include "ServerLink.h"

#include <objbase.h>

#include <memory>

namespace pulse {

comserver::ComRef<IClassFactory> MakeEnumeratorFactory(std::shared_ptr<ServerLink> link);

} // namespace pulse

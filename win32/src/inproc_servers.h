// The in-process servers of the system: the libraries in the system folder that serve classes
// no class object registered in the process serves, loaded when a class of theirs is first asked
// for, as the platform does through its registry.
#pragma once

#include <objbase.h>

namespace standin::internal {

// The class object of a class that a system library serves, the library loaded on first use;
// REGDB_E_CLASSNOTREG for a class that none serves. A library that cannot be loaded answers as
// Windows' loader does (HRESULT_FROM_WIN32 of ERROR_MOD_NOT_FOUND, ERROR_BAD_EXE_FORMAT, ...;
// CO_E_ERRORINDLL without DllGetClassObject), is told on standard error once and is not tried
// again.
HRESULT GetServedClassObject(REFCLSID clsid, REFIID riid, LPVOID* object);

// Unloads each loaded library that says, through DllCanUnloadNow, that nothing of it is in use,
// once no thread can still be running its code (see the table in inproc_servers.cpp).
void FreeUnusedServers() noexcept;

} // namespace standin::internal

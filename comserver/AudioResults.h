// What the endpoint services' calls answer besides S_OK and the usual COM codes.
#pragma once

#include <windows.h>

namespace comserver {

// AUDCLNT_E_SERVICE_NOT_RUNNING: the service is gone (shut down, or its server lost or silent).
inline constexpr HRESULT kServiceNotRunning = static_cast<HRESULT>(0x88890010u);
// AUDCLNT_E_DEVICE_INVALIDATED: the device is no longer there or no longer active.
inline constexpr HRESULT kDeviceInvalidated = static_cast<HRESULT>(0x88890004u);
// AUDCLNT_E_UNSUPPORTED_FORMAT.
inline constexpr HRESULT kUnsupportedFormat = static_cast<HRESULT>(0x88890008u);
// HRESULT_FROM_WIN32(ERROR_NOT_FOUND): no default device, no such device, or a callback that is
// not registered.
inline constexpr HRESULT kElementNotFound = static_cast<HRESULT>(0x80070490u);

} // namespace comserver

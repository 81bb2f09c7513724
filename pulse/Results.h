// What the service's calls answer besides S_OK and the usual COM codes.
#pragma once

#include <windows.h>

namespace pulse {

// AUDCLNT_E_SERVICE_NOT_RUNNING: the server is gone, or did not answer within the bound.
inline constexpr HRESULT kServiceNotRunning = static_cast<HRESULT>(0x88890010u);
// AUDCLNT_E_DEVICE_INVALIDATED: the sink is no longer there.
inline constexpr HRESULT kDeviceInvalidated = static_cast<HRESULT>(0x88890004u);
// HRESULT_FROM_WIN32(ERROR_NOT_FOUND): no default sink, or a callback that is not registered.
inline constexpr HRESULT kElementNotFound = static_cast<HRESULT>(0x80070490u);

} // namespace pulse

// What a simulated audio render endpoint is made of, as a test describes it.
#pragma once

#include "MMDevApi.h"
#include "SimFormat.h"

#include <cstdint>
#include <string>
#include <variant>

namespace simaudio {

// The friendly-name property: missing (VT_EMPTY), text (VT_LPWSTR) or a number (VT_UI4), the
// last two standing for a property of the wrong type.
using FriendlyName = std::variant<std::monostate, std::u16string, std::uint32_t>;

struct DeviceDescription {
    std::u16string id; // empty: one is made up from the device's number
    FriendlyName friendlyName;
    MixFormat format = MakeFloatFormat(2, 48000, true);
    float masterVolume = 1.0f; // scalar, 0.0 to 1.0
    bool mute = false;
    DWORD state = DEVICE_STATE_ACTIVE;
};

// The default audio session of a device as the session interfaces report it.
struct SessionValues {
    float volume = 1.0f;
    bool mute = false;
    AudioSessionState state = AudioSessionStateInactive;
    std::u16string displayName;
    std::u16string iconPath;
    GUID groupingParam{};
};

} // namespace simaudio

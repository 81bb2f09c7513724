// A sink as the endpoint interfaces see it, taken from the server's description, and the
// conversions between the server's volumes and the endpoint interfaces' scalars.
#pragma once

#include <pulse/pulseaudio.h>

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pulse {

struct SinkFacts {
    std::uint32_t index = PA_INVALID_INDEX;
    std::string name; // the endpoint's id
    // FriendlyNameOf its description, in UTF-16: shared by the property stores that show it,
    // since every component reads every sink's.
    std::shared_ptr<const std::u16string> friendlyName;
    std::string monitorSource;
    pa_sample_spec sampleFormat{};
    pa_channel_map channelMap{};
    pa_cvolume volume{};
    bool mute = false;
    bool unplugged = false; // its active port is reported unavailable
};

SinkFacts FactsOf(const pa_sink_info& info);

// The name a user knows the sink by, as one line of text: its description, or its name where the
// description is empty (as the server's own tools show such a sink). Line breaks, tabs and the
// other control characters of the description become a space each, a CR LF pair one space. Both
// are UTF-8.
std::string FriendlyNameOf(const char* description, const char* name);

// DEVICE_STATE_ACTIVE, or DEVICE_STATE_UNPLUGGED for a sink whose active port is unavailable.
DWORD DeviceStateOf(const SinkFacts& sink);

// The scalar of one volume: PA_VOLUME_NORM is 1.0, and louder volumes give more than 1.0, as
// the server's own tools show them.
float ScalarOf(pa_volume_t volume);
// The master scalar: that of the loudest channel.
float MasterScalarOf(const pa_cvolume& volume);
std::vector<float> ChannelScalarsOf(const pa_cvolume& volume);
// The largest scalar a setter takes: the server's own limit.
float MaximumScalar();
// False for a scalar outside 0.0 to MaximumScalar(), and for NaN.
bool ValidScalar(float scalar);
// The volume of a valid scalar, rounded to the server's steps.
pa_volume_t VolumeOf(float scalar);
// `volume` with its loudest channel at `scalar` and the balance of its channels kept; every
// channel at `scalar` when all are silent.
pa_cvolume ScaledTo(pa_cvolume volume, float scalar);
// Every one of `channels` channels at `scalar`: a session's volume on each of its streams.
pa_cvolume UniformVolume(std::uint8_t channels, float scalar);

} // namespace pulse

/*
 * Copies what the endpoint side needs out of the server's sink description, and converts volumes
 * in both directions. The conversions rest on ScalarOf and VolumeOf, where PA_VOLUME_NORM, 65536,
 * stands for 1.0, so 32768 is 0.5. A scalar has to pass ValidScalar before it goes to VolumeOf or
 * to the functions that build on it.
 */
#include "SinkFacts.h"

#include "MMDevApi.h"
#include "utf.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace pulse {

// The strings are copied because the server's description lasts only for the callback that
// delivers it. Null names become empty strings.
SinkFacts FactsOf(const pa_sink_info& info)
{
    SinkFacts facts;
    facts.index = info.index;
    facts.name = info.name ? info.name : "";
    facts.friendlyName = std::make_shared<const std::u16string>(
        utf::ToUtf16(FriendlyNameOf(info.description, info.name)));
    facts.monitorSource = info.monitor_source_name ? info.monitor_source_name : "";
    facts.sampleFormat = info.sample_spec;
    facts.channelMap = info.channel_map;
    facts.volume = info.volume;
    facts.mute = info.mute != 0;
    // Only a definite "no" counts: a sink without ports, or with a port of unknown availability,
    // is taken as active.
    facts.unplugged = info.active_port && info.active_port->available == PA_PORT_AVAILABLE_NO;
    return facts;
}

namespace {

// The length of the control character or line break that `text` starts with, in bytes; 0 for
// any other character. C0 and C1 controls, DEL, and the line and paragraph separators, which
// break a line as a line feed does.
std::size_t ControlLength(std::string_view text)
{
    // A plain char may be signed, which would make 0xC2 negative and spoil the comparisons. `text`
    // must not be empty, as its first byte is read unchecked.
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    if (byte(0) < 0x20 || byte(0) == 0x7F)
        return 1;
    if (text.size() >= 2 && byte(0) == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F)
        return 2;
    if (text.size() >= 3 && byte(0) == 0xE2 && byte(1) == 0x80 &&
        (byte(2) == 0xA8 || byte(2) == 0xA9))
        return 3;
    return 0;
}

} // namespace

std::string FriendlyNameOf(const char* description, const char* name)
{
    if (!description || !*description)
        return name ? name : "";
    std::string_view text(description);
    std::string line;
    line.reserve(text.size());
    while (!text.empty()) {
        // Tested before the single characters, which would turn the pair into two spaces.
        if (text.starts_with("\r\n")) {
            line += ' ';
            text.remove_prefix(2);
        } else if (const std::size_t length = ControlLength(text)) {
            line += ' ';
            text.remove_prefix(length);
        } else {
            // Longer characters pass byte by byte. Their continuation bytes, 0x80 to 0xBF, match
            // no test of ControlLength, so C3 A9 comes through whole.
            line += text.front();
            text.remove_prefix(1);
        }
    }
    return line;
}

DWORD DeviceStateOf(const SinkFacts& sink)
{
    return sink.unplugged ? DEVICE_STATE_UNPLUGGED : DEVICE_STATE_ACTIVE;
}

float ScalarOf(pa_volume_t volume)
{
    return static_cast<float>(static_cast<double>(volume) / PA_VOLUME_NORM);
}

float MasterScalarOf(const pa_cvolume& volume)
{
    return ScalarOf(pa_cvolume_max(&volume));
}

std::vector<float> ChannelScalarsOf(const pa_cvolume& volume)
{
    std::vector<float> scalars;
    for (unsigned channel = 0; channel < volume.channels; ++channel)
        scalars.push_back(ScalarOf(volume.values[channel]));
    return scalars;
}

float MaximumScalar()
{
    return ScalarOf(PA_VOLUME_MAX);
}

bool ValidScalar(float scalar)
{
    // NaN fails both comparisons, so it needs no test of its own.
    return scalar >= 0.0f && scalar <= MaximumScalar();
}

pa_volume_t VolumeOf(float scalar)
{
    const double raw = std::round(static_cast<double>(scalar) * PA_VOLUME_NORM);
    // The clamp matters at the top: as a float MaximumScalar() rounds up to 32768.0, which gives
    // 2147483648, one more than PA_VOLUME_MAX.
    return static_cast<pa_volume_t>(std::clamp<double>(raw, PA_VOLUME_MUTED, PA_VOLUME_MAX));
}

pa_cvolume UniformVolume(std::uint8_t channels, float scalar)
{
    pa_cvolume volume;
    pa_cvolume_set(&volume, channels, VolumeOf(scalar));
    return volume;
}

pa_cvolume ScaledTo(pa_cvolume volume, float scalar)
{
    // Channels at 0.5 and 0.25 scaled to 1.0 become 1.0 and 0.5.
    pa_cvolume_scale(&volume, VolumeOf(scalar));
    return volume;
}

} // namespace pulse

#include "SinkFacts.h"

#include "MMDevApi.h"

#include <algorithm>
#include <cmath>

namespace pulse {

SinkFacts FactsOf(const pa_sink_info& info)
{
    SinkFacts facts;
    facts.index = info.index;
    facts.name = info.name ? info.name : "";
    facts.description = info.description ? info.description : "";
    facts.monitorSource = info.monitor_source_name ? info.monitor_source_name : "";
    facts.sampleFormat = info.sample_spec;
    facts.channelMap = info.channel_map;
    facts.volume = info.volume;
    facts.mute = info.mute != 0;
    facts.unplugged = info.active_port && info.active_port->available == PA_PORT_AVAILABLE_NO;
    return facts;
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
    return scalar >= 0.0f && scalar <= MaximumScalar();
}

pa_volume_t VolumeOf(float scalar)
{
    const double raw = std::round(static_cast<double>(scalar) * PA_VOLUME_NORM);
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
    pa_cvolume_scale(&volume, VolumeOf(scalar));
    return volume;
}

} // namespace pulse

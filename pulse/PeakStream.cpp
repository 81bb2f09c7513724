#include "PeakStream.h"

#include <cmath>

namespace pulse {

namespace {

// Peaks per second: as often as a level meter on the screen moves.
constexpr std::uint32_t kPeakRate = 25;

bool Settled(pa_stream* stream)
{
    return pa_stream_get_state(stream) != PA_STREAM_CREATING;
}

} // namespace

PeakStream::PeakStream(std::shared_ptr<Connection> connection) : connection_(std::move(connection))
{
}

HRESULT PeakStream::Open(std::shared_ptr<Connection> connection, const std::string& name,
                         std::unique_ptr<PeakStream>& stream)
{
    const std::optional<SinkFacts> sink = connection->Model().Sink(name);
    if (!sink)
        return kDeviceInvalidated;
    std::unique_ptr<PeakStream> opened(new PeakStream(connection));
    const Connection::Lock lock(*connection);
    if (const HRESULT result = opened->Connect(lock, *sink); FAILED(result))
        return result;
    stream = std::move(opened);
    return S_OK;
}

HRESULT PeakStream::Connect(const Connection::Lock& lock, const SinkFacts& sink)
{
    peaks_.assign(sink.sampleFormat.channels, 0.0f); // before the stream can call back
    const pa_sample_spec peakFormat{PA_SAMPLE_FLOAT32NE, kPeakRate, sink.sampleFormat.channels};
    stream_ =
        pa_stream_new(connection_->Context(lock), "Peak meter", &peakFormat, &sink.channelMap);
    if (!stream_)
        return connection_->Lost() ? kServiceNotRunning : E_FAIL;
    pa_stream_set_state_callback(stream_, &OnStateChanged, this);
    pa_stream_set_read_callback(stream_, &OnReadable, this);
    // One frame of peaks per fragment, each sent as soon as it is there. The meter neither moves
    // the stream to another sink nor keeps an idle sink from suspending.
    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<std::uint32_t>(-1);
    buffer.fragsize = static_cast<std::uint32_t>(pa_frame_size(&peakFormat));
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY |
                                       PA_STREAM_DONT_MOVE | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
    if (pa_stream_connect_record(stream_, sink.monitorSource.c_str(), &buffer, flags) < 0)
        return connection_->Lost() ? kServiceNotRunning : kDeviceInvalidated;
    pa_stream* const stream = stream_;
    if (const HRESULT result = connection_->WaitUntil(lock, [stream] { return Settled(stream); });
        FAILED(result))
        return result;
    if (pa_stream_get_state(stream) != PA_STREAM_READY)
        return connection_->Lost() ? kServiceNotRunning : kDeviceInvalidated;
    return S_OK;
}

PeakStream::~PeakStream()
{
    if (!stream_)
        return;
    const Connection::Lock lock(*connection_);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    if (pa_stream_get_state(stream_) == PA_STREAM_READY)
        pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
}

std::vector<float> PeakStream::Peaks() const
{
    std::lock_guard lock(mutex_);
    return peaks_;
}

void PeakStream::OnStateChanged(pa_stream*, void* self)
{
    static_cast<PeakStream*>(self)->connection_->WakeWaiters();
}

void PeakStream::OnReadable(pa_stream* stream, std::size_t, void* self)
{
    auto& peaks = *static_cast<PeakStream*>(self);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 &&
           bytes > 0) {
        // No data with a size is a hole in the stream: nothing to take, only to drop.
        if (data)
            peaks.Take(static_cast<const float*>(data), bytes / sizeof(float));
        pa_stream_drop(stream);
    }
}

// Keeps the last whole frame.
void PeakStream::Take(const float* samples, std::size_t count)
{
    std::lock_guard lock(mutex_);
    const std::size_t channels = peaks_.size();
    if (channels == 0 || count < channels)
        return;
    const float* last = samples + (count / channels - 1) * channels;
    for (std::size_t channel = 0; channel < channels; ++channel)
        peaks_[channel] = std::fabs(last[channel]);
}

} // namespace pulse

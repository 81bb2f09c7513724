// A peak-detecting record stream on a sink's monitor: the server sends the peak of each channel
// a few dozen times a second, and the latest ones are kept.
#pragma once

#include "Connection.h"
#include "SinkFacts.h"

#include <string>

#include <memory>
#include <mutex>
#include <vector>

namespace pulse {

class PeakStream {
public:
    // Opens the stream on the monitor of the sink of that name, as the connection's model has it,
    // and waits, within the connection's bound, until it runs.
    static HRESULT Open(std::shared_ptr<Connection> connection, const std::string& sink,
                        std::unique_ptr<PeakStream>& stream);
    PeakStream(const PeakStream&) = delete;
    PeakStream& operator=(const PeakStream&) = delete;
    ~PeakStream();

    // The latest peak of each channel, 0.0 (silence) to 1.0 (full scale); all 0.0 before the
    // first ones arrive.
    std::vector<float> Peaks() const;

private:
    explicit PeakStream(std::shared_ptr<Connection> connection);
    HRESULT Connect(const Connection::Lock& lock, const SinkFacts& sink);

    static void OnStateChanged(pa_stream* stream, void* self);
    static void OnReadable(pa_stream* stream, std::size_t bytes, void* self);
    void Take(const float* frames, std::size_t count);

    const std::shared_ptr<Connection> connection_;
    pa_stream* stream_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<float> peaks_;
};

} // namespace pulse

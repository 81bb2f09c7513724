// IAudioMeterInformation of a sink: the peaks of what it plays, from a peak-detecting record
// stream on its monitor, opened when a peak is first asked for.
#include "PulseObjects.h"
#include "PeakStream.h"

#include <algorithm>
#include <mutex>

namespace pulse {

namespace {

// Each reading checks its out pointer, then takes a copy of the latest frame through Peaks(), so a
// null pointer never causes a stream to be opened.
class PeakMeter final : public PulseObject<IAudioMeterInformation> {
public:
    // The base is initialized before sink_, so it reads the name before the move takes it away.
    PeakMeter(ConnectionPtr connection, std::string sink)
        : PulseObject(std::move(connection), IID_IAudioMeterInformation, "IAudioMeterInformation",
                      sink),
          sink_(std::move(sink))
    {
    }

    // The loudest channel's peak: 0.2 and 0.7 give 0.7.
    HRESULT STDMETHODCALLTYPE GetPeakValue(float* peak) override
    {
        if (!peak)
            return E_POINTER;
        std::vector<float> peaks;
        if (const HRESULT result = Peaks(peaks); FAILED(result))
            return result;
        *peak = peaks.empty() ? 0.0f : *std::max_element(peaks.begin(), peaks.end());
        return S_OK;
    }

    // The count is that of the stream's channels, so asking for it opens the stream too and can
    // fail in the same ways as a reading.
    HRESULT STDMETHODCALLTYPE GetMeteringChannelCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        std::vector<float> peaks;
        if (const HRESULT result = Peaks(peaks); FAILED(result))
            return result;
        *count = static_cast<UINT>(peaks.size());
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetChannelsPeakValues(UINT32 count, float* values) override
    {
        if (!values)
            return E_POINTER;
        std::vector<float> peaks;
        if (const HRESULT result = Peaks(peaks); FAILED(result))
            return result;
        // The count must match exactly, and is checked before the copy so that `values` is never
        // overrun: for a stereo stream, 2 passes, while 1 or 6 fails with nothing written.
        if (count != peaks.size())
            return E_INVALIDARG;
        std::copy(peaks.begin(), peaks.end(), values);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD*) override { return E_NOTIMPL; }

private:
    // Availability is checked on each call, since a stream opened earlier would still hand out its
    // last peaks after the server is gone.
    HRESULT Peaks(std::vector<float>& peaks)
    {
        if (const HRESULT result = Available(); FAILED(result))
            return result;
        std::lock_guard lock(mutex_);
        if (!stream_) {
            // Open() sets stream_ only on success, so after a failure the next call tries again.
            // Other callers wait on the mutex meanwhile.
            if (const HRESULT result = PeakStream::Open(SharedConnection(), sink_, stream_);
                FAILED(result))
                return result;
        }
        peaks = stream_->Peaks();
        return S_OK;
    }

    const std::string sink_;
    std::mutex mutex_;                   // the stream is opened once, by whichever call is first
    std::unique_ptr<PeakStream> stream_; // goes before the connection the base holds
};

} // namespace

ComRef<IAudioMeterInformation> MakePeakMeter(ConnectionPtr connection, std::string sink)
{
    return comserver::MakeObject<PeakMeter>(std::move(connection), std::move(sink));
}

} // namespace pulse

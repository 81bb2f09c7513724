// One open simple mixer of an ALSA control device, with its elements loaded.
#pragma once

#include <alsa/asoundlib.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <poll.h>

namespace alsamixer {

class MixerSession {
public:
    // Opens the device ("default", "hw:0", ...). A session that failed to open holds nothing
    // and says why through Error().
    explicit MixerSession(const std::string& device);

    // 0 when open, else the negative error number ALSA gave.
    int Error() const { return error_; }

    // The simple element of that name and index 0, or nullptr.
    snd_mixer_elem_t* FindElement(std::string_view name) const;

    // What to poll for the device's events.
    std::vector<pollfd> PollDescriptors() const;

    // Brings the elements up to date with the events that `polled` (as poll() returned them)
    // announces. A negative result says the device is lost.
    int HandleEvents(std::vector<pollfd>& polled);

private:
    struct Closer {
        void operator()(snd_mixer_t* mixer) const { snd_mixer_close(mixer); }
    };

    std::unique_ptr<snd_mixer_t, Closer> mixer_;
    int error_ = 0;
};

// The names of the system's control devices: ALSA's "default" device, then each sound card
// ("hw:N") in ALSA's order.
std::vector<std::string> SystemDeviceNames();

} // namespace alsamixer

#include "MixerSession.h"

#include <cerrno>
#include <cstdarg>

// alsa/error.h declares this function outside its extern "C" block, so C++ would look for it
// under a mangled name; this declaration names the library's own.
namespace alsamixer::c_api {
extern "C" snd_local_error_handler_t snd_lib_error_set_local(snd_local_error_handler_t handler);
}

namespace alsamixer {

namespace {

using c_api::snd_lib_error_set_local;

void IgnoreError(const char*, int, const char*, int, const char*, va_list) {}

// ALSA prints its errors on standard error unless told otherwise; here every failure is
// answered with a result code instead, so its text would only be noise. The quiet lasts for the
// guard's life, on the calling thread only.
class QuietAlsa {
public:
    QuietAlsa() : previous_(snd_lib_error_set_local(IgnoreError)) {}
    ~QuietAlsa() { snd_lib_error_set_local(previous_); }
    QuietAlsa(const QuietAlsa&) = delete;
    QuietAlsa& operator=(const QuietAlsa&) = delete;

private:
    snd_local_error_handler_t previous_;
};

} // namespace

MixerSession::MixerSession(const std::string& device)
{
    const QuietAlsa quiet;
    snd_mixer_t* mixer = nullptr;
    if ((error_ = snd_mixer_open(&mixer, 0)) < 0)
        return;
    mixer_.reset(mixer);
    if ((error_ = snd_mixer_attach(mixer, device.c_str())) < 0 ||
        (error_ = snd_mixer_selem_register(mixer, nullptr, nullptr)) < 0 ||
        (error_ = snd_mixer_load(mixer)) < 0) {
        mixer_.reset();
        return;
    }
    error_ = 0;
}

snd_mixer_elem_t* MixerSession::FindElement(std::string_view name) const
{
    if (!mixer_)
        return nullptr;
    snd_mixer_selem_id_t* id = nullptr;
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_name(id, std::string(name).c_str());
    snd_mixer_selem_id_set_index(id, 0);
    return snd_mixer_find_selem(mixer_.get(), id);
}

std::vector<pollfd> MixerSession::PollDescriptors() const
{
    if (!mixer_)
        return {};
    const int count = snd_mixer_poll_descriptors_count(mixer_.get());
    if (count <= 0)
        return {};
    std::vector<pollfd> descriptors(static_cast<std::size_t>(count));
    const int filled =
        snd_mixer_poll_descriptors(mixer_.get(), descriptors.data(), descriptors.size());
    descriptors.resize(filled > 0 ? static_cast<std::size_t>(filled) : 0);
    return descriptors;
}

int MixerSession::HandleEvents(std::vector<pollfd>& polled)
{
    if (!mixer_)
        return -ENODEV;
    const QuietAlsa quiet;
    unsigned short events = 0;
    if (const int error =
            snd_mixer_poll_descriptors_revents(mixer_.get(), polled.data(), polled.size(), &events);
        error < 0)
        return error;
    if ((events & (POLLERR | POLLHUP | POLLNVAL)) != 0)
        return -ENODEV;
    if ((events & POLLIN) == 0)
        return 0;
    return snd_mixer_handle_events(mixer_.get());
}

std::vector<std::string> SystemDeviceNames()
{
    std::vector<std::string> devices{"default"};
    const QuietAlsa quiet;
    for (int card = -1; snd_card_next(&card) == 0 && card >= 0;)
        devices.push_back("hw:" + std::to_string(card));
    return devices;
}

} // namespace alsamixer

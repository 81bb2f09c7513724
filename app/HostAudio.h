// The audio platform the program runs on, where the system does not bring one.
#pragma once

#include <memory>

// On Linux: the mixer calls over ALSA's mixer, and the main thread in COM for as long as this
// lives, so create it before the application object and let it go after: leaving COM last
// unloads the endpoint audio library, which the forms' components use until they are freed. On
// Windows the system's own services answer; a Windows build gives this an implementation that
// does nothing.
class THostAudio {
public:
    THostAudio();
    ~THostAudio();
    THostAudio(const THostAudio&) = delete;
    THostAudio& operator=(const THostAudio&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

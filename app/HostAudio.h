// The audio platform the program runs on, where the system does not bring one.
#pragma once

#include <memory>

// On Linux: the endpoint audio service over the PulseAudio sound server, registered with COM as
// the device enumerator's class for as long as this lives. It keeps the main thread in COM itself,
// so create it before the application object and let it go after (the forms' components hold
// the service's objects until they are freed). On Windows the system's own service answers; a
// Windows build gives this an implementation that does nothing.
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

// How the endpoint service reaches the sound server: set by whoever makes the service, and
// carried unchanged to every connection it opens.
#pragma once

#include <chrono>
#include <string>

namespace pulse {

struct ServiceOptions {
    // Where to connect, as in PULSE_SERVER; empty: where every PulseAudio client looks
    // (PULSE_SERVER, then the user's own server). No server is ever started.
    std::string server;
    // How the service's connection shows among the server's clients.
    std::string clientName = "AudioDiag";
    // The longest any call waits for the server, connecting included.
    std::chrono::milliseconds timeout{3000};
};

} // namespace pulse

// ALSA's control devices backed by a PulseAudio daemon of the test's own, for as long as this
// lives: the daemon, an ALSA configuration of its own that names nothing but the daemon's
// devices, and ALSA_CONFIG_PATH pointing at it, so the machine's own ALSA configuration plays no
// part.
#pragma once

#include "PrivatePulseServer.h"
#include "ScopedEnvironment.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pulse_test {

// An ALSA configuration whose "default" control device is PulseAudio's at `address`, on the
// server's default sink, and whose control device named after each of `sinks` is that sink's.
inline std::string WriteAlsaConfiguration(const std::filesystem::path& file,
                                          const std::string& address,
                                          const std::vector<NullSink>& sinks = {})
{
    std::ofstream config(file);
    config << "ctl.default {\n    type pulse\n    server \"" << address << "\"\n}\n";
    for (const NullSink& sink : sinks)
        config << "ctl." << sink.name << " {\n    type pulse\n    server \"" << address
               << "\"\n    sink \"" << sink.name << "\"\n}\n";
    return file.string();
}

class AlsaOnPrivatePulse {
public:
    explicit AlsaOnPrivatePulse(const std::vector<NullSink>& sinks,
                                const std::string& defaultSink = {})
        : server(sinks, defaultSink),
          config_("ALSA_CONFIG_PATH",
                  WriteAlsaConfiguration(server.Folder() / "asound.conf", server.Address(), sinks))
    {
    }

    PrivatePulseServer server;

private:
    ScopedEnvironment config_;
};

// ALSA pointed at a sound server that is not there: "default" names a device that cannot be
// opened, and no other device is configured.
class AlsaWithoutServer {
public:
    AlsaWithoutServer()
        : folder_(MakeFolder()),
          config_("ALSA_CONFIG_PATH", WriteAlsaConfiguration(folder_ / "asound.conf",
                                                             "unix:" + (folder_ / "none").string()))
    {
    }
    ~AlsaWithoutServer()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    AlsaWithoutServer(const AlsaWithoutServer&) = delete;
    AlsaWithoutServer& operator=(const AlsaWithoutServer&) = delete;

private:
    static std::filesystem::path MakeFolder()
    {
        char folder[] = "/tmp/audiodiag-alsa-XXXXXX";
        if (!mkdtemp(folder))
            throw std::runtime_error("mkdtemp failed");
        return folder;
    }

    std::filesystem::path folder_;
    ScopedEnvironment config_;
};

} // namespace pulse_test

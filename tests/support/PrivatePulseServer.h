// A PulseAudio daemon of the test's own: a private runtime folder and socket, only the null sinks
// the test asks for, started by the constructor and ended by the destructor. `pactl` against it
// plays "another program".
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pulse_test {

struct NullSink {
    std::string name;        // the sink's name, which is also its device id
    std::string description; // what the user sees as its friendly name
    std::string format = "s16le";
    unsigned rate = 48000;
    unsigned channels = 2;
    std::string channelMap{}; // empty: PulseAudio's default for the channel count
};

class PrivatePulseServer {
public:
    explicit PrivatePulseServer(const std::vector<NullSink>& sinks,
                                const std::string& defaultSink = {})
    {
        char folder[] = "/tmp/audiodiag-pulse-XXXXXX";
        if (!mkdtemp(folder))
            throw std::runtime_error("mkdtemp failed");
        folder_ = folder;
        socket_ = folder_ / "native";
        address_ = "unix:" + socket_.string();
        WriteConfiguration(sinks, defaultSink);
        Start();
        ExpectSinks(sinks);
    }

    ~PrivatePulseServer()
    {
        Kill();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    // What a client puts in PULSE_SERVER to reach this daemon.
    const std::string& Address() const { return address_; }
    const std::filesystem::path& Folder() const { return folder_; }

    // Runs `pactl <arguments>` against this daemon and returns its standard output; throws when
    // pactl fails. The arguments go through the shell as they are.
    std::string Pactl(const std::string& arguments) const
    {
        const std::string command = "PULSE_SERVER='" + address_ + "' pactl " + arguments + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            throw std::runtime_error("popen failed");
        std::string output;
        std::array<char, 4096> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe))
            output += buffer.data();
        const int status = pclose(pipe);
        if (status != 0)
            throw std::runtime_error("pactl " + arguments + " failed: " + output);
        return output;
    }

    // Ends the daemon at once, as a crash would.
    void Kill()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGCONT);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // Ends the daemon as a crash would and starts it again on the same socket, with the same
    // sinks at their first settings, as a user restarting the sound server.
    void Restart()
    {
        Kill();
        Start();
    }

    // The daemon stops answering but keeps its socket open; Resume lets it go on.
    void Freeze() const { kill(pid_, SIGSTOP); }
    void Resume() const { kill(pid_, SIGCONT); }

private:
    void WriteConfiguration(const std::vector<NullSink>& sinks, const std::string& defaultSink)
    {
        std::ofstream config(folder_ / "pulse.pa");
        config << "load-module module-native-protocol-unix auth-anonymous=1 socket="
               << socket_.string() << "\n";
        for (const NullSink& sink : sinks) {
            config << "load-module module-null-sink sink_name=" << sink.name
                   << " format=" << sink.format << " rate=" << sink.rate
                   << " channels=" << sink.channels;
            if (!sink.channelMap.empty())
                config << " channel_map=" << sink.channelMap;
            config << " sink_properties='device.description=\"" << sink.description << "\"'\n";
        }
        if (!defaultSink.empty())
            config << "set-default-sink " << defaultSink << "\n";
    }

    // The daemon ends when a line of its script fails, possibly after it has answered once.
    void ExpectSinks(const std::vector<NullSink>& sinks)
    {
        const std::string listed = Pactl("list short sinks");
        for (const NullSink& sink : sinks)
            if (listed.find(sink.name + "\t") == std::string::npos) {
                Kill();
                throw std::runtime_error("pulseaudio has no sink " + sink.name + "; see " +
                                         (folder_ / "pulseaudio.log").string());
            }
    }

    void Start()
    {
        const std::string home = folder_.string();
        const std::string config = (folder_ / "pulse.pa").string();
        const std::string log = (folder_ / "pulseaudio.log").string();
        pid_ = fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out >= 0) {
                dup2(out, STDOUT_FILENO);
                dup2(out, STDERR_FILENO);
            }
            // -n: no default script, so there is nothing but the sinks asked for.
            execlp("pulseaudio", "pulseaudio", "-n", "-F", config.c_str(), "--daemonize=no",
                   "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no", "--disable-shm",
                   "--log-target=stderr", static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("pulseaudio ended at start-up; see " + log);
            }
            try {
                Pactl("info >/dev/null");
                return;
            } catch (const std::runtime_error&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        Kill();
        throw std::runtime_error("pulseaudio did not answer within 30 s; see " + log);
    }

    std::filesystem::path folder_;
    std::filesystem::path socket_;
    std::string address_;
    pid_t pid_ = -1;
};

} // namespace pulse_test

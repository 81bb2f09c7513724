// Sound servers of the test's own: a PulseAudio daemon, or PipeWire with its PulseAudio server,
// each with a private runtime folder and socket and only the null sinks the test asks for,
// started by the constructor and ended by the destructor. `pactl` against it plays "another
// program".
#pragma once

#include "SpawnProcess.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace pulse_test {

struct NullSink {
    std::string name;        // the sink's name, which is also its device id
    std::string description; // what the user sees as its friendly name
    std::string format = "s16le";
    unsigned rate = 48000;
    unsigned channels = 2;
    std::string channelMap{}; // empty: the server's default for the channel count
};

// Stereo 16-bit sinks at 48 kHz, "sink000" to "sink<count - 1>", each described as "Output <n>".
inline std::vector<NullSink> NumberedSinks(int count)
{
    std::vector<NullSink> sinks;
    for (int i = 0; i < count; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%03d", i);
        sinks.push_back({std::string("sink") + number, std::string("Output ") + number});
    }
    return sinks;
}

// Runs `command` through the shell, every program of it a client of the server at `address`,
// and returns its standard output; throws when it fails.
inline std::string RunAsClient(const std::string& address, const std::string& command)
{
    const std::string line = "export PULSE_SERVER='" + address + "'; " + command + " 2>&1";
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("popen failed");
    std::string output;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe))
        output += buffer.data();
    const int status = pclose(pipe);
    if (status != 0)
        throw std::runtime_error(command + " failed: " + output);
    return output;
}

// Runs `pactl <arguments>` against the server at `address` and returns its standard output;
// throws when pactl fails. The arguments go through the shell as they are.
inline std::string RunPactl(const std::string& address, const std::string& arguments)
{
    return RunAsClient(address, "pactl " + arguments);
}

// What both servers share: the folder, the processes, and what "another program" does to them.
class PrivateSoundServer {
public:
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;
    virtual ~PrivateSoundServer()
    {
        Kill();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // What a client puts in PULSE_SERVER to reach this server.
    const std::string& Address() const { return address_; }
    const std::filesystem::path& Folder() const { return folder_; }

    std::string Pactl(const std::string& arguments) const { return RunPactl(address_, arguments); }

    // Adds a null sink as another program would, and waits until the server lists it.
    void AddSink(const NullSink& sink)
    {
        LoadSink(sink);
        WaitFor([&] { return Listed({sink.name}); }, "sink " + sink.name + " listed");
        Prepare(sink);
    }

    // Removes a sink made by AddSink, and waits until the server no longer lists it.
    void RemoveSink(const std::string& name)
    {
        Pactl("unload-module " + modules_.at(name));
        modules_.erase(name);
        WaitFor([&] { return !Listed({name}); }, "sink " + name + " gone");
    }

    // Ends every process at once, as a crash would.
    void Kill()
    {
        for (auto pid = pids_.rbegin(); pid != pids_.rend(); ++pid) {
            kill(*pid, SIGCONT);
            kill(*pid, SIGKILL);
            waitpid(*pid, nullptr, 0);
        }
        pids_.clear();
    }

    // The process that answers clients stops answering but keeps its socket open; Resume lets
    // it go on.
    void Freeze() const { kill(answering_, SIGSTOP); }
    void Resume() const { kill(answering_, SIGCONT); }
    // The process id of the process that answers clients.
    pid_t AnsweringProcess() const { return answering_; }

protected:
    // The runtime folder, and the address of the socket that will be in it.
    explicit PrivateSoundServer(const std::string& socket)
    {
        char folder[] = "/tmp/audiodiag-sound-XXXXXX";
        if (!mkdtemp(folder))
            throw std::runtime_error("mkdtemp failed");
        folder_ = folder;
        address_ = "unix:" + (folder_ / socket).string();
    }

    // Starts one process with the folder as its home and runtime folder, its output in
    // <name>.log; it answers clients when `answers`.
    void Spawn(const std::vector<std::string>& command, const std::string& sessionBus,
               bool answers = false)
    {
        const std::string home = folder_.string();
        const std::string log = (folder_ / (command.front() + ".log")).string();
        const pid_t pid = SpawnProcess(
            command,
            {"HOME=" + home, "XDG_RUNTIME_DIR=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
             "XDG_STATE_HOME=" + home + "/.state", "DBUS_SESSION_BUS_ADDRESS=" + sessionBus,
             "DISPLAY", "PULSE_SERVER"},
            log);
        pids_.push_back(pid);
        if (answers)
            answering_ = pid;
    }

    // Waits until the server answers, then makes the sinks; the first one, or `defaultSink`,
    // becomes the default. The sinks are loaded one after another and waited for together.
    void Populate(const std::vector<NullSink>& sinks, const std::string& defaultSink)
    {
        WaitFor([this] { return Answers(); }, "the server answering");
        std::vector<std::string> names;
        for (const NullSink& sink : sinks) {
            LoadSink(sink);
            names.push_back(sink.name);
        }
        WaitFor([&] { return Listed(names); }, "every sink listed");
        for (const NullSink& sink : sinks)
            Prepare(sink);
        const std::string chosen = !defaultSink.empty() ? defaultSink
                                   : sinks.empty()      ? ""
                                                        : sinks.front().name;
        if (!chosen.empty()) {
            Pactl("set-default-sink " + chosen);
            WaitFor([&] { return Pactl("get-default-sink").find(chosen) == 0; },
                    "default sink " + chosen);
        }
    }

    // The sinks made so far are gone with the processes that held them.
    void ForgetSinks() { modules_.clear(); }

    // What a listed sink still needs before it takes changes as a desktop's sink does.
    virtual void Prepare(const NullSink&) {}

    void WaitFor(const std::function<bool()>& done, const std::string& what)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            for (auto pid = pids_.begin(); pid != pids_.end(); ++pid)
                if (waitpid(*pid, nullptr, WNOHANG) == *pid) {
                    // Waited for, its number may go to another process, which Kill must spare.
                    pids_.erase(pid);
                    throw std::runtime_error("a server process ended; see the logs in " +
                                             folder_.string());
                }
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("no " + what + " within 30 s; see the logs in " +
                                         folder_.string());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

private:
    // Loads the module of a null sink as another program would.
    void LoadSink(const NullSink& sink)
    {
        std::string arguments = "load-module module-null-sink sink_name=" + sink.name +
                                " format=" + sink.format + " rate=" + std::to_string(sink.rate) +
                                " channels=" + std::to_string(sink.channels);
        if (!sink.channelMap.empty())
            arguments += " channel_map=" + sink.channelMap;
        // The server takes sink_properties='device.description="..."'; the shell gets it whole.
        arguments += " \"sink_properties='device.description=\\\"" + sink.description + "\\\"'\"";
        std::string module = Pactl(arguments);
        module.erase(module.find_last_not_of("\r\n") + 1);
        modules_[sink.name] = module;
    }

    bool Answers() const
    {
        try {
            Pactl("info");
            return true;
        } catch (const std::runtime_error&) {
            return false;
        }
    }
    // Whether the server lists every sink of these names, from one listing.
    bool Listed(const std::vector<std::string>& names) const
    {
        const std::string listed = Pactl("list short sinks");
        return std::all_of(names.begin(), names.end(), [&](const std::string& name) {
            return listed.find("\t" + name + "\t") != std::string::npos;
        });
    }

    std::filesystem::path folder_;
    std::string address_;
    std::vector<pid_t> pids_;                    // in the order started, ended in reverse
    std::map<std::string, std::string> modules_; // of each sink made, by name
    pid_t answering_ = -1;
};

class PrivatePulseServer : public PrivateSoundServer {
public:
    explicit PrivatePulseServer(const std::vector<NullSink>& sinks,
                                const std::string& defaultSink = {})
        : PrivateSoundServer("native"), sinks_(sinks), defaultSink_(defaultSink)
    {
        Start(); // on failure the base ends what was started
    }

    // Ends the daemon as a crash would and starts it again on the same socket, with the same
    // sinks at their first settings, as a user restarting the sound server.
    void Restart()
    {
        Kill();
        ForgetSinks();
        Start();
    }

private:
    void Start()
    {
        // A null sink takes a few descriptors; the daemon's own limit (256) would stop it at about
        // sixty sinks.
        std::filesystem::create_directories(Folder() / ".config" / "pulse");
        std::ofstream(Folder() / ".config" / "pulse" / "daemon.conf") << "rlimit-nofile = 4096\n";
        // -n: no default script, so there is nothing but the sinks asked for.
        Spawn({"pulseaudio", "-n",
               "--load=module-native-protocol-unix auth-anonymous=1 socket=" + Address().substr(5),
               "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
               "--disable-shm", "--log-target=stderr"},
              "", true);
        Populate(sinks_, defaultSink_);
    }

    const std::vector<NullSink> sinks_;
    const std::string defaultSink_;
};

// PipeWire, its session manager and its PulseAudio server, on a session bus of their own. It
// mixes in 32-bit float whatever format a sink is asked for.
class PrivatePipeWireServer : public PrivateSoundServer {
public:
    explicit PrivatePipeWireServer(const std::vector<NullSink>& sinks,
                                   const std::string& defaultSink = {})
        : PrivateSoundServer("pulse/native")
    {
        const std::string bus = "unix:path=" + (Folder() / "bus").string();
        Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus}, "");
        WaitFor([this] { return std::filesystem::exists(Folder() / "bus"); }, "the session bus");
        Spawn({"pipewire"}, bus);
        WaitFor([this] { return std::filesystem::exists(Folder() / "pipewire-0"); },
                "the PipeWire socket");
        Spawn({"wireplumber"}, bus);
        Spawn({"pipewire-pulse"}, bus, true);
        Populate(sinks, defaultSink); // on failure the base ends what was started
    }

private:
    // PipeWire 1.4 ignores a volume or mute change to a null sink that has never played, and
    // pactl then still shows the old value; a desktop's sinks have all played. A moment of
    // silence, as from a program that played a sound (0.3 needs none, and takes it alike).
    void Prepare(const NullSink& sink) override
    {
        RunAsClient(Address(), "head -c 19200 /dev/zero | pacat --playback --raw --device=" +
                                   sink.name + " --format=s16le --rate=48000 --channels=2");
    }
};

} // namespace pulse_test

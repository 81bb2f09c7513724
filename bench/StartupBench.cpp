// Start-up of the program against the floor (pulse_floor: a bare PulseAudio client that lists the
// sinks into a bare Qt list), both on one private virtual display and one private PulseAudio
// daemon, over servers of 1, 8, 64 and 256 sinks. For each start: the time from the start of the
// process to the first paint of its window, the server's CPU time over that span, the requests
// the process sent the server by then (counted by a relay in front of the server), and its peak
// memory once it shows. Rounds alternate between the subjects, so that the machine's load hits
// them alike.
//
//   startup_bench [--rounds N] [--sinks 1,8,64,256] [--program PATH]... [--windir PATH |
//   --no-windir]
//
// --program may be given more than once, to time several builds side by side (the default is
// the build tree's program). The program's Windows folder is, by default, one of the benchmark's
// own holding System32/MMDevAPI.dll; --windir names another, --no-windir leaves Windir unset.
// Needs Xvfb and pulseaudio (scripts/bench-startup.sh installs them, builds and runs it).
#include "Statistics.h"
#include "PeakMemory.h"
#include "PrivatePulseServer.h"
#include "SpawnProcess.h"
#include "RequestCountingRelay.h"
#include "FirstPaintWatch.h"
#include "VirtualDisplay.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// CPU time of all threads of a process so far, to the nanosecond: the sum of what each thread's
// /proc/<pid>/task/<tid>/schedstat says it ran (/proc/<pid>/stat counts in clock ticks of 10 ms).
double CpuSeconds(pid_t pid)
{
    std::uint64_t nanoseconds = 0;
    std::error_code ignored; // a thread may end while the folder is read
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
        std::ifstream schedstat(task.path() / "schedstat");
        std::uint64_t ran = 0;
        if (schedstat >> ran)
            nanoseconds += ran;
    }
    return static_cast<double>(nanoseconds) / 1e9;
}

struct Sample {
    double milliseconds;
    double serverCpuMilliseconds;
    double requests;
    double megabytes;
};

// One start: the process until its window's first paint, then a moment to settle, its peak
// memory and requests, and its end.
Sample StartOnce(FirstPaintWatch& watch, const pulse_test::RequestCountingRelay& relay,
                 pid_t server, const std::string& program,
                 const std::vector<std::string>& environment, const std::string& log)
{
    const std::size_t clients = relay.Requests().size();
    const double serverBefore = CpuSeconds(server);
    const auto start = Clock::now();
    const pid_t pid = pulse_test::SpawnProcess({program}, environment, log);
    const auto painted = watch.NextFirstPaint(start + 120s);
    const double serverAfter = CpuSeconds(server);
    std::this_thread::sleep_for(300ms);
    const double megabytes = PeakMegabytes(pid);
    const std::vector<std::size_t> requests = relay.Requests();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    if (!painted)
        throw std::runtime_error(program + " painted no window within 120 s; see " + log);
    return {std::chrono::duration<double, std::milli>(*painted - start).count(),
            (serverAfter - serverBefore) * 1000.0,
            requests.size() > clients ? static_cast<double>(requests.back()) : 0.0, megabytes};
}

std::vector<int> ParseCounts(const std::string& list)
{
    std::vector<int> counts;
    std::istringstream items(list);
    for (std::string item; std::getline(items, item, ',');)
        counts.push_back(std::max(1, std::stoi(item)));
    return counts;
}

struct Options {
    int rounds = 5;
    std::vector<int> sinks = {1, 8, 64, 256};
    std::vector<std::string> programs;
    std::optional<std::string> windir;
    bool noWindir = false;
};

bool Parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool valued = i + 1 < argc;
        if (option == "--rounds" && valued)
            options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (option == "--sinks" && valued)
            options.sinks = ParseCounts(argv[++i]);
        else if (option == "--program" && valued)
            options.programs.push_back(argv[++i]);
        else if (option == "--windir" && valued)
            options.windir = argv[++i];
        else if (option == "--no-windir")
            options.noWindir = true;
        else
            return false;
    }
    if (options.programs.empty())
        options.programs.push_back(AUDIODIAG_PROGRAM);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--rounds N] [--sinks 1,8,64,256] [--program PATH]... "
                     "[--windir PATH | --no-windir]\n",
                     argv[0]);
        return 2;
    }
    try {
        std::vector<std::pair<std::string, std::string>> subjects; // name, program
        for (const std::string& program : options.programs)
            subjects.emplace_back(options.programs.size() > 1 ? program : "AudioDiag",
                                  std::filesystem::absolute(program).string());
        subjects.emplace_back("floor", PULSE_FLOOR);
        const std::size_t floor = subjects.size() - 1;

        for (const int count : options.sinks) {
            const pulse_test::PrivatePulseServer server(pulse_test::NumberedSinks(count));
            const std::filesystem::path folder = server.Folder();
            std::filesystem::create_directories(folder / "windows" / "System32");
            std::ofstream(folder / "windows" / "System32" / "MMDevAPI.dll");
            const pulse_test::RequestCountingRelay relay(folder / "relay", server.Address());
            const VirtualDisplay display(folder);
            FirstPaintWatch watch(display.Name());
            std::vector<std::string> environment = {"PULSE_SERVER=" + relay.Address(),
                                                    "DISPLAY=" + display.Name(),
                                                    "QT_QPA_PLATFORM=xcb",
                                                    "HOME=" + folder.string(),
                                                    "XDG_RUNTIME_DIR=" + folder.string(),
                                                    "NO_AT_BRIDGE=1",
                                                    "DBUS_SESSION_BUS_ADDRESS=disabled:"};
            if (options.noWindir)
                environment.push_back("Windir");
            else
                environment.push_back("Windir=" +
                                      options.windir.value_or((folder / "windows").string()));

            const pid_t serverProcess = server.AnsweringProcess();
            std::vector<std::vector<Sample>> samples(subjects.size());
            for (const auto& [name, program] : subjects) // warm-up: nothing kept
                StartOnce(watch, relay, serverProcess, program, environment,
                          (folder / "warm-up.log").string());
            for (int round = 0; round < options.rounds; ++round) {
                for (std::size_t k = 0; k < subjects.size(); ++k) {
                    const std::size_t s = round % 2 ? subjects.size() - 1 - k : k;
                    samples[s].push_back(
                        StartOnce(watch, relay, serverProcess, subjects[s].second, environment,
                                  (folder / (std::to_string(s) + ".log")).string()));
                }
            }

            const auto of = [&](std::size_t s, double Sample::*field) {
                std::vector<double> values;
                for (const Sample& sample : samples[s])
                    values.push_back(sample.*field);
                return values;
            };
            std::printf("\n%d sink%s, %d rounds: start to first paint\n", count,
                        count == 1 ? "" : "s", options.rounds);
            std::printf("%-32s %10s %10s %8s %14s %10s %12s %8s\n", "", "median ms", "p90 ms",
                        "/ floor", "server CPU ms", "requests", "peak RSS MB", "/ floor");
            const double floorMegabytes = Median(of(floor, &Sample::megabytes));
            for (std::size_t s = 0; s < subjects.size(); ++s) {
                const double median = Median(of(s, &Sample::milliseconds));
                const double megabytes = Median(of(s, &Sample::megabytes));
                std::printf("%-32s %10.1f %10.1f %8.2f %14.1f %10.0f %12.2f %8.3f\n",
                            subjects[s].first.c_str(), median,
                            Percentile(of(s, &Sample::milliseconds), 0.9),
                            median / Median(of(floor, &Sample::milliseconds)),
                            Median(of(s, &Sample::serverCpuMilliseconds)),
                            Median(of(s, &Sample::requests)), megabytes,
                            megabytes / floorMegabytes);
            }
            std::fflush(stdout);
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "startup_bench: %s\n", error.what());
        return 1;
    }
}

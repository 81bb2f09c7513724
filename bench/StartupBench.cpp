// Start-up of the program against a bare Qt window with the same two controls, both on a private
// virtual display, the program on a private PulseAudio daemon with two sinks: the time from the
// start of the process to its window being mapped, and the peak memory once it shows. Rounds
// alternate between the two, so that the machine's load hits them alike.
//
//   startup_bench [--rounds N, default 15]
//
// Needs Xvfb and pulseaudio (scripts/bench-startup.sh installs them, builds and runs it).
#include "Statistics.h"
#include "PeakMemory.h"
#include "PrivatePulseServer.h"
#include "VirtualDisplay.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A client of the display that sees every top-level window being mapped.
class MapWatch {
public:
    explicit MapWatch(const std::string& display)
        : connection_(xcb_connect(display.c_str(), nullptr), xcb_disconnect)
    {
        if (xcb_connection_has_error(connection_.get()))
            throw std::runtime_error("cannot connect to display " + display);
        const xcb_screen_t* screen =
            xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_request_check(connection_.get(),
                          xcb_change_window_attributes_checked(connection_.get(), screen->root,
                                                               XCB_CW_EVENT_MASK, &mask));
    }

    // When the next top-level window (not a pop-up) is mapped; nothing after `deadline`.
    std::optional<Clock::time_point> NextMap(Clock::time_point deadline)
    {
        pollfd descriptor{xcb_get_file_descriptor(connection_.get()), POLLIN, 0};
        while (Clock::now() < deadline) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_.get())) {
                const auto at = Clock::now();
                const bool mapped =
                    (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                    !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
                std::free(event);
                if (mapped)
                    return at;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            poll(&descriptor, 1, static_cast<int>(std::max<long long>(left.count(), 0)) + 1);
        }
        return std::nullopt;
    }

private:
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection_;
};

struct Sample {
    double milliseconds;
    double megabytes;
};

// One start: the process until its window is mapped, then a moment to settle, its peak memory,
// and its end.
Sample StartOnce(MapWatch& watch, const std::vector<std::string>& command,
                 const std::vector<std::string>& environment, const std::string& log)
{
    const auto start = Clock::now();
    const pid_t pid = pulse_test::SpawnProcess(command, environment, log);
    const auto mapped = watch.NextMap(start + 30s);
    std::this_thread::sleep_for(300ms);
    const double megabytes = PeakMegabytes(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    if (!mapped)
        throw std::runtime_error(command.front() + " showed no window within 30 s; see " + log);
    return {std::chrono::duration<double, std::milli>(*mapped - start).count(), megabytes};
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 15;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N]\n", argv[0]);
            return 2;
        }
    }
    try {
        pulse_test::PrivatePulseServer server({{"stereo48", "Speakers", "s16le", 48000, 2},
                                               {"surround44", "Surround", "s24le", 44100, 6}});
        const std::filesystem::path folder = server.Folder();
        std::filesystem::create_directories(folder / "windows" / "System32");
        std::ofstream(folder / "windows" / "System32" / "MMDevAPI.dll");
        const VirtualDisplay display(folder);
        MapWatch watch(display.Name());
        const std::vector<std::string> environment = {"PULSE_SERVER=" + server.Address(),
                                                      "DISPLAY=" + display.Name(),
                                                      "QT_QPA_PLATFORM=xcb",
                                                      "HOME=" + folder.string(),
                                                      "XDG_RUNTIME_DIR=" + folder.string(),
                                                      "NO_AT_BRIDGE=1",
                                                      "DBUS_SESSION_BUS_ADDRESS=disabled:",
                                                      "Windir=" + (folder / "windows").string()};

        const struct {
            const char* name;
            std::string program;
        } subjects[] = {{"AudioDiag", AUDIODIAG_PROGRAM}, {"bare Qt window", STARTUP_FLOOR}};
        std::vector<double> times[2], memory[2];
        StartOnce(watch, {subjects[0].program}, environment, (folder / "warm-up.log").string());
        StartOnce(watch, {subjects[1].program}, environment, (folder / "warm-up.log").string());
        for (int round = 0; round < rounds; ++round) {
            for (int k = 0; k < 2; ++k) {
                const int s = round % 2 ? 1 - k : k;
                const Sample sample = StartOnce(watch, {subjects[s].program}, environment,
                                                (folder / (std::to_string(s) + ".log")).string());
                times[s].push_back(sample.milliseconds);
                memory[s].push_back(sample.megabytes);
            }
        }

        std::printf("start to window mapped, %d rounds\n", rounds);
        std::printf("%-24s %12s %12s %16s\n", "", "median, ms", "p90, ms", "peak RSS, MB");
        for (int s = 0; s < 2; ++s)
            std::printf("%-24s %12.1f %12.1f %16.1f\n", subjects[s].name, Median(times[s]),
                        Percentile(times[s], 0.9), Median(memory[s]));
        std::printf("%-24s %12.2f %12.2f %16.2f\n", "AudioDiag / bare Qt",
                    Median(times[0]) / Median(times[1]),
                    Percentile(times[0], 0.9) / Percentile(times[1], 0.9),
                    Median(memory[0]) / Median(memory[1]));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "startup_bench: %s\n", error.what());
        return 1;
    }
}

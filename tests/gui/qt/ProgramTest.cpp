// The Linux program as a process, on a sound server of the test's own.
#include "AlsaOnPrivatePulse.h"
#include "FirstPaintWatch.h"
#include "PrivatePulseServer.h"
#include "SpawnProcess.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

#ifdef AUDIODIAG_PROGRAM

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using pulse_test::TerminationSignals;

// The program, started as a process of the test's own with its standard output and error in
// `log`, and ended when the test is done with it.
class Process {
public:
    Process(const std::vector<std::string>& environmentChanges, const std::string& log,
            TerminationSignals signals = TerminationSignals::Unblocked)
        : log_(log),
          pid_(pulse_test::SpawnProcess({AUDIODIAG_PROGRAM}, environmentChanges, log, signals))
    {
    }
    ~Process()
    {
        if (ended_)
            return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    void Signal(int signal) const { kill(pid_, signal); }

    // Waits up to `limit` for the process to end; its wait status, or nothing when it has not.
    std::optional<int> WaitForExit(Clock::duration limit)
    {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                return status;
            }
            if (Clock::now() > deadline)
                return std::nullopt;
            std::this_thread::sleep_for(1ms);
        }
    }

    // Whether the process has a handler for both SIGTERM and SIGINT, and how many threads it
    // runs, from one reading of what the kernel shows; nothing once it has ended.
    struct TSignalState {
        bool catches = false;
        int threads = 0;
    };
    std::optional<TSignalState> SignalState() const
    {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::ostringstream text;
        text << status.rdbuf();
        TSignalState state;
        std::istringstream lines(text.str());
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("State:", 0) == 0 && line.find("zombie") != std::string::npos)
                return std::nullopt;
            if (line.rfind("Threads:", 0) == 0)
                state.threads = std::stoi(line.substr(8));
            if (line.rfind("SigCgt:", 0) == 0) {
                const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
                state.catches =
                    (caught >> (SIGTERM - 1) & 1) != 0 && (caught >> (SIGINT - 1) & 1) != 0;
                return state;
            }
        }
        return std::nullopt;
    }

    // What the process has mapped, as /proc/<pid>/maps lists it.
    std::string Maps() const
    {
        std::ifstream file("/proc/" + std::to_string(pid_) + "/maps");
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    // What the program wrote, for a failure's message.
    std::string Log() const
    {
        std::ifstream file(log_);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

private:
    const std::string log_;
    const pid_t pid_;
    bool ended_ = false;
};

// Ended by itself, with status 0; the reason and the program's output otherwise.
testing::AssertionResult EndedWithStatusZero(Process& program)
{
    // Generous for a loaded machine and the sanitizers' builds.
    const std::optional<int> status = program.WaitForExit(30s);
    if (!status)
        return testing::AssertionFailure() << "still running 30 s later";
    if (WIFSIGNALED(*status))
        return testing::AssertionFailure()
               << "ended by signal " << WTERMSIG(*status) << "; its output:\n"
               << program.Log();
    if (WEXITSTATUS(*status) != 0)
        return testing::AssertionFailure()
               << "ended with status " << WEXITSTATUS(*status) << "; its output:\n"
               << program.Log();
    return testing::AssertionSuccess();
}

double Milliseconds(Clock::duration span)
{
    return std::chrono::duration<double, std::milli>(span).count();
}

// SIGTERM as soon as the program is a client of the server, so while its window makes the
// components for 128 sinks: it ends well before a start-up that asked the server for every sink
// per component would have, cleanly (a leak box would keep it from ending at all).
TEST(ProgramTest, SigtermDuringStartUpWithManySinksEndsItCleanly)
{
    const pulse_test::PrivatePulseServer server(pulse_test::NumberedSinks(128));
    Process program({"PULSE_SERVER=" + server.Address(), "QT_QPA_PLATFORM=offscreen",
                     "Windir=/nonexistent/windows", "DISPLAY"},
                    (server.Folder() / "AudioDiag.log").string());
    const auto connected = Clock::now() + 30s;
    while (server.Pactl("list clients").find("application.name = \"AudioDiag\"") ==
           std::string::npos) {
        ASSERT_FALSE(program.WaitForExit(0s)) << "the program ended before it connected";
        ASSERT_LT(Clock::now(), connected) << "the program did not connect";
    }
    program.Signal(SIGTERM);
    // Generous for a loaded machine; the goal is well below.
    const std::optional<int> status = program.WaitForExit(3s);
    ASSERT_TRUE(status) << "still running 3 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// The changes to the environment that start the program as a desktop would, with its window on
// `display` and its sound on `server`.
std::vector<std::string> OnTheDisplay(const pulse_test::PrivatePulseServer& server,
                                      const VirtualDisplay& display)
{
    // As in a desktop session, a session bus is named (none answers there): with none named,
    // libdbus would try to start one through the display, which leaks a buffer inside libdbus
    // when that fails and would leave a bus behind when it succeeds.
    std::vector<std::string> environment = {"PULSE_SERVER=" + server.Address(),
                                            "DISPLAY=" + display.Name(),
                                            "DBUS_SESSION_BUS_ADDRESS=unix:path=" +
                                                (server.Folder() / "no-session-bus").string(),
                                            "QT_QPA_PLATFORM",
                                            "WAYLAND_DISPLAY",
                                            "Windir"};
    // Qt's xcb platform plugin hands strndup() strings that end without a NUL; a strict check of
    // the whole string would stop the sanitizers' build inside libxcb, before our code runs.
    if (const char* options = std::getenv("ASAN_OPTIONS"))
        environment.push_back(std::string("ASAN_OPTIONS=") + options + ":strict_string_checks=0");
    return environment;
}

// ALSA is mapped only for the mixer: not at all by a start in modern mode, and by one in legacy
// mode from the library of its own beside the stand-in, found as the program is installed.
TEST(ProgramTest, AlsaIsLoadedForLegacyModeAlone)
{
    const pulse_test::AlsaOnPrivatePulse alsa(
        std::vector<pulse_test::NullSink>{{.name = "speakers", .description = "Speakers"}});
    const VirtualDisplay display(alsa.server.Folder());
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy mode" : "modern mode");
        FirstPaintWatch watch(display.Name());
        const auto start = Clock::now();
        std::vector<std::string> environment = OnTheDisplay(alsa.server, display);
        environment.push_back(legacy ? "WIN32_STANDIN_VERSION=5.1" : "WIN32_STANDIN_VERSION=6.1");
        Process program(environment, (alsa.server.Folder() / "AudioDiag.log").string());
        ASSERT_TRUE(watch.NextFirstPaint(start + 60s))
            << "no window painted within 60 s; its output:\n"
            << program.Log();
        const std::string maps = program.Maps();
        EXPECT_EQ(maps.find("/libalsamixer.so") != std::string::npos, legacy) << maps;
        EXPECT_EQ(maps.find("/libasound.so") != std::string::npos, legacy) << maps;
        program.Signal(SIGTERM);
        EXPECT_TRUE(EndedWithStatusZero(program));
    }
}

// One start, asked to end `after` the starter began to start it.
struct TRequest {
    int signal;
    Clock::duration after;
    TerminationSignals handedDown; // how the starter hands the signals down
};

std::string Describe(const TRequest& request)
{
    std::ostringstream text;
    text << (request.signal == SIGTERM ? "SIGTERM" : "SIGINT") << " " << Milliseconds(request.after)
         << " ms after the start, "
         << (request.handedDown == TerminationSignals::Blocked ? "blocked by the starter"
                                                               : "once the program caught it");
    return text.str();
}

// The moments spread from 0 to a little past the window's first paint, one at random in each of
// `count` equal slices, the first at 0 exactly; blocked and unblocked starts take turns, and so
// do the signals.
std::vector<TRequest> SpreadRequests(int count, Clock::duration firstPaint, std::mt19937& random)
{
    const Clock::duration span = firstPaint * 5 / 4;
    std::uniform_real_distribution<double> within(0.0, 1.0);
    std::vector<TRequest> requests;
    for (int i = 0; i < count; ++i) {
        const double at = i == 0 ? 0.0 : (i + within(random)) / count;
        requests.push_back(
            {i / 2 % 2 == 0 ? SIGTERM : SIGINT,
             std::chrono::duration_cast<Clock::duration>(span * at),
             i % 2 == 0 ? TerminationSignals::Blocked : TerminationSignals::Unblocked});
    }
    return requests;
}

// A request to end the program, at any moment from its start to its window's first paint and a
// little past it, ends it with status 0, its window on a display, with 1 and with 256 sinks; in
// the sanitizers' build also with nothing leaked. A request sent before the program's first
// instruction (the kernel's exec and the dynamic loader's work come before it) can only wait for
// it when the starter blocks the signals; the starts that do not block them send once the
// program catches them, and see that it caught them before any library or Qt started a thread.
class RequestAtAnyMomentTest : public testing::TestWithParam<int> {};

TEST_P(RequestAtAnyMomentTest, EndsTheProgramWithStatusZero)
{
    constexpr int kStarts = 24;
    const pulse_test::PrivatePulseServer server(pulse_test::NumberedSinks(GetParam()));
    const VirtualDisplay display(server.Folder());
    const std::vector<std::string> environment = OnTheDisplay(server, display);
    const std::string log = (server.Folder() / "AudioDiag.log").string();

    Clock::duration firstPaint{};
    {
        FirstPaintWatch watch(display.Name());
        const auto start = Clock::now();
        Process program(environment, log);
        const auto painted = watch.NextFirstPaint(start + 60s);
        ASSERT_TRUE(painted) << "no window painted within 60 s; its output:\n" << program.Log();
        firstPaint = *painted - start;
        program.Signal(SIGTERM);
        EXPECT_TRUE(EndedWithStatusZero(program)) << "SIGTERM once the window was painted";
    }

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::vector<double> caught;
    for (const TRequest& request : SpreadRequests(kStarts, firstPaint, random)) {
        SCOPED_TRACE(Describe(request) + ", seed " + std::to_string(seed));
        const auto start = Clock::now();
        Process program(environment, log, request.handedDown);
        if (request.handedDown == TerminationSignals::Unblocked) {
            bool threadsBeforeCatching = false;
            for (std::optional<Process::TSignalState> state; (state = program.SignalState()) &&
                                                             !state->catches &&
                                                             Clock::now() < start + 30s;) {
                threadsBeforeCatching |= state->threads > 1;
                std::this_thread::yield();
            }
            caught.push_back(Milliseconds(Clock::now() - start));
            EXPECT_FALSE(threadsBeforeCatching)
                << "threads ran before SIGTERM and SIGINT were caught";
        }
        std::this_thread::sleep_until(start + request.after);
        program.Signal(request.signal);
        EXPECT_TRUE(EndedWithStatusZero(program));
    }

    std::sort(caught.begin(), caught.end());
    std::printf("%d sinks: first paint %.1f ms after the start; SIGTERM and SIGINT seen caught "
                "%.2f to %.2f ms (median %.2f) after it\n",
                GetParam(), Milliseconds(firstPaint), caught.front(), caught.back(),
                caught[caught.size() / 2]);
    // Nothing of the program is left on the server.
    const auto deadline = Clock::now() + 10s;
    while (server.Pactl("list clients").find("application.name = \"AudioDiag\"") !=
           std::string::npos)
        ASSERT_LT(Clock::now(), deadline) << "a client of the program is left on the server";
}

INSTANTIATE_TEST_SUITE_P(OneAndManySinks, RequestAtAnyMomentTest, testing::Values(1, 256),
                         [](const auto& info) { return std::to_string(info.param) + "Sinks"; });

} // namespace

#endif // AUDIODIAG_PROGRAM

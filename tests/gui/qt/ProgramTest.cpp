// The Linux program as a process, on a sound server of the test's own.
#include "PrivatePulseServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#ifdef AUDIODIAG_PROGRAM

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A process of the test's own, ended when the test is done with it.
class Process {
public:
    Process(const std::vector<std::string>& command, const std::vector<std::string>& environment,
            const std::string& log)
        : pid_(pulse_test::SpawnProcess(command, environment, log))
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
            std::this_thread::sleep_for(5ms);
        }
    }

private:
    const pid_t pid_;
    bool ended_ = false;
};

// SIGTERM as soon as the program is a client of the server, so while its window makes the
// components for 128 sinks: it ends well before a start-up that asked the server for every sink
// per component would have, cleanly (a leak box would keep it from ending at all).
TEST(ProgramTest, SigtermDuringStartUpWithManySinksEndsItCleanly)
{
    std::vector<pulse_test::NullSink> sinks;
    for (int i = 0; i < 128; ++i)
        sinks.push_back({"sink" + std::to_string(i), "Output " + std::to_string(i)});
    const pulse_test::PrivatePulseServer server(sinks);
    Process program({AUDIODIAG_PROGRAM},
                    {"PULSE_SERVER=" + server.Address(), "QT_QPA_PLATFORM=offscreen",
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

} // namespace

#endif // AUDIODIAG_PROGRAM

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

// Waits up to `limit` for the process to end; its wait status, or nothing when it did not.
std::optional<int> WaitForExit(pid_t pid, Clock::duration limit)
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return status;
        if (Clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
}

// SIGTERM as soon as the program is a client of the server, so while its window makes the
// components for 128 sinks: it ends well before a start-up that asked the server for every sink
// per component would have, cleanly (a leak box would keep it from ending at all).
TEST(ProgramTest, SigtermDuringStartUpWithManySinksEndsItCleanly)
{
    std::vector<pulse_test::NullSink> sinks;
    for (int i = 0; i < 128; ++i)
        sinks.push_back({"sink" + std::to_string(i), "Output " + std::to_string(i)});
    const pulse_test::PrivatePulseServer server(sinks);
    const pid_t program =
        pulse_test::SpawnProcess({AUDIODIAG_PROGRAM},
                                 {"PULSE_SERVER=" + server.Address(), "QT_QPA_PLATFORM=offscreen",
                                  "Windir=/nonexistent/windows", "DISPLAY"},
                                 (server.Folder() / "AudioDiag.log").string());
    const auto connected = Clock::now() + 30s;
    while (server.Pactl("list clients").find("application.name = \"AudioDiag\"") ==
           std::string::npos) {
        ASSERT_FALSE(WaitForExit(program, 0s)) << "the program ended before it connected";
        ASSERT_LT(Clock::now(), connected) << "the program did not connect";
    }
    kill(program, SIGTERM);
    // Generous for a loaded machine; the goal is well below.
    const std::optional<int> status = WaitForExit(program, 2s);
    if (!status) {
        kill(program, SIGKILL);
        waitpid(program, nullptr, 0);
    }
    ASSERT_TRUE(status) << "still running 2 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

} // namespace

#endif // AUDIODIAG_PROGRAM

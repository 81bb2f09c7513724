// The program started where no display answers: one line that says so, and status 1, rather
// than Qt's abort. The display libraries' own complaints (Wayland's about a missing runtime
// folder, say) do not add to it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Ended {
    int status = -1;
    std::string errors;
};

// Runs the program with the environment changed as given ("NAME=value" sets, "NAME" alone
// unsets), its standard output dropped, and waits for it.
Ended RunProgram(const std::vector<std::string>& environment)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        for (const std::string& variable : environment) {
            const auto equals = variable.find('=');
            if (equals == std::string::npos)
                unsetenv(variable.c_str());
            else
                setenv(variable.substr(0, equals).c_str(), variable.c_str() + equals + 1, 1);
        }
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        const int nowhere = open("/dev/null", O_WRONLY);
        dup2(nowhere, STDOUT_FILENO);
        execl(BUILT_PROGRAM, BUILT_PROGRAM, nullptr);
        _exit(127);
    }
    close(pipeEnds[1]);
    Ended ended;
    std::array<char, 4096> buffer{};
    for (ssize_t got; (got = read(pipeEnds[0], buffer.data(), buffer.size())) > 0;)
        ended.errors.append(buffer.data(), static_cast<std::size_t>(got));
    close(pipeEnds[0]);
    waitpid(pid, &ended.status, 0);
    return ended;
}

struct Case {
    const char* what;
    std::vector<std::string> environment;
    const char* named; // how the line names the display settings
};

class NoDisplayTest : public testing::TestWithParam<Case> {};

TEST_P(NoDisplayTest, EndsWithOneLineAndStatusOne)
{
    const Ended ended = RunProgram(GetParam().environment);
    ASSERT_TRUE(WIFEXITED(ended.status)) << "ended by signal " << WTERMSIG(ended.status) << ":\n"
                                         << ended.errors;
    EXPECT_EQ(WEXITSTATUS(ended.status), 1);
    ASSERT_FALSE(ended.errors.empty());
    EXPECT_EQ(ended.errors.find('\n'), ended.errors.size() - 1) << ended.errors;
    EXPECT_EQ(ended.errors.rfind("audiodiag: no display to show the window on ", 0), 0u)
        << ended.errors;
    EXPECT_NE(ended.errors.find(GetParam().named), std::string::npos) << ended.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Displays, NoDisplayTest,
    testing::Values(Case{"none named",
                         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
                         "(DISPLAY unset, WAYLAND_DISPLAY unset)"},
                    Case{"X11 display that does not answer",
                         {"DISPLAY=:9876", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
                         "(DISPLAY \":9876\", WAYLAND_DISPLAY unset)"},
                    Case{"Wayland display that does not answer",
                         {"DISPLAY", "WAYLAND_DISPLAY=no-such-wayland-0", "QT_QPA_PLATFORM",
                          "XDG_RUNTIME_DIR"},
                         "(DISPLAY unset, WAYLAND_DISPLAY \"no-such-wayland-0\")"}),
    [](const testing::TestParamInfo<Case>& info) {
        std::string name;
        for (const char c : std::string(info.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

} // namespace

// The program started where Qt cannot start: one line that says why, and status 1, rather than
// Qt's abort. Where no display answers, the line says so; where a platform plugin is missing, it
// gives Qt's own reason and what to set. The display libraries' own complaints (Wayland's about a
// missing runtime folder, say) do not add to it.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <string>
#include <fcntl.h>
#include <ostream>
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
    const char* begins;            // the line's start: what kind of failure it says
    std::vector<const char*> says; // what else the line holds
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.what;
}

class NoDisplayTest : public testing::TestWithParam<Case> {};

TEST_P(NoDisplayTest, EndsWithOneLineAndStatusOne)
{
    const Ended ended = RunProgram(GetParam().environment);
    ASSERT_TRUE(WIFEXITED(ended.status)) << "ended by signal " << WTERMSIG(ended.status) << ":\n"
                                         << ended.errors;
    EXPECT_EQ(WEXITSTATUS(ended.status), 1);
    ASSERT_FALSE(ended.errors.empty());
    EXPECT_EQ(ended.errors.find('\n'), ended.errors.size() - 1) << ended.errors;
    EXPECT_EQ(ended.errors.rfind(GetParam().begins, 0), 0u) << ended.errors;
    for (const char* part : GetParam().says)
        EXPECT_NE(ended.errors.find(part), std::string::npos) << part << " in " << ended.errors;
}

constexpr const char* noDisplay = "audiodiag: no display to show the window on ";
constexpr const char* qtCannotStart = "audiodiag: Qt cannot start: ";

INSTANTIATE_TEST_SUITE_P(
    Displays, NoDisplayTest,
    testing::Values(
        Case{"none named",
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
             noDisplay,
             {"(DISPLAY unset, WAYLAND_DISPLAY unset)"}},
        Case{"X11 display that does not answer",
             {"DISPLAY=:9876", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
             noDisplay,
             {"(DISPLAY \":9876\", WAYLAND_DISPLAY unset)"}},
        Case{"Wayland display that does not answer",
             {"DISPLAY", "WAYLAND_DISPLAY=no-such-wayland-0", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"},
             noDisplay,
             {"(DISPLAY unset, WAYLAND_DISPLAY \"no-such-wayland-0\")"}},
        // The display settings play no part: Qt has no plugin to try them with.
        Case{"platform plugin that does not exist",
             {"DISPLAY=:9876", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=nosuch"},
             qtCannotStart,
             {"Could not find the Qt platform plugin \"nosuch\" (QT_QPA_PLATFORM \"nosuch\"): ",
              "set QT_QPA_PLATFORM to one of Qt's platform plugins (", "xcb", "offscreen",
              "), or unset it"}},
        // As on a Wayland desktop without qt6-wayland: Qt's Wayland plugins (wayland,
        // wayland-egl, ...) are told by their names' start, here one that none has.
        Case{"platform plugins that do not exist, Wayland's among them",
             {"DISPLAY", "WAYLAND_DISPLAY=wayland-0", "QT_QPA_PLATFORM=nosuch;wayland-nosuch"},
             qtCannotStart,
             {"Could not find the Qt platform plugin \"nosuch\"; Could not find the Qt "
              "platform plugin \"wayland-nosuch\" (WAYLAND_DISPLAY \"wayland-0\"): ",
              "install Qt's Wayland plugin (the package qt6-wayland)", "QT_QPA_PLATFORM=xcb"}}),
    [](const testing::TestParamInfo<Case>& info) {
        std::string name;
        for (const char c : std::string(info.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

} // namespace

// The program started where Qt cannot start: one line that says why, and status 1, rather than
// Qt's abort. Where no display answers, the line says so; where a platform plugin is missing, it
// gives Qt's own reason and what to set. The display libraries' own complaints (Wayland's about a
// missing runtime folder, say) do not add to it.
#include "SpawnProcess.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct Ended {
    int status = -1;
    std::string errors;
};

std::string TextOf(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Runs the program with the environment changed as given ("NAME=value" sets, "NAME" alone
// unsets), its standard output dropped, and waits for it.
Ended RunProgram(const std::vector<std::string>& environment)
{
    std::string folder = "/tmp/audiodiag-no-display-XXXXXX";
    if (!mkdtemp(folder.data()))
        return {};
    const std::filesystem::path errors = std::filesystem::path(folder) / "errors.txt";
    Ended ended;
    const pid_t pid =
        pulse_test::SpawnProcess({BUILT_PROGRAM}, environment, "/dev/null", errors.string());
    waitpid(pid, &ended.status, 0);
    ended.errors = TextOf(errors);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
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

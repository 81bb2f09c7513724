#include "DisplayOpening.h"

#include <QString>
#include <QtGlobal>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <vector>
#include <sys/mman.h>
#include <unistd.h>

namespace vcl::backend {

namespace {

// Qt's message handler is one function for the process and takes no state of its own; what it
// needs while the QApplication is made lives here, and only until then.
struct Opening {
    std::string program;
    int standardError = -1; // the real one, while a file takes its place
    int keptAside = -1;     // the file that takes its place
    QtMessageHandler previous = nullptr;
    std::vector<std::string> said; // Qt's messages so far, for telling why it could not start
};

std::optional<Opening>& Current()
{
    static std::optional<Opening> opening;
    return opening;
}

std::string Setting(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? "\"" + std::string(value) + "\"" : "unset";
}

// A platform plugin that Qt could not find: its name, and Qt's words for it.
struct MissingPlugin {
    std::string name;
    std::string said;
};

// What Qt said while it tried its platform plugins, as far as it tells why none started.
struct PlatformFailure {
    std::vector<MissingPlugin> missing;
    bool displayUnanswered = false; // a display plugin found no display to connect to
    std::string lastWords;          // what Qt said last before giving up
};

// Qt's text 'Could not find the Qt platform plugin "NAME" in "FOLDER"', without the folder,
// which is empty unless one was named.
std::optional<MissingPlugin> ReadMissingPlugin(const std::string& said)
{
    static const std::string lead = "Could not find the Qt platform plugin \"";
    if (!said.starts_with(lead))
        return std::nullopt;
    const auto end = said.find('"', lead.size());
    if (end == std::string::npos)
        return std::nullopt;
    return MissingPlugin{said.substr(lead.size(), end - lead.size()), said.substr(0, end + 1)};
}

PlatformFailure ReadFailure(const std::vector<std::string>& said)
{
    PlatformFailure failure;
    for (const std::string& text : said) {
        if (auto missing = ReadMissingPlugin(text))
            failure.missing.push_back(std::move(*missing));
        if (text.starts_with("could not connect to display") ||
            text.starts_with("Failed to create wl_display"))
            failure.displayUnanswered = true;
        failure.lastWords = text;
    }
    return failure;
}

// The names after "Available platform plugins are: " in Qt's fatal text, without the full stop.
std::string AvailablePlugins(const std::string& fatal)
{
    static const std::string lead = "Available platform plugins are: ";
    const auto start = fatal.find(lead);
    if (start == std::string::npos)
        return "";
    std::string names = fatal.substr(start + lead.size());
    while (!names.empty() &&
           (names.back() == '.' || std::isspace(static_cast<unsigned char>(names.back()))))
        names.pop_back();
    return names;
}

std::string SaidOfMissing(const std::vector<MissingPlugin>& missing)
{
    std::string said;
    for (const MissingPlugin& plugin : missing)
        said += (said.empty() ? "" : "; ") + plugin.said;
    return said;
}

bool WaylandMissing(const std::vector<MissingPlugin>& missing)
{
    for (const MissingPlugin& plugin : missing)
        if (plugin.name.starts_with("wayland"))
            return true;
    return false;
}

// The one line: no display answers, or Qt's own reason and what to install or set.
std::string WhyQtCannotStart(const Opening& opening, const std::string& fatal)
{
    const PlatformFailure failure = ReadFailure(opening.said);
    const std::string& program = opening.program;
    if (WaylandMissing(failure.missing))
        return program + ": Qt cannot start: " + SaidOfMissing(failure.missing) +
               " (WAYLAND_DISPLAY " + Setting("WAYLAND_DISPLAY") +
               "): install Qt's Wayland plugin (the package qt6-wayland), or show the window "
               "through XWayland with QT_QPA_PLATFORM=xcb";
    if (!failure.missing.empty())
        return program + ": Qt cannot start: " + SaidOfMissing(failure.missing) +
               " (QT_QPA_PLATFORM " + Setting("QT_QPA_PLATFORM") +
               "): set QT_QPA_PLATFORM to one of Qt's platform plugins (" +
               AvailablePlugins(fatal) + "), or unset it and Qt chooses";
    if (failure.displayUnanswered)
        return program + ": no display to show the window on (DISPLAY " + Setting("DISPLAY") +
               ", WAYLAND_DISPLAY " + Setting("WAYLAND_DISPLAY") +
               "): start it in a desktop session, or name a running display in DISPLAY (X11) or "
               "WAYLAND_DISPLAY (Wayland)";
    const std::string& reason = failure.lastWords.empty() ? fatal : failure.lastWords;
    return program + ": Qt cannot start: " + reason.substr(0, reason.find('\n')) +
           " (QT_QPA_PLATFORM " + Setting("QT_QPA_PLATFORM") +
           "): unset QT_QPA_PLATFORM and Qt chooses the desktop's platform";
}

[[noreturn]] void EndWithoutStart(const Opening& opening, const std::string& fatal)
{
    const std::string line = WhyQtCannotStart(opening, fatal);
    std::fflush(stderr);
    dup2(opening.standardError, STDERR_FILENO);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

// Qt's fatal message ends the program here, before Qt aborts; any other is kept for telling why,
// and goes where it went before (to standard error, and so aside, with Qt's own handler).
void OnMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    Opening& opening = *Current();
    if (type == QtFatalMsg)
        EndWithoutStart(opening, text.toStdString());
    opening.said.push_back(text.toStdString());
    if (opening.previous) {
        opening.previous(type, context, text);
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

std::string BaseName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void CopyKeptAside(int from, int to)
{
    lseek(from, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t got; (got = read(from, buffer, sizeof buffer)) > 0;)
        for (ssize_t written = 0; written < got;) {
            const ssize_t now = write(to, buffer + written, static_cast<size_t>(got - written));
            if (now <= 0)
                return;
            written += now;
        }
}

} // namespace

DisplayOpening::DisplayOpening(const std::string& programPath)
{
    Opening& opening = Current().emplace();
    opening.program = BaseName(programPath);
    std::fflush(stderr);
    opening.standardError = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    opening.keptAside = memfd_create("standard error while Qt starts", MFD_CLOEXEC);
    if (opening.standardError >= 0 && opening.keptAside >= 0)
        dup2(opening.keptAside, STDERR_FILENO);
    opening.previous = qInstallMessageHandler(&OnMessage);
}

DisplayOpening::~DisplayOpening()
{
    Opened();
}

void DisplayOpening::Opened()
{
    auto& current = Current();
    if (!current)
        return;
    qInstallMessageHandler(current->previous);
    std::fflush(stderr);
    if (current->standardError >= 0 && current->keptAside >= 0) {
        dup2(current->standardError, STDERR_FILENO);
        CopyKeptAside(current->keptAside, STDERR_FILENO);
    }
    for (const int descriptor : {current->standardError, current->keptAside})
        if (descriptor >= 0)
            close(descriptor);
    current.reset();
}

} // namespace vcl::backend

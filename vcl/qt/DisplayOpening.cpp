#include "DisplayOpening.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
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

[[noreturn]] void EndWithoutDisplay(const Opening& opening)
{
    std::fflush(stderr);
    dup2(opening.standardError, STDERR_FILENO);
    std::fprintf(stderr,
                 "%s: no display to show the window on (DISPLAY %s, WAYLAND_DISPLAY %s): start "
                 "it in a desktop session, or name a running display in DISPLAY (X11) or "
                 "WAYLAND_DISPLAY (Wayland)\n",
                 opening.program.c_str(), Setting("DISPLAY").c_str(),
                 Setting("WAYLAND_DISPLAY").c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

// Qt's fatal message ends the program here, before Qt aborts; any other goes where it went
// before (to standard error, and so aside, with Qt's own handler).
void OnMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    const Opening& opening = *Current();
    if (type == QtFatalMsg)
        EndWithoutDisplay(opening);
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

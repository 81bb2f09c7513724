#include "DisplayOpening.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

namespace vcl::backend {

namespace {

// The context's strings are Qt's own literals, which outlive the holding.
struct HeldMessage {
    QtMsgType type;
    const char* file;
    int line;
    const char* function;
    const char* category;
    QString text;
};

// Qt's message handler is one function for the process and takes no state of its own; what it
// needs while the QApplication is made lives here, and only until then.
struct Holding {
    std::mutex mutex;
    std::string program;
    QtMessageHandler previous = nullptr;
    std::vector<HeldMessage> held;
};

std::optional<Holding>& Current()
{
    static std::optional<Holding> holding;
    return holding;
}

std::string Setting(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? "\"" + std::string(value) + "\"" : "unset";
}

[[noreturn]] void EndWithoutDisplay(const std::string& program)
{
    std::fprintf(stderr,
                 "%s: no display to show the window on (DISPLAY %s, WAYLAND_DISPLAY %s): start "
                 "it in a desktop session, or name a running display in DISPLAY (X11) or "
                 "WAYLAND_DISPLAY (Wayland)\n",
                 program.c_str(), Setting("DISPLAY").c_str(), Setting("WAYLAND_DISPLAY").c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

void Hold(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    Holding& holding = *Current();
    std::lock_guard lock(holding.mutex);
    if (type == QtFatalMsg)
        EndWithoutDisplay(holding.program);
    holding.held.push_back(
        {type, context.file, context.line, context.function, context.category, text});
}

std::string BaseName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

DisplayOpening::DisplayOpening(const std::string& programPath)
{
    Holding& holding = Current().emplace();
    holding.program = BaseName(programPath);
    holding.previous = qInstallMessageHandler(&Hold);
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
    const std::vector<HeldMessage> held = std::move(current->held);
    current.reset();
    for (const HeldMessage& message : held)
        qt_message_output(
            message.type,
            QMessageLogContext(message.file, message.line, message.function, message.category),
            message.text);
}

} // namespace vcl::backend

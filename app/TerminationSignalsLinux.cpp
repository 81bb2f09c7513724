#include "TerminationSignals.h"

#include "Forms.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace {

// The handler may only write to a descriptor, so the write end of the pipe has to be where
// it can reach it.
std::atomic<int> signalPipeWriteEnd{-1};

extern "C" void WriteSignalByte(int)
{
    const int saved = errno;
    const char byte = 1;
    const int fd = signalPipeWriteEnd.load();
    if (fd >= 0) {
        // A full pipe already holds a request; a lost byte changes nothing.
        const ssize_t written = write(fd, &byte, 1);
        static_cast<void>(written);
    }
    errno = saved;
}

// Makes the pipe's write end reachable from the handler while it exists.
class TPublishedWriteEnd {
public:
    explicit TPublishedWriteEnd(int fd) { signalPipeWriteEnd.store(fd); }
    ~TPublishedWriteEnd() { signalPipeWriteEnd.store(-1); }
    TPublishedWriteEnd(const TPublishedWriteEnd&) = delete;
    TPublishedWriteEnd& operator=(const TPublishedWriteEnd&) = delete;
};

class TPipe {
public:
    TPipe()
    {
        if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    ~TPipe()
    {
        close(fds_[0]);
        close(fds_[1]);
    }
    TPipe(const TPipe&) = delete;
    TPipe& operator=(const TPipe&) = delete;
    int ReadEnd() const { return fds_[0]; }
    int WriteEnd() const { return fds_[1]; }

private:
    int fds_[2];
};

// Installs the handler for one signal and puts the previous disposition back at the end.
class TSignalHandler {
public:
    explicit TSignalHandler(int signal) : signal_(signal)
    {
        struct sigaction action {};
        action.sa_handler = &WriteSignalByte;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (sigaction(signal_, &action, &previous_) != 0)
            throw std::system_error(errno, std::generic_category(), "sigaction");
    }
    ~TSignalHandler() { sigaction(signal_, &previous_, nullptr); }
    TSignalHandler(const TSignalHandler&) = delete;
    TSignalHandler& operator=(const TSignalHandler&) = delete;

private:
    int signal_;
    struct sigaction previous_ {};
};

void CloseMainForm()
{
    if (!Application)
        return;
    if (TForm* form = Application->MainForm())
        form->Close();
    else
        Application->Terminate();
}

} // namespace

struct TTerminationSignals::Impl {
    Impl()
    {
        QObject::connect(&notifier, &QSocketNotifier::activated, [this] { Drain(); });
    }

    void Drain()
    {
        char bytes[16];
        while (read(pipe.ReadEnd(), bytes, sizeof bytes) > 0) {
        }
        CloseMainForm();
    }

    // In the order they must come up: the pipe, its reader and its published write end
    // before the handlers that write to it; they go down in reverse.
    TPipe pipe;
    QSocketNotifier notifier{pipe.ReadEnd(), QSocketNotifier::Read};
    TPublishedWriteEnd writeEnd{pipe.WriteEnd()};
    TSignalHandler terminate{SIGTERM};
    TSignalHandler interrupt{SIGINT};
};

TTerminationSignals::TTerminationSignals() : impl_(std::make_unique<Impl>()) {}

TTerminationSignals::~TTerminationSignals() = default;

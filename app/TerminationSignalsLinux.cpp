#include "TerminationSignals.h"

#include "Forms.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// A handler can reach only objects of static storage, and may use only lock-free atomics among
// them: what the handlers share with the program lives here. Each is changed only by the handler
// or by the one listener (TTerminationSignals) that exists at a time.
static_assert(std::atomic<int>::is_always_lock_free);
// The signal of the first request since the listener last went, 0 while there is none.
std::atomic<int> firstRequest{0};
// The write end of the listener's pipe while it listens, else -1.
std::atomic<int> listenerWriteEnd{-1};
// Handlers that may have read listenerWriteEnd and not yet written to it.
std::atomic<int> wakesUnderway{0};

constexpr std::array kTerminationSignals{SIGTERM, SIGINT};

// The signal's default action, which for both is to end the process, as if it had never been
// caught: the starter sees which signal ended it.
void EndAtOnce(int signal)
{
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    // Blocked while its handler runs: it ends the process as the handler returns.
    raise(signal);
}

void WakeListener()
{
    wakesUnderway.fetch_add(1);
    if (const int fd = listenerWriteEnd.load(); fd >= 0) {
        // A full pipe holds a wake-up already; a lost byte changes nothing.
        const char byte = 1;
        const ssize_t written = write(fd, &byte, 1);
        static_cast<void>(written);
    }
    wakesUnderway.fetch_sub(1);
}

extern "C" void NoteTerminationRequest(int signal)
{
    const int saved = errno;
    int none = 0;
    if (firstRequest.compare_exchange_strong(none, signal))
        WakeListener();
    else
        EndAtOnce(signal);
    errno = saved;
}

bool IgnoredByTheStarter(int signal)
{
    struct sigaction current {};
    return sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
           current.sa_handler == SIG_IGN;
}

void Catch(int signal)
{
    struct sigaction action {};
    action.sa_handler = &NoteTerminationRequest;
    // One handler at a time per thread, so that the second of two requests that come together
    // finds the first noted.
    sigemptyset(&action.sa_mask);
    for (const int other : kTerminationSignals)
        sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

} // namespace

// The listener's parts are members of TTerminationSignals::Impl, whose name is seen from other
// files, so their types must be too.
namespace termination_listener {

// The listener's registration with the handlers: publishes its pipe's write end while it exists.
// When it goes, it withdraws the write end and waits for a handler that may have read it before,
// so that the pipe is closed only when no handler can write to it any more, nor to a file that
// would take its number; and it forgets the requests of this run.
class TListenerRegistration {
public:
    explicit TListenerRegistration(int writeEnd)
    {
        int none = -1;
        if (!listenerWriteEnd.compare_exchange_strong(none, writeEnd))
            throw std::logic_error("A listener for termination requests exists already");
    }
    ~TListenerRegistration()
    {
        listenerWriteEnd.store(-1);
        while (wakesUnderway.load() != 0)
            std::this_thread::yield();
        firstRequest.store(0);
    }
    TListenerRegistration(const TListenerRegistration&) = delete;
    TListenerRegistration& operator=(const TListenerRegistration&) = delete;

    // A request has been made since the last listener went.
    bool RequestMade() const { return firstRequest.load() != 0; }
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

} // namespace termination_listener

namespace {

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

void CatchTerminationRequests() noexcept
{
    sigset_t caught;
    sigemptyset(&caught);
    for (const int signal : kTerminationSignals) {
        if (IgnoredByTheStarter(signal))
            continue;
        Catch(signal);
        sigaddset(&caught, signal);
    }
    // A request that waits, blocked, since before the program began comes now, to the handler.
    pthread_sigmask(SIG_UNBLOCK, &caught, nullptr);
}

struct TTerminationSignals::Impl {
    Impl()
    {
        CatchTerminationRequests();
        QObject::connect(&notifier, &QSocketNotifier::activated, [this] { Drain(); });
        // After the write end is published, so that a request is either seen here or wakes the
        // notifier (or both, which closes the form twice: no harm).
        if (registration.RequestMade())
            CloseMainForm();
    }

    void Drain()
    {
        char bytes[16];
        while (read(pipe.ReadEnd(), bytes, sizeof bytes) > 0) {
        }
        CloseMainForm();
    }

    // In the order they must come up: the pipe and its reader before the handlers can write to
    // it; they go down in reverse.
    termination_listener::TPipe pipe;
    QSocketNotifier notifier{pipe.ReadEnd(), QSocketNotifier::Read};
    termination_listener::TListenerRegistration registration{pipe.WriteEnd()};
};

TTerminationSignals::TTerminationSignals() : impl_(std::make_unique<Impl>()) {}

TTerminationSignals::~TTerminationSignals() = default;

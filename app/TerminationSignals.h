// Ending the program from outside the window.
#pragma once

#include <memory>

// Catches a request to end the program (SIGTERM or SIGINT on Linux) for the rest of the process's
// life. The program calls it from its first instruction on (TerminationSignalsAtStart.cpp),
// before any library starts, so that a request which comes while the libraries or the
// application start is kept for the application rather than ending the process. It unblocks the
// two signals, since a starter hands its signal mask down across exec, and leaves a signal alone
// that the starter has set to be ignored (as a shell does with SIGINT for a background job).
// Calling it again changes nothing. On Windows there is nothing to catch.
//
// A second request while the program is ending (the first one has been made, and the window
// that acted on it not yet gone) ends the process at once, by that signal's default action, as
// Ctrl-C pressed twice does.
void CatchTerminationRequests() noexcept;

// While it exists, a request to end the program closes the application's main form, as the user
// closing the window would, so that the program ends through its normal shut-down; a request that
// comes during start-up (the search, the making of the components, the writing of their lines)
// ends start-up there. A request kept from before it existed is acted on as it is made. When it
// goes, the requests it has seen are forgotten, so that an application made afterwards in the same
// process starts afresh. One at a time; create it after the application object. On Windows the
// system closes the window itself; nothing to do.
class TTerminationSignals {
public:
    TTerminationSignals();
    ~TTerminationSignals();
    TTerminationSignals(const TTerminationSignals&) = delete;
    TTerminationSignals& operator=(const TTerminationSignals&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

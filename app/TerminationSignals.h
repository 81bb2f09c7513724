// Ending the program from outside the window.
#pragma once

#include <memory>

// While it exists, a request to end the program (SIGTERM or SIGINT on Linux) closes the
// application's main form, as the user closing the window would, so that the program ends
// through its normal shut-down; a request that comes during start-up (the search, the making of
// the components, the writing of their lines) ends start-up there. On Windows the system closes
// the window itself; nothing to do. Create it after the application object.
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

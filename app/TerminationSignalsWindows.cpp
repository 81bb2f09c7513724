#include "TerminationSignals.h"

// The system asks a program to end by closing its window (WM_CLOSE), which ends the message loop
// through the normal shut-down already; during the start-up search the search's message
// processing dispatches it and the search stops. A program of the GUI subsystem has no console,
// so no console control event (Ctrl+C) reaches it.
void CatchTerminationRequests() noexcept {}

struct TTerminationSignals::Impl {};

TTerminationSignals::TTerminationSignals() = default;

TTerminationSignals::~TTerminationSignals() = default;

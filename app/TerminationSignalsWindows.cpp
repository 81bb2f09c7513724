#include "TerminationSignals.h"

// The system asks a program to end by closing its window (WM_CLOSE), which ends the message loop
// through the normal shut-down already.
struct TTerminationSignals::Impl {};

TTerminationSignals::TTerminationSignals() = default;

TTerminationSignals::~TTerminationSignals() = default;

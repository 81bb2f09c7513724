// The program's first instruction. The dynamic loader runs an executable's pre-initialisers
// after relocating it and before any shared library's constructor, Qt's included: from here on a
// request to end the program is kept for the application instead of ending the process by the
// signal's default action. What comes before (the kernel's exec, the loader mapping and
// relocating the program and its libraries) no program can catch a signal in; a request sent
// then to a program started with the signals blocked waits, pending, and comes here.
#include "TerminationSignals.h"

namespace {

void CatchFromTheFirstInstruction(int, char**, char**)
{
    CatchTerminationRequests();
}

[[gnu::used, gnu::section(".preinit_array")]] void (*const catchFromTheFirstInstruction)(
    int, char**, char**) = &CatchFromTheFirstInstruction;

} // namespace

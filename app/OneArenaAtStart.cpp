// One malloc arena for the whole process, chosen before any thread starts. By default glibc gives
// every thread that allocates an arena of its own (up to eight per core), so that threads never
// wait on one another's allocations. Here only the window's thread allocates much; the others
// (the sound server's, the display's, the session bus's) allocate little and seldom, and their
// arenas only kept memory touched: 0.13 MB of the peak with 256 sinks.
#include <malloc.h>

namespace {

void OneArena(int, char**, char**)
{
    mallopt(M_ARENA_MAX, 1);
}

// Before any shared library's constructor, as TerminationSignalsAtStart.cpp explains.
[[gnu::used, gnu::section(".preinit_array")]] void (*const oneArena)(int, char**,
                                                                     char**) = &OneArena;

} // namespace

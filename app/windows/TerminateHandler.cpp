// GCC's run time ends an uncaught exception through its verbose handler, which writes the
// exception's type name to the standard error and links in the C++ demangler and a printf for
// that (some 70 KB). A program of the GUI subsystem has no standard error to write to, and the
// class library catches what handlers raise: this handler takes the library's place and only
// aborts, as the verbose one does after its message.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler()
{
    std::abort();
}
} // namespace __gnu_cxx

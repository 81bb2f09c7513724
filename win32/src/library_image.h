// A system library's file, opened and checked before the dynamic loader is given it: the loader
// maps whatever it is handed and reads it in place, so a FIFO would block it in open() for good,
// a file shorter than its program headers say would kill the process with SIGBUS, and a dynamic
// section that lies or points outside what is mapped would with SIGSEGV. Only that much is
// checked: the tables the dynamic section points at are not read.
#pragma once

#include "file_descriptor.h"

#include <windows.h>

#include <optional>
#include <string>

namespace standin::internal {

class LibraryImage {
public:
    // Why a file was refused: the platform's code for it, and the words for standard error
    // ("is a FIFO, not a file").
    struct Refusal {
        DWORD error;
        std::string reason;
    };

    // Opens `path` without blocking, and only when it leads to a regular file: an ELF shared
    // object of this process's class, byte order and machine whose segments all lie inside the
    // file, whose dynamic section lies inside what a loadable segment maps from the file and
    // ends there, and whose entries point at tables inside what the loadable segments map (and
    // at names inside its string table). ERROR_MOD_NOT_FOUND for a file that is not there,
    // ERROR_CANT_RESOLVE_FILENAME for links that lead round in a loop, ERROR_ACCESS_DENIED for a
    // folder or a file that may not be read, ERROR_BAD_EXE_FORMAT for anything else that is no such
    // library.
    static LibraryImage Open(const std::string& path);

    LibraryImage(LibraryImage&&) = default;
    LibraryImage& operator=(LibraryImage&&) = delete;

    bool Accepted() const { return !refusal_; }
    const Refusal& Refused() const { return *refusal_; }

    // The name under which the dynamic loader opens this very file, whatever has become of
    // the path since it was checked: /proc/<this process>/fd/<n>. It names the file while the
    // image is held open, so a library loaded under it keeps the image. The loader's $ORIGIN
    // for the library is that /proc folder, so a run path relative to it leads nowhere.
    const std::string& LoaderName() const { return loaderName_; }

private:
    LibraryImage(FileDescriptor file, std::optional<Refusal> refusal)
        : file_(std::move(file)), refusal_(std::move(refusal))
    {
    }
    LibraryImage(FileDescriptor file, std::string loaderName)
        : file_(std::move(file)), loaderName_(std::move(loaderName))
    {
    }

    FileDescriptor file_;
    std::optional<Refusal> refusal_;
    std::string loaderName_;
};

} // namespace standin::internal

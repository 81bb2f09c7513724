#include "library_image.h"

#include "last_error.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <endian.h>
#include <fcntl.h>
#include <limits>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace standin::internal {

namespace {

using Header = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);

#if defined(__x86_64__)
constexpr unsigned kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr unsigned kMachine = EM_386;
#elif defined(__arm__)
constexpr unsigned kMachine = EM_ARM;
#elif defined(__riscv)
constexpr unsigned kMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr unsigned kMachine = EM_PPC64;
#elif defined(__s390x__)
constexpr unsigned kMachine = EM_S390;
#else
#error "name the ELF machine code of this processor"
#endif

constexpr unsigned char kClass = __ELF_NATIVE_CLASS == 64 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kByteOrder = __BYTE_ORDER == __LITTLE_ENDIAN ? ELFDATA2LSB : ELFDATA2MSB;

using Refusal = LibraryImage::Refusal;

Refusal BadFormat(std::string reason)
{
    return {ERROR_BAD_EXE_FORMAT, std::move(reason)};
}

// What Windows' loader answers where the path itself leads nowhere usable.
Refusal RefusalOfOpen(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return {ERROR_MOD_NOT_FOUND, "there is no such file"};
    case ELOOP:
        return {ERROR_CANT_RESOLVE_FILENAME, "its links lead round in a loop"};
    case EACCES:
    case EPERM:
        return {ERROR_ACCESS_DENIED, "it may not be read"};
    default:
        return {ErrorFromErrno(error), std::strerror(error)};
    }
}

std::optional<Refusal> RefusalOfKind(mode_t mode)
{
    if (S_ISREG(mode))
        return std::nullopt;
    if (S_ISDIR(mode))
        return Refusal{ERROR_ACCESS_DENIED, "it is a folder, not a file"};
    if (S_ISFIFO(mode))
        return BadFormat("it is a FIFO, not a file");
    if (S_ISSOCK(mode))
        return BadFormat("it is a socket, not a file");
    return BadFormat("it is a device, not a file");
}

bool ReadExactly(int fd, void* buffer, std::size_t size, off_t offset)
{
    auto* bytes = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t got = pread(fd, bytes, size, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

// Whether [offset, offset + size) lies inside a file of `fileSize` bytes, without overflowing.
bool Inside(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize)
{
    return offset <= fileSize && size <= fileSize - offset;
}

std::optional<Refusal> RefusalOfHeader(const Header& header, std::uint64_t fileSize)
{
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return BadFormat("it is not an ELF file");
    if (header.e_ident[EI_CLASS] != kClass || header.e_ident[EI_DATA] != kByteOrder ||
        header.e_machine != kMachine)
        return BadFormat("it is built for another machine");
    if (header.e_ident[EI_VERSION] != EV_CURRENT || header.e_version != EV_CURRENT)
        return BadFormat("its ELF version is unknown");
    if (header.e_type != ET_DYN)
        return BadFormat("it is not a shared object");
    if (header.e_phentsize != sizeof(ProgramHeader) || header.e_phnum == 0 ||
        header.e_phnum == PN_XNUM ||
        !Inside(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(ProgramHeader), fileSize))
        return BadFormat("its program headers are damaged or cut off");
    return std::nullopt;
}

// Every segment's bytes in the file are read by the loader where they are mapped, so one that
// reaches past the end would fault there; a shared object needs something to load and its
// dynamic section.
std::optional<Refusal> RefusalOfSegments(const std::vector<ProgramHeader>& segments,
                                         std::uint64_t fileSize)
{
    bool loads = false;
    bool dynamic = false;
    for (const ProgramHeader& segment : segments) {
        if (!Inside(segment.p_offset, segment.p_filesz, fileSize))
            return BadFormat("it ends before its segments do (a cut-off copy?)");
        loads = loads || segment.p_type == PT_LOAD;
        dynamic = dynamic || segment.p_type == PT_DYNAMIC;
    }
    if (!loads || !dynamic)
        return BadFormat("it has nothing to load or no dynamic section");
    return std::nullopt;
}

std::optional<Refusal> RefusalOfContents(int fd, std::uint64_t fileSize)
{
    Header header{};
    if (fileSize < sizeof header || !ReadExactly(fd, &header, sizeof header, 0))
        return BadFormat(fileSize == 0 ? "it is empty" : "it is too short for an ELF header");
    if (auto refused = RefusalOfHeader(header, fileSize))
        return refused;
    std::vector<ProgramHeader> segments(header.e_phnum);
    if (!ReadExactly(fd, segments.data(), segments.size() * sizeof(ProgramHeader),
                     static_cast<off_t>(header.e_phoff)))
        return BadFormat("its program headers cannot be read");
    return RefusalOfSegments(segments, fileSize);
}

// The open file's name under /proc, as other processes of the user can open it too: the dynamic
// loader keeps the name, and tools that read the process's libraries from outside (debuggers,
// the sanitizers' symbolizer) open what it names.
std::string DescriptorName(int fd)
{
    return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
}

} // namespace

// The path is resolved once, into a handle that opens nothing (O_PATH): a FIFO or a device is
// never opened, so neither blocks nor acts. Only a regular file is then opened, through that
// handle, and everything after reads that one open file.
LibraryImage LibraryImage::Open(const std::string& path)
{
    FileDescriptor place(open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!place.IsOpen())
        return {FileDescriptor(-1), RefusalOfOpen(errno)};
    struct stat facts {};
    if (fstat(place.Get(), &facts) != 0)
        return {FileDescriptor(-1), RefusalOfOpen(errno)};
    if (auto refused = RefusalOfKind(facts.st_mode))
        return {FileDescriptor(-1), std::move(refused)};
    // Opened anew through the handle, the very file it identifies: still a regular file.
    FileDescriptor file(
        open(DescriptorName(place.Get()).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.IsOpen())
        return {FileDescriptor(-1), RefusalOfOpen(errno)};
    if (fstat(file.Get(), &facts) != 0)
        return {FileDescriptor(-1), RefusalOfOpen(errno)};
    auto refused = RefusalOfContents(file.Get(), static_cast<std::uint64_t>(facts.st_size));
    if (refused)
        return {FileDescriptor(-1), std::move(refused)};
    return {std::move(file), std::nullopt};
}

std::string LibraryImage::LoaderName() const
{
    return DescriptorName(file_.Get());
}

} // namespace standin::internal

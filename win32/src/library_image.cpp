#include "library_image.h"

#include "last_error.h"

#include <algorithm>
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

using DynamicEntry = ElfW(Dyn);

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

// The loadable segment that maps [address, address + size) from the file, or null.
const ProgramHeader* LoadHolding(const std::vector<ProgramHeader>& segments, std::uint64_t address,
                                 std::uint64_t size)
{
    for (const ProgramHeader& segment : segments)
        if (segment.p_type == PT_LOAD && address >= segment.p_vaddr &&
            Inside(address - segment.p_vaddr, size, segment.p_filesz))
            return &segment;
    return nullptr;
}

// The dynamic loader reads the dynamic section where it is mapped, up to its DT_NULL entry, and
// then the tables its entries point at, where they are mapped: the section lies inside what a
// loadable segment maps from the file, at the place in the file this reads, and it ends.
std::optional<Refusal> RefusalOfDynamicPlace(const std::vector<ProgramHeader>& segments,
                                             const ProgramHeader& dynamic)
{
    const ProgramHeader* load = LoadHolding(segments, dynamic.p_vaddr, dynamic.p_filesz);
    if (!load || dynamic.p_offset < load->p_offset ||
        dynamic.p_offset - load->p_offset != dynamic.p_vaddr - load->p_vaddr ||
        dynamic.p_filesz < sizeof(DynamicEntry))
        return BadFormat("its dynamic section lies outside what it loads");
    return std::nullopt;
}

struct TableEntries {
    std::int64_t address;
    std::int64_t size; // DT_NULL: the table's size is not given, and one entry is checked
    std::uint64_t entrySize;
};

// The entries that point at a table, with the entry that gives its size.
constexpr TableEntries kTables[] = {
    {DT_STRTAB, DT_STRSZ, 1},
    {DT_SYMTAB, DT_NULL, sizeof(ElfW(Sym))},
    {DT_HASH, DT_NULL, sizeof(ElfW(Word))},
    {DT_GNU_HASH, DT_NULL, sizeof(ElfW(Word))},
    {DT_RELA, DT_RELASZ, 1},
    {DT_REL, DT_RELSZ, 1},
    {DT_JMPREL, DT_PLTRELSZ, 1},
#ifdef DT_RELR
    {DT_RELR, DT_RELRSZ, 1},
#endif
    {DT_INIT_ARRAY, DT_INIT_ARRAYSZ, 1},
    {DT_FINI_ARRAY, DT_FINI_ARRAYSZ, 1},
    {DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ, 1},
    {DT_INIT, DT_NULL, 1},
    {DT_FINI, DT_NULL, 1},
    {DT_PLTGOT, DT_NULL, 1},
    {DT_VERSYM, DT_NULL, sizeof(ElfW(Half))},
    {DT_VERDEF, DT_NULL, sizeof(ElfW(Verdef))},
    {DT_VERNEED, DT_NULL, sizeof(ElfW(Verneed))},
};

// The value of the first entry with `tag` before DT_NULL, if there is one.
std::optional<std::uint64_t> ValueOf(const std::vector<DynamicEntry>& entries, std::int64_t tag)
{
    for (const DynamicEntry& entry : entries) {
        if (entry.d_tag == DT_NULL)
            break;
        if (entry.d_tag == tag)
            return entry.d_un.d_val;
    }
    return std::nullopt;
}

// The entries end with DT_NULL, every table they point at lies inside what the loadable
// segments map from the file, and the names they give lie inside the string table. What the
// tables hold (symbols, relocations, hash chains) is not checked.
std::optional<Refusal> RefusalOfDynamicEntries(const std::vector<ProgramHeader>& segments,
                                               const std::vector<DynamicEntry>& entries)
{
    const auto refused = [] { return BadFormat("its dynamic section is damaged"); };
    if (std::none_of(entries.begin(), entries.end(),
                     [](const DynamicEntry& entry) { return entry.d_tag == DT_NULL; }))
        return refused();
    for (const TableEntries& table : kTables) {
        const auto address = ValueOf(entries, table.address);
        if (!address)
            continue;
        const auto size =
            table.size == DT_NULL ? std::optional(table.entrySize) : ValueOf(entries, table.size);
        if (!size || !LoadHolding(segments, *address, *size))
            return refused();
    }
    const std::uint64_t strings = ValueOf(entries, DT_STRSZ).value_or(0);
    for (const DynamicEntry& entry : entries) {
        if (entry.d_tag == DT_NULL)
            break;
        const bool names = entry.d_tag == DT_NEEDED || entry.d_tag == DT_SONAME ||
                           entry.d_tag == DT_RPATH || entry.d_tag == DT_RUNPATH;
        if (names && entry.d_un.d_val >= strings)
            return refused();
    }
    return std::nullopt;
}

std::optional<Refusal> RefusalOfDynamicSection(int fd, const std::vector<ProgramHeader>& segments)
{
    const auto dynamic = std::find_if(segments.begin(), segments.end(), [](const auto& segment) {
        return segment.p_type == PT_DYNAMIC;
    });
    if (auto refused = RefusalOfDynamicPlace(segments, *dynamic))
        return refused;
    std::vector<DynamicEntry> entries(dynamic->p_filesz / sizeof(DynamicEntry));
    if (!ReadExactly(fd, entries.data(), entries.size() * sizeof(DynamicEntry),
                     static_cast<off_t>(dynamic->p_offset)))
        return BadFormat("its dynamic section cannot be read");
    return RefusalOfDynamicEntries(segments, entries);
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
    if (auto refused = RefusalOfSegments(segments, fileSize))
        return refused;
    return RefusalOfDynamicSection(fd, segments);
}

// This process's folder under /proc, as other processes of the user can open it too: the dynamic
// loader keeps the name of what it loads from there, and tools that read the process's libraries
// from outside (debuggers, the sanitizers' symbolizer) open what it names. So not /proc/self,
// which names whoever opens it; and the process's number as this /proc numbers it, which
// /proc/self leads to, not getpid()'s, which is another where the process runs in a PID namespace
// of its own under the /proc of another.
std::string ProcessFolder()
{
    char number[32];
    const ssize_t length = readlink("/proc/self", number, sizeof number);
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof number)
        return "/proc/self"; // this /proc does not show the process: nothing opens through it
    return "/proc/" + std::string(number, static_cast<std::size_t>(length));
}

std::string DescriptorName(const std::string& processFolder, int fd)
{
    return processFolder + "/fd/" + std::to_string(fd);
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
    const std::string processFolder = ProcessFolder();
    FileDescriptor file(open(DescriptorName(processFolder, place.Get()).c_str(),
                             O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.IsOpen())
        return {FileDescriptor(-1), RefusalOfOpen(errno)};
    if (fstat(file.Get(), &facts) != 0)
        return {FileDescriptor(-1), RefusalOfOpen(errno)};
    auto refused = RefusalOfContents(file.Get(), static_cast<std::uint64_t>(facts.st_size));
    if (refused)
        return {FileDescriptor(-1), std::move(refused)};
    std::string loaderName = DescriptorName(processFolder, file.Get());
    return {std::move(file), std::move(loaderName)};
}

} // namespace standin::internal

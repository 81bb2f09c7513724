// FindFirstFileW / FindFirstFileExW / FindNextFileW / FindClose over the host's folder listing.
//
// A search reads the whole listing when it starts and closes the folder again, so that any number
// of searches can be open at once (a depth-first walk keeps one per level) without holding a
// descriptor each.
#include "file_descriptor.h"
#include "file_facts.h"
#include "handle_table.h"
#include "kernel_file_systems.h"
#include "last_error.h"
#include "unicode.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using standin::internal::Fail;
using standin::internal::FileDescriptor;

namespace {

struct SearchPattern {
    std::string folder; // with a trailing '/', absolute unless the current folder is unknown
    std::string name;
    bool everyEntry = false;
};

std::string CurrentFolder()
{
    std::string folder(256, '\0');
    while (getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE)
            return ".";
        folder.resize(folder.size() * 2);
    }
    folder.resize(std::strlen(folder.c_str()));
    return folder;
}

// "<folder>/<last>": no folder part means the current folder, an empty one the root. "*" and
// "*.*" match every entry; any other last part is a name to match exactly. The folder is made
// absolute here, as the platform resolves a relative pattern when the search starts.
SearchPattern SplitPattern(std::string pattern)
{
    const auto slash = pattern.rfind('/');
    SearchPattern split;
    if (slash == std::string::npos) {
        split.folder = ".";
        split.name = std::move(pattern);
    } else {
        split.name = pattern.substr(slash + 1);
        pattern.resize(slash + 1);
        split.folder = std::move(pattern);
    }
    if (split.folder.front() != '/')
        split.folder = CurrentFolder() + "/" + split.folder;
    if (split.folder.back() != '/')
        split.folder += '/';
    split.everyEntry = split.name == "*" || split.name == "*.*";
    return split;
}

// The records getdents64 writes (struct dirent64), one after another, for the whole folder.
class Listing {
public:
    // False with errno set when the folder cannot be read to its end.
    bool Read(int folder)
    {
        // Most folders' records fit in the first buffer, on the stack, so that reading them
        // costs one allocation: the copy that is kept.
        char first[8 * 1024];
        std::unique_ptr<char[]> larger;
        char* buffer = first;
        std::size_t capacity = sizeof first;
        std::size_t used = 0;
        for (;;) {
            // Room for at least one record of the longest name.
            if (capacity - used < sizeof(dirent64) + NAME_MAX + 1) {
                capacity *= 2;
                auto grown = std::make_unique_for_overwrite<char[]>(capacity);
                std::memcpy(grown.get(), buffer, used);
                larger = std::move(grown);
                buffer = larger.get();
            }
            const ssize_t got = getdents64(folder, buffer + used, capacity - used);
            if (got < 0)
                return false;
            if (got == 0)
                break;
            used += static_cast<std::size_t>(got);
        }
        // Kept while the search is open, which in a walk is while the folders below are read.
        bytes_ = std::make_unique_for_overwrite<char[]>(used);
        std::memcpy(bytes_.get(), buffer, used);
        size_ = used;
        return true;
    }

    // The next record, or null at the end.
    const dirent64* Next()
    {
        if (offset_ >= size_)
            return nullptr;
        const auto* record = reinterpret_cast<const dirent64*>(bytes_.get() + offset_);
        offset_ += record->d_reclen;
        return record;
    }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t offset_ = 0;
};

// The name in the entry's cFileName; false when it does not fit.
bool CopyName(std::string_view name, WIN32_FIND_DATAW& data)
{
    bool ascii = name.size() < MAX_PATH;
    for (std::size_t i = 0; ascii && i < name.size(); ++i) {
        ascii = static_cast<unsigned char>(name[i]) < 0x80;
        data.cFileName[i] = static_cast<WCHAR>(name[i]);
    }
    if (ascii) {
        data.cFileName[name.size()] = u'\0';
        return true;
    }
    const std::u16string wide = standin::internal::FromHost(name);
    if (wide.size() > MAX_PATH - 1)
        return false;
    standin::internal::CopyWithNul(wide, data.cFileName);
    return true;
}

void Clear(FILETIME& time)
{
    time = FILETIME{};
}

// What stat tells about the entry at `path`; a link is followed to learn what it leads to.
void DescribeByStat(const std::string& path, bool hidden, WIN32_FIND_DATAW& data)
{
    struct stat itself {};
    struct stat target {};
    const bool known = lstat(path.c_str(), &itself) == 0;
    const bool isLink = known && S_ISLNK(itself.st_mode);
    const bool reachable = known && (!isLink || stat(path.c_str(), &target) == 0);
    const struct stat* leadsTo = !reachable ? nullptr : isLink ? &target : &itself;
    const auto facts = standin::internal::DescribeFile(leadsTo, isLink ? &itself : nullptr, hidden);
    data.dwFileAttributes = facts.attributes;
    data.ftCreationTime = facts.creationTime;
    data.ftLastAccessTime = facts.lastAccessTime;
    data.ftLastWriteTime = facts.lastWriteTime;
    data.nFileSizeHigh = standin::internal::HighPart(facts.size);
    data.nFileSizeLow = standin::internal::LowPart(facts.size);
    data.dwReserved0 = isLink ? IO_REPARSE_TAG_SYMLINK : 0;
}

// Whether the listing's file type tells all that the basic level reports: a link has to be
// followed to learn whether it leads to a folder, and an unknown type has to be looked up.
bool ListingTellsAll(unsigned char type)
{
    return type != DT_LNK && type != DT_UNKNOWN;
}

// The basic level's facts: attributes alone, no times or size.
void DescribeBasic(const std::string* path, unsigned char type, bool hidden, WIN32_FIND_DATAW& data)
{
    if (path != nullptr) {
        DescribeByStat(*path, hidden, data);
        data.dwFileAttributes &= ~FILE_ATTRIBUTE_READONLY;
        if (data.dwFileAttributes == 0)
            data.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    } else {
        DWORD attributes = hidden ? FILE_ATTRIBUTE_HIDDEN : 0;
        if (type == DT_DIR)
            attributes |= FILE_ATTRIBUTE_DIRECTORY;
        data.dwFileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
        data.dwReserved0 = 0;
    }
    Clear(data.ftCreationTime);
    Clear(data.ftLastAccessTime);
    Clear(data.ftLastWriteTime);
    data.nFileSizeHigh = 0;
    data.nFileSizeLow = 0;
}

// What kind of folder a search lists.
struct FolderKind {
    bool mountRoot = false;
    // An automount point not mounted yet: anything looked at through it would mount it.
    bool unmountedAutomountPoint = false;
    // The unique id of the mount it lies on, where the kernel tells it.
    std::optional<std::uint64_t> uniqueMountId;
};

// What statx tells of the folder at `path` from `from` (AT_EMPTY_PATH: of `from` itself), asked
// in a way that mounts nothing. A kernel that cannot tell whether the folder is the root of a
// mounted file system says it is, so that a caller guarding against walking in circles looks at
// it rather than miss one.
FolderKind AskKind(int from, const char* path, int flags)
{
    struct statx facts {};
    if (statx(from, path, flags | AT_NO_AUTOMOUNT,
              STATX_TYPE | standin::internal::kStatxUniqueMountId, &facts) != 0)
        return {true, false, std::nullopt};
    const auto says = [&facts](std::uint64_t attribute) {
        return (facts.stx_attributes_mask & attribute) != 0;
    };
    const auto is = [&facts](std::uint64_t attribute) {
        return (facts.stx_attributes & attribute) != 0;
    };
    std::optional<std::uint64_t> mountId;
    if ((facts.stx_mask & standin::internal::kStatxUniqueMountId) != 0)
        mountId = facts.stx_mnt_id;
    return {!says(STATX_ATTR_MOUNT_ROOT) || is(STATX_ATTR_MOUNT_ROOT),
            says(STATX_ATTR_AUTOMOUNT) && is(STATX_ATTR_AUTOMOUNT), mountId};
}

// The kind of the folder `path` leads to, told without opening it, which would mount an
// automount point.
FolderKind KindOf(std::string_view path)
{
    const std::string itself(standin::internal::WithoutTrailingSeparators(path));
    return AskKind(AT_FDCWD, itself.c_str(), 0);
}

// The kind of an open folder, told without walking its path again.
FolderKind KindOf(int folder)
{
    return AskKind(folder, "", AT_EMPTY_PATH);
}

constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

// Opens the folder at `path` when the kernel holds every step of the path in its cache, as it
// does for a folder listed moments before: such a walk never waits, and so never mounts an
// automount point, which takes a walk that may wait. -1 otherwise, and on kernels before 5.12.
int OpenByCachedWalk(const std::string& path)
{
    open_how how{};
    how.flags = kFolderOpenFlags;
    how.resolve = RESOLVE_CACHED;
    return static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
}

// A folder opened to be listed, with its kind; not open when it could not be opened (`error`
// says why), or when it is an automount point not mounted yet that was to be left so.
struct FolderToList {
    standin::internal::FileDescriptor descriptor;
    FolderKind kind;
    int error = 0;
};

// Opens the folder at `path`. Its path is walked once where the kernel has it cached, which is
// the case for nearly every folder of a walk through a tree; otherwise its kind is asked first,
// so that an automount point not mounted yet is mounted only when `mountAutomountPoint`.
FolderToList OpenFolderToList(const std::string& path, bool mountAutomountPoint)
{
    if (FileDescriptor cached(OpenByCachedWalk(path)); cached.IsOpen()) {
        const FolderKind kind = KindOf(cached.Get());
        return {std::move(cached), kind};
    }
    FolderKind kind = KindOf(path);
    if (kind.unmountedAutomountPoint && !mountAutomountPoint)
        return {FileDescriptor(-1), kind};
    FileDescriptor opened(open(path.c_str(), kFolderOpenFlags));
    if (!opened.IsOpen()) {
        const int error = errno;
        return {FileDescriptor(-1), kind, error};
    }
    // Opening it mounted what it stands for, whose root it now is.
    if (kind.unmountedAutomountPoint)
        kind = KindOf(opened.Get());
    return {std::move(opened), kind};
}

class FindSearch final : public standin::internal::KernelObject {
public:
    FindSearch(SearchPattern pattern, FINDEX_INFO_LEVELS level, Listing listing, FolderKind kind)
        : pattern_(std::move(pattern)), level_(level), listing_(std::move(listing)), kind_(kind)
    {
    }

    // The next matching entry: "." and ".." first, then the others in the order of the listing;
    // false (with the last error set) at the end.
    bool Next(WIN32_FIND_DATAW& data)
    {
        std::lock_guard lock(mutex_);
        while (dotsLeft_ > 0) {
            const char* name = dotsLeft_-- == 2 ? "." : "..";
            if (Matches(name) && Describe(name, DT_DIR, data))
                return true;
        }
        while (const dirent64* entry = listing_.Next()) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            if (Matches(name) && Describe(name, entry->d_type, data))
                return true;
        }
        return Fail(ERROR_NO_MORE_FILES, false);
    }

private:
    bool Matches(std::string_view name) const
    {
        return pattern_.everyEntry || pattern_.name == name;
    }

    bool Describe(std::string_view name, unsigned char type, WIN32_FIND_DATAW& data) const
    {
        if (!CopyName(name, data))
            return false;
        data.cAlternateFileName[0] = u'\0';
        data.dwReserved1 = 0;
        const bool hidden = standin::internal::IsHiddenName(name);
        // An unmounted automount point lists its dot entries alone, told as bare folders.
        if ((level_ == FindExInfoBasic && ListingTellsAll(type)) || kind_.unmountedAutomountPoint) {
            DescribeBasic(nullptr, type, hidden, data);
        } else {
            const std::string path = pattern_.folder + std::string(name);
            if (level_ == FindExInfoBasic)
                DescribeBasic(&path, type, hidden, data);
            else
                DescribeByStat(path, hidden, data);
        }
        if (kind_.mountRoot && name == ".") {
            data.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
            data.dwReserved0 = IO_REPARSE_TAG_MOUNT_POINT;
        }
        return true;
    }

    std::mutex mutex_;
    const SearchPattern pattern_;
    const FINDEX_INFO_LEVELS level_;
    Listing listing_;
    const FolderKind kind_;
    int dotsLeft_ = 2;
};

DWORD FolderOpenError(int error)
{
    return error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                               : standin::internal::ErrorFromErrno(error);
}

} // namespace

HANDLE FindFirstFileExW(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data,
                        FINDEX_SEARCH_OPS search, LPVOID filter, DWORD flags)
{
    if (pattern == nullptr || data == nullptr || filter != nullptr ||
        (level != FindExInfoStandard && level != FindExInfoBasic))
        return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    if (search != FindExSearchNameMatch)
        return Fail(ERROR_NOT_SUPPORTED, INVALID_HANDLE_VALUE);
    auto split = SplitPattern(standin::internal::ToHost(pattern));
    if (split.name.empty())
        return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    // An automount point that is not mounted yet lists as an empty folder when the caller asks
    // for what stands on the disk: listing it would mount its file system (a network share, say)
    // for a search that only passes through. Asked for its contents, it is mounted by opening
    // it, and is then the root of what was mounted.
    const bool asItStands = (flags & FIND_FIRST_EX_ON_DISK_ENTRIES_ONLY) != 0;
    FolderToList folder = OpenFolderToList(split.folder, !asItStands);
    if (folder.error != 0)
        return Fail(FolderOpenError(folder.error), INVALID_HANDLE_VALUE);
    const FolderKind kind = folder.kind;
    Listing listing;
    // The kernel's virtual file systems list as empty folders: nothing in them is a file, and a
    // walk through their links would enter other processes' views of the system. The mount is
    // the one the open folder lies on, as its kind tells.
    if (folder.descriptor.IsOpen() &&
        !standin::internal::IsKernelFileSystem(folder.descriptor.Get(), kind.uniqueMountId) &&
        !listing.Read(folder.descriptor.Get()))
        return Fail(standin::internal::ErrorFromErrno(errno), INVALID_HANDLE_VALUE);
    auto found = std::make_shared<FindSearch>(std::move(split), level, std::move(listing), kind);
    if (!found->Next(*static_cast<WIN32_FIND_DATAW*>(data))) {
        const DWORD error = GetLastError();
        return Fail(error == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : error,
                    INVALID_HANDLE_VALUE);
    }
    return standin::internal::AddHandle(std::move(found));
}

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data)
{
    return FindFirstFileExW(pattern, FindExInfoStandard, data, FindExSearchNameMatch, nullptr, 0);
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data)
{
    const auto search = standin::internal::FindHandle<FindSearch>(find);
    if (!search)
        return Fail(ERROR_INVALID_HANDLE, FALSE);
    if (data == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    return search->Next(*data) ? TRUE : FALSE;
}

BOOL FindClose(HANDLE find)
{
    return standin::internal::TakeHandle<FindSearch>(find) ? TRUE
                                                           : Fail(ERROR_INVALID_HANDLE, FALSE);
}

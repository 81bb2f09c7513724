// FindFirstFileW / FindNextFileW / FindClose over opendir and readdir.
#include "file_facts.h"
#include "handle_table.h"
#include "last_error.h"
#include "unicode.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>

using standin::internal::Fail;

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHolder = std::unique_ptr<DIR, DirCloser>;

struct SearchPattern {
    std::string folder;
    std::string name;
    bool everyEntry = false;
};

// "<folder>/<last>": no folder part means the current folder, an empty one the root. "*" and
// "*.*" match every entry; any other last part is a name to match exactly.
SearchPattern SplitPattern(const std::string& pattern)
{
    const auto slash = pattern.rfind('/');
    SearchPattern split;
    if (slash == std::string::npos) {
        split.folder = ".";
        split.name = pattern;
    } else {
        split.folder = slash == 0 ? "/" : pattern.substr(0, slash);
        split.name = pattern.substr(slash + 1);
    }
    split.everyEntry = split.name == "*" || split.name == "*.*";
    return split;
}

// One entry as the platform reports it; false when the name does not fit cFileName.
bool DescribeEntry(int folder, const char* name, WIN32_FIND_DATAW& data)
{
    const std::u16string wideName = standin::internal::Utf8ToUtf16(name);
    if (wideName.size() > MAX_PATH - 1)
        return false;
    struct stat itself {};
    struct stat target {};
    const bool known = fstatat(folder, name, &itself, AT_SYMLINK_NOFOLLOW) == 0;
    const bool isLink = known && S_ISLNK(itself.st_mode);
    const bool reachable = known && (!isLink || fstatat(folder, name, &target, 0) == 0);
    const struct stat* leadsTo = !reachable ? nullptr : isLink ? &target : &itself;
    const auto facts = standin::internal::DescribeFile(leadsTo, isLink ? &itself : nullptr,
                                                       standin::internal::IsHiddenName(name));
    data = WIN32_FIND_DATAW{};
    data.dwFileAttributes = facts.attributes;
    data.ftCreationTime = facts.creationTime;
    data.ftLastAccessTime = facts.lastAccessTime;
    data.ftLastWriteTime = facts.lastWriteTime;
    data.nFileSizeHigh = standin::internal::HighPart(facts.size);
    data.nFileSizeLow = standin::internal::LowPart(facts.size);
    data.dwReserved0 = isLink ? IO_REPARSE_TAG_SYMLINK : 0;
    standin::internal::CopyWithNul(wideName, data.cFileName);
    return true;
}

class FindSearch final : public standin::internal::KernelObject {
public:
    FindSearch(DirHolder folder, SearchPattern pattern)
        : folder_(std::move(folder)), pattern_(std::move(pattern))
    {
    }

    // The next matching entry in the order readdir gives them; false (with the last error set)
    // at the end.
    bool Next(WIN32_FIND_DATAW& data)
    {
        std::lock_guard lock(mutex_);
        for (;;) {
            errno = 0;
            const dirent* entry = readdir(folder_.get());
            if (entry == nullptr)
                return Fail(errno == 0 ? ERROR_NO_MORE_FILES
                                       : standin::internal::ErrorFromErrno(errno),
                            false);
            if (Matches(entry->d_name) && DescribeEntry(dirfd(folder_.get()), entry->d_name, data))
                return true;
        }
    }

private:
    bool Matches(const char* name) const { return pattern_.everyEntry || pattern_.name == name; }

    std::mutex mutex_;
    DirHolder folder_;
    const SearchPattern pattern_;
};

DWORD FolderOpenError(int error)
{
    return error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                               : standin::internal::ErrorFromErrno(error);
}

} // namespace

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data)
{
    if (pattern == nullptr || data == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    auto split = SplitPattern(standin::internal::Utf16ToUtf8(pattern));
    if (split.name.empty())
        return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    DirHolder folder(opendir(split.folder.c_str()));
    if (!folder)
        return Fail(FolderOpenError(errno), INVALID_HANDLE_VALUE);
    auto search = std::make_shared<FindSearch>(std::move(folder), std::move(split));
    if (!search->Next(*data)) {
        const DWORD error = GetLastError();
        return Fail(error == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : error,
                    INVALID_HANDLE_VALUE);
    }
    return standin::internal::AddHandle(std::move(search));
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

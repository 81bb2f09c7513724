// What the platform reports about a file (attributes, times, size), derived from stat.
#pragma once

#include <windows.h>

#include <string_view>
#include <sys/stat.h>

namespace standin::internal {

struct FileFacts {
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    FILETIME creationTime{};
    FILETIME lastAccessTime{};
    FILETIME lastWriteTime{};
    ULONGLONG size = 0;
};

// Names beginning with "." are hidden, except the "." and ".." entries themselves.
bool IsHiddenName(std::string_view name);

// The host path without the separators it ends in, the root aside. A path that ends in one names
// a folder's contents, and asking for them mounts an automount point not mounted yet; the folder
// itself is named without.
inline std::string_view WithoutTrailingSeparators(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

// `target` is what the name leads to (null when a link leads nowhere); `link` what the entry is
// itself when it is a symbolic link (null otherwise).
FileFacts DescribeFile(const struct stat* target, const struct stat* link, bool hidden);

FILETIME FileTimeFrom(const timespec& time);

inline DWORD HighPart(ULONGLONG value)
{
    return static_cast<DWORD>(value >> 32);
}
inline DWORD LowPart(ULONGLONG value)
{
    return static_cast<DWORD>(value);
}

} // namespace standin::internal

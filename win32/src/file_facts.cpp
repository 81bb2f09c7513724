/*
 * Converts stat results into the platform's attributes, times and size: DescribeFile picks which
 * stat to read, AttributesOf folds mode bits and flags together, and FileTimeFrom rebases each
 * timestamp.
 */
#include "file_facts.h"

namespace standin::internal {
namespace {

// 100-nanosecond intervals between 1601-01-01 (the platform's epoch) and 1970-01-01.
constexpr std::int64_t epochDifference = 116444736000000000;
constexpr std::int64_t intervalsPerSecond = 10000000;

DWORD AttributesOf(const struct stat* target, bool isLink, bool hidden)
{
    DWORD attributes = 0;
    if (target != nullptr && S_ISDIR(target->st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    // Only the owner's write bit counts, whoever is running: mode 0444 is read-only, 0644 is not.
    if (target != nullptr && (target->st_mode & S_IWUSR) == 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (hidden)
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (isLink)
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    // NORMAL is valid only on its own, so it stands in when no other bit is set.
    return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

} // namespace

bool IsHiddenName(std::string_view name)
{
    return !name.empty() && name.front() == '.' && name != "." && name != "..";
}

FILETIME FileTimeFrom(const timespec& time)
{
    const std::int64_t intervals =
        epochDifference + time.tv_sec * intervalsPerSecond + time.tv_nsec / 100;
    // A time before 1601 becomes 0, since a negative count would wrap to a huge unsigned one.
    const auto value = static_cast<ULONGLONG>(intervals < 0 ? 0 : intervals);
    return {LowPart(value), HighPart(value)};
}

FileFacts DescribeFile(const struct stat* target, const struct stat* link, bool hidden)
{
    FileFacts facts;
    facts.attributes = AttributesOf(target, link != nullptr, hidden);
    // A link that leads nowhere is described by its own times and size.
    const struct stat* source = target != nullptr ? target : link;
    if (source == nullptr)
        return facts;
    // POSIX keeps no creation time; the status-change time is the nearest it has.
    facts.creationTime = FileTimeFrom(source->st_ctim);
    facts.lastAccessTime = FileTimeFrom(source->st_atim);
    facts.lastWriteTime = FileTimeFrom(source->st_mtim);
    if ((facts.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        facts.size = static_cast<ULONGLONG>(source->st_size);
    return facts;
}

} // namespace standin::internal

#include "FindFile.h"

#include "SysUtils.h"

#include <windows.h>

#include <compare>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace {

class TFindHandle {
public:
    explicit TFindHandle(HANDLE handle) : handle_(handle) {}
    TFindHandle(const TFindHandle&) = delete;
    TFindHandle& operator=(const TFindHandle&) = delete;
    ~TFindHandle()
    {
        if (Valid())
            FindClose(handle_);
    }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

class TFileHandle {
public:
    explicit TFileHandle(HANDLE handle) : handle_(handle) {}
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    ~TFileHandle()
    {
        if (Valid())
            CloseHandle(handle_);
    }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

// A folder as the file system knows it, whatever path led to it.
struct TFolderId {
    DWORD Volume;
    DWORD IndexHigh;
    DWORD IndexLow;
    auto operator<=>(const TFolderId&) const = default;
};

std::optional<TFolderId> IdentifyFolder(const UnicodeString& folder)
{
    const TFileHandle file(
        CreateFileW(AsWide(folder), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.Valid() || !GetFileInformationByHandle(file.Get(), &info))
        return std::nullopt;
    return TFolderId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// FIND_FIRST_EX_ON_DISK_ENTRIES_ONLY, which SDK headers before Windows 10 version 1803 lack.
constexpr DWORD kOnDiskEntriesOnly = 0x00000004;

// Starts listing the entries of `dir` (which ends in a separator), with the FindFirstFileExW
// flags `flags` besides the large fetch. The basic level asks only for what the search reads,
// names and attributes; systems before Windows 7 do not know it and are asked for the standard
// level. A refusal of other flags is left to the caller.
HANDLE FindFirstEntry(const UnicodeString& dir, DWORD flags, WIN32_FIND_DATAW& entry)
{
    UnicodeString pattern;
    pattern.reserve(dir.size() + 3);
    pattern.append(dir).append(u"*.*");
    HANDLE find = FindFirstFileExW(AsWide(pattern), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH | flags);
    if (find == INVALID_HANDLE_VALUE && flags == 0 && GetLastError() == ERROR_INVALID_PARAMETER)
        find = FindFirstFileW(AsWide(pattern), &entry);
    return find;
}

char16_t FoldAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c;
}

bool SameName(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}

UnicodeString WithTrailingDelim(const UnicodeString& folder)
{
    if (!folder.empty() && folder.back() == PathDelim)
        return folder;
    return folder + PathDelim;
}

// The folder `name` of `dir` (which ends in a separator), ending in a separator. Built in one
// allocation, as is the pattern that lists it: a search makes thousands.
UnicodeString SubfolderPath(const UnicodeString& dir, std::u16string_view name)
{
    UnicodeString sub;
    sub.reserve(dir.size() + name.size() + 1);
    sub.append(dir).append(name).push_back(PathDelim);
    return sub;
}

bool IsReparsePoint(const WIN32_FIND_DATAW& entry)
{
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// No folder is entered twice: a folder met again, whatever the path, is passed over. Meeting a
// folder again needs a link or a mount point on the way, which the listing marks as a reparse
// point (a folder marks itself so in its "." entry when it is the root of a mounted file system
// and its entry in the folder above cannot tell). Until the first of them the walk follows the
// plain tree, where no folder can come twice, so folders are identified (one open each) only
// from then on, the folders on the way down included. The first match is the same as with every
// folder identified from the start: a folder searched before that moment, and so passed over by
// such a walk, held no link below it, was searched in full and held no match; searching it again
// finds none either.
class TFolderSearch {
public:
    TFolderSearch(const UnicodeString& fileName, bool recurse,
                  const TProcessMessages& processMessages)
        : fileName_(fileName), recurse_(recurse), processMessages_(processMessages)
    {
    }

    UnicodeString Run(const UnicodeString& folder)
    {
        Search(WithTrailingDelim(folder), std::nullopt);
        return found_;
    }

private:
    // A folder being searched; `id` is known once `identified`.
    struct TLevel {
        UnicodeString dir;
        std::optional<TFolderId> id;
        bool identified = false;
    };

    // Searches the folder `dir`, ending in a separator, whose identity is `id` when folders are
    // being identified. True when the whole search is over: found, or told to stop.
    bool Search(UnicodeString dir, std::optional<TFolderId> id)
    {
        WIN32_FIND_DATAW entry;
        const TFindHandle find(ListFolder(dir, entry));
        if (!find.Valid())
            return false;
        // Only now: a folder that could not be read was not searched, and may be met again.
        if (id)
            entered_.insert(*id);
        levels_.push_back(TLevel{std::move(dir), id, id.has_value()});
        const bool over = SearchEntries(find.Get(), entry);
        levels_.pop_back();
        return over;
    }

    // Starts listing `dir`: the start in full, the folders below it as they stand on the disk.
    // The search only passes through those, so what a placeholder or an automount point not
    // mounted yet would fetch (a network share, say) is not brought in for it; the start is
    // what the caller asked to search. A system that refuses the flag (before Windows 10
    // version 1803) is not asked with it again.
    HANDLE ListFolder(const UnicodeString& dir, WIN32_FIND_DATAW& entry)
    {
        const DWORD flags = levels_.empty() ? 0 : belowStart_;
        HANDLE find = FindFirstEntry(dir, flags, entry);
        if (find == INVALID_HANDLE_VALUE && flags != 0 &&
            GetLastError() == ERROR_INVALID_PARAMETER) {
            belowStart_ = 0;
            find = FindFirstEntry(dir, 0, entry);
        }
        return find;
    }

    // The entries of the innermost level, from `entry` on.
    bool SearchEntries(HANDLE find, WIN32_FIND_DATAW& entry)
    {
        for (;;) {
            const std::u16string_view name(AsUtf16(entry.cFileName));
            if (name == u"." && IsReparsePoint(entry) && !AcceptMountPoint())
                return false;
            if (IsFolderToSearch(entry, name)) {
                UnicodeString sub = SubfolderPath(levels_.back().dir, name);
                if (IsReparsePoint(entry))
                    StartIdentifying();
                std::optional<TFolderId> id;
                // One that cannot be identified is not entered: it could be the way round to a
                // folder already searched.
                const bool enter = !identifying_ || ((id = IdentifyFolder(sub)) && !Entered(*id));
                if (enter && Search(std::move(sub), id))
                    return true;
            }
            if (SameName(name, fileName_)) {
                found_ = levels_.back().dir;
                found_.append(name);
                return true;
            }
            const bool more = FindNextFileW(find, &entry) != FALSE;
            if (processMessages_ && !processMessages_()) {
                found_.clear();
                return true;
            }
            if (!more)
                return false;
        }
    }

    bool IsFolderToSearch(const WIN32_FIND_DATAW& entry, std::u16string_view name) const
    {
        return recurse_ && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
               name.front() != u'.';
    }

    bool Entered(const TFolderId& id) const { return entered_.contains(id); }

    // From now on every folder is identified; those on the way down count as entered.
    void StartIdentifying()
    {
        if (identifying_)
            return;
        identifying_ = true;
        for (TLevel& level : levels_)
            if (!level.identified) {
                level.id = IdentifyFolder(level.dir);
                level.identified = true;
                if (level.id)
                    entered_.insert(*level.id);
            }
    }

    // The innermost folder is a mount point. Entered while folders were being identified, it was
    // compared on the way in; otherwise it is the first folder compared.
    bool AcceptMountPoint()
    {
        TLevel& level = levels_.back();
        if (level.identified)
            return true;
        level.id = IdentifyFolder(level.dir);
        level.identified = true;
        StartIdentifying();
        if (!level.id)
            return true;
        return entered_.insert(*level.id).second;
    }

    const UnicodeString& fileName_;
    bool recurse_;
    const TProcessMessages& processMessages_;
    std::vector<TLevel> levels_;            // the folders being searched, the outermost first
    bool identifying_ = false;              // since the first link or mount point
    DWORD belowStart_ = kOnDiskEntriesOnly; // the flags for listing the folders below the start
    std::set<TFolderId> entered_;           // the folders entered since then, and those on the way
    UnicodeString found_;
};

} // namespace

void FindFileRecursive(const UnicodeString& fileName, const UnicodeString& folder, bool recurse,
                       UnicodeString& path, const TProcessMessages& processMessages)
{
    path = TFolderSearch(fileName, recurse, processMessages).Run(folder);
}

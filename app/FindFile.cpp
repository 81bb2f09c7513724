#include "FindFile.h"

#include "SysUtils.h"

#include <windows.h>

#include <compare>
#include <optional>
#include <set>
#include <string_view>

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

class TFolderSearch {
public:
    TFolderSearch(const UnicodeString& fileName, bool recurse,
                  const TProcessMessages& processMessages)
        : fileName_(fileName), recurse_(recurse), processMessages_(processMessages)
    {
    }

    UnicodeString Run(const UnicodeString& folder)
    {
        // The top folder is searched even when it cannot be identified; it only has to be
        // known so that a link back to it is not followed.
        if (const auto id = IdentifyFolder(WithTrailingDelim(folder)))
            visited_.insert(*id);
        return Search(folder);
    }

private:
    UnicodeString Search(const UnicodeString& folder)
    {
        const UnicodeString dir = WithTrailingDelim(folder);
        WIN32_FIND_DATAW entry{};
        const TFindHandle find(FindFirstFileW(AsWide(dir + u"*.*"), &entry));
        if (!find.Valid())
            return {};
        for (;;) {
            const UnicodeString name(AsUtf16(entry.cFileName));
            if (IsSearchableFolder(entry, name) && Enter(dir + name)) {
                UnicodeString found = Search(dir + name);
                if (!found.empty())
                    return found;
            }
            if (SameName(name, fileName_))
                return dir + name;
            const bool more = FindNextFileW(find.Get(), &entry) != FALSE;
            if (processMessages_)
                processMessages_();
            if (!more)
                return {};
        }
    }

    bool IsSearchableFolder(const WIN32_FIND_DATAW& entry, const UnicodeString& name) const
    {
        return recurse_ && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
               name.front() != u'.';
    }

    // True the first time a folder is met. One that cannot be identified is not entered
    // either: it could be the way round to a folder already searched.
    bool Enter(const UnicodeString& folder)
    {
        const auto id = IdentifyFolder(folder);
        return id && visited_.insert(*id).second;
    }

    const UnicodeString& fileName_;
    bool recurse_;
    const TProcessMessages& processMessages_;
    std::set<TFolderId> visited_;
};

} // namespace

void FindFileRecursive(const UnicodeString& fileName, const UnicodeString& folder, bool recurse,
                       UnicodeString& path, const TProcessMessages& processMessages)
{
    path = TFolderSearch(fileName, recurse, processMessages).Run(folder);
}

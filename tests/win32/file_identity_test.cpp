// CreateFileW / GetFileInformationByHandle / CloseHandle: telling files and folders apart by
// their identity, also through links.
#include "temp_tree.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

using win32_test::Wide;

namespace {

// Closes the handle whichever way the test ends.
class OpenHandle {
public:
    // Access 0 is enough to ask for information, and backup semantics is what lets a folder be
    // opened at all. A failed open is not reported here; Information() then returns nothing.
    OpenHandle(const std::filesystem::path& path, DWORD flags = FILE_FLAG_BACKUP_SEMANTICS)
        : handle_(CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, flags, nullptr))
    {
    }
    // A copy would close the same handle a second time.
    OpenHandle(const OpenHandle&) = delete;
    OpenHandle& operator=(const OpenHandle&) = delete;
    ~OpenHandle()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    HANDLE Get() const { return handle_; }

    std::optional<BY_HANDLE_FILE_INFORMATION> Information() const
    {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(handle_, &info))
            return std::nullopt;
        return info;
    }

private:
    HANDLE handle_;
};

// The file index comes in two halves and is unique within one volume only, so the volume's serial
// number has to agree as well.
bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

class FileIdentity : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(tree_.Root().empty());
        tree_.Folder("sub/deeper");
        tree_.Link("link_to_sub", "sub");
        // Leads from sub/deeper two levels up to the root of the tree, which makes a cycle.
        tree_.Link("sub/deeper/back_up", "../..");
        tree_.File("file.txt", "12345");
        tree_.File(".hidden");
    }

    win32_test::TempTree tree_;
};

TEST_F(FileIdentity, AFolderAndALinkToItAreTheSameFile)
{
    OpenHandle folder(tree_ / "sub");
    OpenHandle throughLink(tree_ / "link_to_sub");
    OpenHandle root(tree_.Root());
    OpenHandle rootThroughCycle(tree_ / "sub/deeper/back_up");
    const auto folderInfo = folder.Information();
    const auto linkInfo = throughLink.Information();
    const auto rootInfo = root.Information();
    const auto cycleInfo = rootThroughCycle.Information();
    // The values are dereferenced below, so a failed open or query has to end the test here.
    ASSERT_TRUE(folderInfo && linkInfo && rootInfo && cycleInfo);

    EXPECT_TRUE(SameFile(*folderInfo, *linkInfo));
    EXPECT_TRUE(SameFile(*rootInfo, *cycleInfo));
    // Shows that the comparison can also say no: two folders of the same volume differ in their
    // index.
    EXPECT_FALSE(SameFile(*folderInfo, *rootInfo));
    // The link was followed, so the attributes are those of the folder, without the reparse point
    // flag.
    EXPECT_EQ(linkInfo->dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FileIdentity, DescribesAFile)
{
    // A hard link is a second name for the same file, so the link count becomes 2 and both names
    // share one identity.
    std::filesystem::create_hard_link(tree_ / "file.txt", tree_ / "second_name.txt");
    // No backup semantics is needed for plain files, so the flags are 0.
    OpenHandle file(tree_ / "file.txt", 0);
    OpenHandle secondName(tree_ / "second_name.txt", 0);
    OpenHandle hidden(tree_ / ".hidden", 0);
    const auto info = file.Information();
    const auto secondInfo = secondName.Information();
    const auto hiddenInfo = hidden.Information();
    ASSERT_TRUE(info && secondInfo && hiddenInfo);

    // FILE_ATTRIBUTE_NORMAL stands alone, for a file with no other attribute; the hidden file
    // below therefore does not carry it.
    EXPECT_EQ(info->dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(info->nFileSizeLow, 5u);
    EXPECT_EQ(info->nFileSizeHigh, 0u);
    EXPECT_EQ(info->nNumberOfLinks, 2u);
    EXPECT_TRUE(SameFile(*info, *secondInfo));
    // The leading dot of the name is what makes the file hidden.
    EXPECT_EQ(hiddenInfo->dwFileAttributes, FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(FileIdentity, OpenFailsWithThePlatformsReasons)
{
    // The first two rows differ in which part is missing: the last name gives "file not found", a
    // folder before it gives "path not found". In the last row the creation mode is not
    // OPEN_EXISTING, and that is refused as unsupported.
    const struct {
        const char* name;
        std::filesystem::path path;
        DWORD access;
        DWORD creation;
        DWORD flags;
        DWORD error;
    } cases[] = {
        {"missing file", tree_ / "missing.txt", 0, OPEN_EXISTING, 0, ERROR_FILE_NOT_FOUND},
        {"missing folder on the way", tree_ / "missing/file.txt", 0, OPEN_EXISTING, 0,
         ERROR_PATH_NOT_FOUND},
        {"folder without backup semantics", tree_ / "sub", 0, OPEN_EXISTING, 0,
         ERROR_ACCESS_DENIED},
        {"creating", tree_ / "new.txt", GENERIC_READ, 1, 0, ERROR_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        // Cleared before each case, so an error left by the previous one cannot pass for this
        // one's.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CreateFileW(Wide(c.path).c_str(), c.access, FILE_SHARE_READ, nullptr, c.creation,
                              c.flags, nullptr),
                  INVALID_HANDLE_VALUE)
            << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
}

TEST_F(FileIdentity, ReadAccessOpensFilesAndFolders)
{
    // Both are opened with the same flags: backup semantics is needed for the folder and does no
    // harm to the file.
    for (const char* name : {"file.txt", "sub"}) {
        HANDLE handle = CreateFileW(Wide(tree_ / name).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE) << name;
        BY_HANDLE_FILE_INFORMATION info{};
        EXPECT_EQ(GetFileInformationByHandle(handle, &info), TRUE) << name;
        EXPECT_EQ(CloseHandle(handle), TRUE) << name;
    }
}

TEST_F(FileIdentity, AHandleIsClosedOnce)
{
    HANDLE handle = CreateFileW(Wide(tree_ / "file.txt").c_str(), 0, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CloseHandle(handle), TRUE);
    // The closed handle must be recognised as such, both here and in the query below.
    EXPECT_EQ(CloseHandle(handle), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    BY_HANDLE_FILE_INFORMATION info{};
    EXPECT_EQ(GetFileInformationByHandle(handle, &info), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    for (HANDLE never : {HANDLE{nullptr}, INVALID_HANDLE_VALUE}) {
        // The calls before left this very error, so it is cleared to see that CloseHandle sets it
        // again.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CloseHandle(never), FALSE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
}

} // namespace

// The search for MMDevAPI.dll, on real folder trees made for each test.
#include "FindFile.h"

#include "SysUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <sddl.h>
#endif

namespace fs = std::filesystem;

namespace {

const UnicodeString Wanted = u"MMDevAPI.dll";

#ifdef _WIN32
// Windows has no permission bits: a folder is locked by a DACL that denies listing it to
// everyone and grants every other right, so that it can be unlocked and removed afterwards.
bool SetFolderDacl(const fs::path& folder, const wchar_t* dacl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(dacl, SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return false;
    const bool set =
        SetFileSecurityW(folder.c_str(), DACL_SECURITY_INFORMATION, descriptor) != FALSE;
    LocalFree(descriptor);
    return set;
}

void LockFolder(const fs::path& folder)
{
    ASSERT_TRUE(SetFolderDacl(folder, L"D:(D;;0x1;;;WD)(A;;GA;;;WD)")); // 0x1: FILE_LIST_DIRECTORY
}

void UnlockFolder(const fs::path& folder)
{
    SetFolderDacl(folder, L"D:(A;;GA;;;WD)");
}

// A symbolic link to a folder, as a user without the privilege to make links may make one where
// the system allows it (developer mode). Wine 8 reports success and makes nothing, so the link
// counts as made only when it is there.
bool MakeFolderLink(const fs::path& target, const fs::path& link)
{
    CreateSymbolicLinkW(link.c_str(), target.c_str(),
                        SYMBOLIC_LINK_FLAG_DIRECTORY |
                            SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD attributes = GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}
#else
void LockFolder(const fs::path& folder)
{
    fs::permissions(folder, fs::perms::none);
}

void UnlockFolder(const fs::path& folder)
{
    fs::permissions(folder, fs::perms::owner_all);
}

bool MakeFolderLink(const fs::path& target, const fs::path& link)
{
    std::error_code error;
    fs::create_directory_symlink(target, link, error);
    return !error;
}
#endif

bool CanList(const fs::path& folder)
{
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    return !error;
}

// A new folder of its own below the platform's folder for temporary files.
fs::path MakeUniqueFolder()
{
    std::mt19937_64 random{std::random_device{}()};
    for (;;) {
        const fs::path folder =
            fs::temp_directory_path() / ("findfile-" + std::to_string(random() % 1000000000));
        if (fs::create_directory(folder))
            return folder;
    }
}

class FindFileRecursiveTest : public testing::Test {
protected:
    void SetUp() override { top_ = MakeUniqueFolder(); }

    void TearDown() override
    {
        // Folders locked by a test must be opened again before they can be removed.
        for (const fs::path& locked : locked_)
            UnlockFolder(locked);
        fs::remove_all(top_);
    }

    // Relative paths are written with '/' and name the platform's path, separators and all.
    fs::path Path(const std::string& relative) const { return (top_ / relative).make_preferred(); }

    fs::path Folder(const std::string& relative)
    {
        fs::create_directories(Path(relative));
        return Path(relative);
    }

    fs::path File(const std::string& relative)
    {
        fs::create_directories(Path(relative).parent_path());
        std::ofstream(Path(relative)).put('x');
        return Path(relative);
    }

    void Lock(const std::string& relative)
    {
        locked_.push_back(Path(relative));
        LockFolder(Path(relative));
    }

    UnicodeString Top() const { return top_.u16string(); }
    UnicodeString UnderTop(const std::string& relative) const { return Path(relative).u16string(); }

    UnicodeString Find(const UnicodeString& fileName, const UnicodeString& folder,
                       bool recurse = true)
    {
        UnicodeString path = u"left over";
        FindFileRecursive(fileName, folder, recurse, path);
        return path;
    }

    // The names of a folder's entries in the order the platform delivers them.
    static std::vector<std::string> EnumerationOrder(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path top_;
    std::vector<fs::path> locked_;
};

TEST_F(FindFileRecursiveTest, AFoldersContentsComeBeforeItsOwnName)
{
    File("MMDevAPI.dll/mmdevapi.dll");
    EXPECT_EQ(Find(Wanted, Top()), UnderTop("MMDevAPI.dll/mmdevapi.dll"));
}

TEST_F(FindFileRecursiveTest, TheFirstMatchInPlatformOrderEndsTheSearch)
{
    File("sub/MMDevAPI.dll");
    File("MMDevAPI.dll");
    const auto order = EnumerationOrder(top_);
    const bool subFirst = std::find(order.begin(), order.end(), "sub") <
                          std::find(order.begin(), order.end(), "MMDevAPI.dll");
    EXPECT_EQ(Find(Wanted, Top()), UnderTop(subFirst ? "sub/MMDevAPI.dll" : "MMDevAPI.dll"));
}

TEST_F(FindFileRecursiveTest, ComparesOnlyAsciiLettersWithoutRegardToCase)
{
    struct Case {
        const char16_t* entry;
        const char16_t* wanted;
        bool found;
    };
    const Case cases[] = {
        {u"mmdevapi.DLL", u"MMDevAPI.dll", true}, {u"MMDEVAPI.DLL", u"mmdevapi.dll", true},
        {u"MMDevAPI.dl", u"MMDevAPI.dll", false}, {u"MMDevAPI.dll.bak", u"MMDevAPI.dll", false},
        {u"Äpfel.dll", u"Äpfel.dll", true},       {u"äpfel.dll", u"Äpfel.dll", false},
        {u"ÄPFEL.DLL", u"Äpfel.dll", true},       {u"Straße.dll", u"STRASSE.dll", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(UnicodeToUtf8(c.entry));
        const fs::path folder = Folder(std::string("case-") + std::to_string(&c - cases));
        const fs::path entry = folder / std::u16string(c.entry);
        std::ofstream(entry).put('x');
        const UnicodeString expected = c.found ? entry.u16string() : u"";
        EXPECT_EQ(Find(c.wanted, folder.u16string()), expected);
    }
}

TEST_F(FindFileRecursiveTest, AFolderNamedLikeTheFileCountsAsFound)
{
    Folder("deep/MMDevAPI.dll/empty");
    EXPECT_EQ(Find(Wanted, Top()), UnderTop("deep/MMDevAPI.dll"));
}

TEST_F(FindFileRecursiveTest, FoldersBeginningWithADotAreNotEntered)
{
    File(".hidden/MMDevAPI.dll");
    File("...dots/MMDevAPI.dll");
    EXPECT_EQ(Find(Wanted, Top()), u"");
}

TEST_F(FindFileRecursiveTest, AFileBeginningWithADotIsCompared)
{
    File("sub/.MMDevAPI.dll");
    EXPECT_EQ(Find(u".mmdevapi.dll", Top()), UnderTop("sub/.MMDevAPI.dll"));
}

TEST_F(FindFileRecursiveTest, GetsOneSeparatorAfterTheFolder)
{
    File("sub/MMDevAPI.dll");
    for (const UnicodeString& folder : {Top(), Top() + PathDelim}) {
        SCOPED_TRACE(UnicodeToUtf8(folder));
        EXPECT_EQ(Find(Wanted, folder), Top() + PathDelim + u"sub" + PathDelim + Wanted);
    }
}

TEST_F(FindFileRecursiveTest, DoesNotDescendWithoutRecurse)
{
    File("sub/MMDevAPI.dll");
    EXPECT_EQ(Find(Wanted, Top(), false), u"");
    File("MMDevAPI.dll");
    EXPECT_EQ(Find(Wanted, Top(), false), UnderTop("MMDevAPI.dll"));
}

TEST_F(FindFileRecursiveTest, NoMatchGivesTheEmptyPath)
{
    File("a/b/other.dll");
    File("c/readme.txt");
    EXPECT_EQ(Find(Wanted, Top()), u"");
}

TEST_F(FindFileRecursiveTest, AMissingFolderCountsAsEmpty)
{
    EXPECT_EQ(Find(Wanted, UnderTop("missing")), u"");
}

TEST_F(FindFileRecursiveTest, AnUnreadableFolderCountsAsEmpty)
{
    File("locked/MMDevAPI.dll");
    File("open/MMDevAPI.dll");
    Lock("locked");
    if (CanList(Path("locked")))
        GTEST_SKIP() << "this user reads every folder (root on Linux; under Wine, which does not "
                        "enforce a file's DACL, everyone)";
    EXPECT_EQ(Find(Wanted, Top()), UnderTop("open/MMDevAPI.dll"));
}

TEST_F(FindFileRecursiveTest, ALinkBackUpTheTreeDoesNotLoop)
{
    Folder("a/b");
    if (!MakeFolderLink(top_, Path("a/b/up")) || !MakeFolderLink("..", Path("a/parent")))
        GTEST_SKIP() << "this system makes no links to folders for this user (on Windows the "
                        "privilege or developer mode is missing; Wine 8 makes none at all)";
    EXPECT_EQ(Find(Wanted, Top()), u"");
    File("z/MMDevAPI.dll");
    // Both links lead to the top folder, which is never entered again.
    EXPECT_EQ(Find(Wanted, Top()), UnderTop("z/MMDevAPI.dll"));
}

TEST_F(FindFileRecursiveTest, ProcessesMessagesAfterEveryEntry)
{
    File("one");
    File("two");
    File("sub/three");
    int calls = 0;
    UnicodeString path;
    FindFileRecursive(Wanted, Top(), true, path, [&calls] { ++calls; });
    // ".", "..", "one", "two", "sub" at the top; ".", "..", "three" in sub.
    EXPECT_EQ(calls, 8);
    EXPECT_EQ(path, u"");
}

} // namespace

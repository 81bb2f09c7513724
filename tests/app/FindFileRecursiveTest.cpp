// The search for MMDevAPI.dll, on real folder trees made for each test.
#include "FindFile.h"

#include "SysUtils.h"
#include "utf.h"

#ifndef _WIN32
#include "MountNamespace.h"
#endif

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
#else
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>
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
        SCOPED_TRACE(utf::ToUtf8(c.entry));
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
        SCOPED_TRACE(utf::ToUtf8(folder));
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

TEST_F(FindFileRecursiveTest, ALinkBackToAFolderOnTheWayIsNotFollowed)
{
    // Whichever of the b folders comes before zz, following its link would search a again and
    // find a/bN/up/zz/MMDevAPI.dll first.
    for (const char* b : {"a/b1", "a/b2", "a/b3", "a/b4"}) {
        Folder(b);
        if (!MakeFolderLink(Path("a"), Path(b) / "up"))
            GTEST_SKIP() << "this system makes no links to folders for this user";
    }
    File("a/zz/MMDevAPI.dll");
    EXPECT_EQ(Find(Wanted, Top()), UnderTop("a/zz/MMDevAPI.dll"));
}

TEST_F(FindFileRecursiveTest, StopsAtOnceWhenMessageProcessingSaysSo)
{
    for (int i = 0; i < 20; ++i)
        File("f" + std::to_string(i) + "/other.txt");
    // Below nine folders, each an entry the search passes first: it comes after more entries
    // than are allowed in whatever order the file system lists them (tmpfs, newest first).
    File("f19/1/2/3/4/5/6/7/8/MMDevAPI.dll");
    for (const int allowed : {0, 1, 7}) {
        int calls = 0;
        UnicodeString path = u"left over";
        FindFileRecursive(Wanted, Top(), true, path, [&] { return calls++ < allowed; });
        EXPECT_EQ(calls, allowed + 1);
        EXPECT_EQ(path, u"");
    }
}

TEST_F(FindFileRecursiveTest, ProcessesMessagesAfterEveryEntry)
{
    File("one");
    File("two");
    File("sub/three");
    int calls = 0;
    UnicodeString path;
    FindFileRecursive(Wanted, Top(), true, path, [&calls] {
        ++calls;
        return true;
    });
    // ".", "..", "one", "two", "sub" at the top; ".", "..", "three" in sub.
    EXPECT_EQ(calls, 8);
    EXPECT_EQ(path, u"");
}

// The documented walk, written plainly: entries in the platform's order, a folder's contents
// before its own name, folders beginning with "." not entered, and no folder entered twice (any
// path to one already entered, by identity). Only folders that can be listed count as entered.
class TReferenceWalk {
public:
    explicit TReferenceWalk(std::string wanted) : wanted_(std::move(wanted)) {}

    fs::path Run(const fs::path& top)
    {
        entered_.push_back(top);
        fs::path found;
        Walk(top, found);
        return found;
    }

private:
    bool Walk(const fs::path& folder, fs::path& found)
    {
        std::error_code error;
        fs::directory_iterator entries(folder, error);
        if (error)
            return false;
        for (const fs::directory_entry& entry : entries) {
            const std::string name = entry.path().filename().string();
            if (name.front() != '.' && entry.is_directory(error) && !Entered(entry.path()) &&
                CanList(entry.path())) {
                entered_.push_back(entry.path());
                if (Walk(entry.path(), found))
                    return true;
            }
            if (SameAsciiName(name, wanted_)) {
                found = entry.path();
                return true;
            }
        }
        return false;
    }

    bool Entered(const fs::path& folder) const
    {
        std::error_code error;
        return std::any_of(entered_.begin(), entered_.end(), [&](const fs::path& other) {
            return fs::equivalent(folder, other, error);
        });
    }

    static bool SameAsciiName(const std::string& a, const std::string& b)
    {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(),
                          [&](char x, char y) { return fold(x) == fold(y); });
    }

    std::string wanted_;
    std::vector<fs::path> entered_;
};

// Random trees of folders, files and links (up, sideways, down, dangling, to files) with a few
// entries that match in other letter case or as folders, searched both ways.
TEST_F(FindFileRecursiveTest, FindsWhatTheDocumentedWalkFindsOnRandomTreesWithLinks)
{
    const char* names[] = {
        "mmdevapi.dll", "MMDevAPI.DLL", "MMDevAPI.dl", "other.dll", ".dot", "x", "y", "Z"};
    bool linksMade = true;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const fs::path root = Folder("tree" + std::to_string(seed));
        std::vector<fs::path> folders{root};
        for (int step = 0; step < 60; ++step) {
            const fs::path parent = folders[random() % folders.size()];
            const fs::path entry = parent / (names[random() % std::size(names)] + std::string("_") +
                                             std::to_string(step % 3));
            const fs::path named = parent / names[random() % std::size(names)];
            std::error_code error;
            switch (random() % 6) {
            case 0:
            case 1:
                fs::create_directories(entry, error);
                if (fs::is_directory(fs::symlink_status(entry)))
                    folders.push_back(entry);
                break;
            case 2:
                std::ofstream(named).put('x');
                break;
            case 3:
                fs::create_directories(named, error);
                if (fs::is_directory(fs::symlink_status(named)))
                    folders.push_back(named);
                break;
            default: {
                const fs::path link = random() % 2 ? entry : named;
                const fs::path target =
                    random() % 8 == 0 ? root / "missing" : folders[random() % folders.size()];
                if (!fs::exists(fs::symlink_status(link)))
                    linksMade = MakeFolderLink(target, link) && linksMade;
            }
            }
        }
        const fs::path expected = TReferenceWalk("MMDevAPI.dll").Run(root);
        const UnicodeString found = Find(Wanted, root.u16string());
        EXPECT_EQ(utf::ToUtf8(found), expected.empty() ? "" : expected.string());
    }
    if (!linksMade)
        GTEST_SKIP() << "compared on trees without links: this system makes no links to folders "
                        "for this user";
}

#ifndef _WIN32
// Restores the descriptor limit it lowered.
class TDescriptorLimit {
public:
    explicit TDescriptorLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~TDescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    TDescriptorLimit(const TDescriptorLimit&) = delete;
    TDescriptorLimit& operator=(const TDescriptorLimit&) = delete;

private:
    rlimit saved_{};
};

TEST_F(FindFileRecursiveTest, SearchesTreesDeeperThanTheDescriptorLimit)
{
    std::string deep = "d";
    for (int level = 1; level < 300; ++level)
        deep += "/d";
    File(deep + "/MMDevAPI.dll");
    Folder("d/e");
    MakeFolderLink(Path(deep), Path("d/e/shortcut"));
    UnicodeString path;
    {
        const TDescriptorLimit limit(40);
        path = Find(Wanted, Top());
    }
    // The link, met on the way, is entered first unless the deep folders come before "e".
    EXPECT_EQ(utf::ToUtf8(path), TReferenceWalk("MMDevAPI.dll").Run(top_).string());
}

TEST_F(FindFileRecursiveTest, AFolderNameThatIsNotUtf8GivesAPathThatOpensTheSameFile)
{
    const std::string bytes = "caf\xe9 \xff\xfe";
    const fs::path file = top_ / bytes / "MMDevAPI.dll";
    fs::create_directories(file.parent_path());
    std::ofstream(file).put('x');
    const UnicodeString found = Find(Wanted, Top());
    ASSERT_NE(found, u"");
    const HANDLE opened =
        CreateFileW(AsWide(found), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(opened, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION info{};
    EXPECT_TRUE(GetFileInformationByHandle(opened, &info));
    CloseHandle(opened);
    struct stat real {};
    ASSERT_EQ(stat(file.c_str(), &real), 0);
    EXPECT_EQ((ULONGLONG{info.nFileIndexHigh} << 32) | info.nFileIndexLow, real.st_ino);
}

// A folder mounted below itself: no link marks the way round, only the mount.
TEST_F(FindFileRecursiveTest, AFolderMountedBelowItselfIsNotSearchedAgain)
{
    File("a/b/other.dll");
    Folder("a/b/loop");
    File("a/z/MMDevAPI.dll");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A mount namespace of its own (in a user namespace, so that no privilege is needed) in
        // which a/b/loop shows a again. 2: no namespaces here; 1: wrong or no result.
        const std::string uidMap = "0 " + std::to_string(getuid()) + " 1";
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            _exit(2);
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << uidMap;
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(Path("a").c_str(), Path("a/b/loop").c_str(), nullptr, MS_BIND, nullptr) != 0)
            _exit(2);
        alarm(20);
        _exit(Find(Wanted, Top()) == UnderTop("a/z/MMDevAPI.dll") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the search did not end";
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "this system gives no mount namespace to this user";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A link on the way leads to an automount point not mounted yet (the file system it mounts on
// first use is passed over anyway, so only its being mounted tells): the search passes through
// without mounting it.
TEST_F(FindFileRecursiveTest, PassesThroughAnAutomountPointWithoutMountingIt)
{
    Folder("debug");
    File("a/other.dll");
    fs::create_directory_symlink(Path("debug/tracing"), Path("a/link"));
    File("z/other.dll");
    const auto outcome = mount_test::WithAutomountPoint(Path("debug"), [&](const std::string&) {
        const UnicodeString found = Find(Wanted, Top());
        return found.empty() ? std::string() : "found " + utf::ToUtf8(found);
    });
    if (!outcome.ran)
        GTEST_SKIP() << "no automount point here: it takes root and debugfs";
    EXPECT_EQ(outcome.failure, "");
}

// The folder the search starts in is itself an automount point not mounted yet (a Windows folder
// on a network share, say): it is what the caller asked to search, so it is mounted and searched
// in full, not passed through as empty. (What it mounts here is passed over anyway, so only its
// being mounted tells.)
TEST_F(FindFileRecursiveTest, MountsAnAutomountPointItStartsAt)
{
    Folder("debug");
    const auto outcome = mount_test::WithAutomountPoint(
        Path("debug"),
        [&](const std::string& point) {
            const UnicodeString found = Find(Wanted, utf::ToUtf16(point));
            return found.empty() ? std::string() : "found " + utf::ToUtf8(found);
        },
        mount_test::PointAfterwards::Mounted);
    if (!outcome.ran)
        GTEST_SKIP() << "no automount point here: it takes root and debugfs";
    EXPECT_EQ(outcome.failure, "");
}
#endif

} // namespace

// The search for MMDevAPI.dll, on real folder trees made for each test.
#include "FindFile.h"

#include "SysUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const UnicodeString Wanted = u"MMDevAPI.dll";

UnicodeString Wide(const std::string& utf8) {
    return Utf8ToUnicode(utf8);
}

class FindFileRecursiveTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "findfile-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        top_ = pattern;
    }

    void TearDown() override {
        // Folders locked by a test must be opened again before they can be removed.
        for (const fs::path& locked : locked_)
            fs::permissions(locked, fs::perms::owner_all);
        fs::remove_all(top_);
    }

    fs::path Folder(const std::string& relative) {
        fs::create_directories(top_ / relative);
        return top_ / relative;
    }

    fs::path File(const std::string& relative) {
        fs::create_directories((top_ / relative).parent_path());
        std::ofstream(top_ / relative).put('x');
        return top_ / relative;
    }

    void Lock(const std::string& relative) {
        locked_.push_back(top_ / relative);
        fs::permissions(top_ / relative, fs::perms::none);
    }

    UnicodeString Top() const { return Wide(top_.string()); }
    UnicodeString UnderTop(const std::string& relative) const {
        return Wide((top_ / relative).string());
    }

    UnicodeString Find(const UnicodeString& fileName, const UnicodeString& folder,
                       bool recurse = true) {
        UnicodeString path = u"left over";
        FindFileRecursive(fileName, folder, recurse, path);
        return path;
    }

    // The names of a folder's entries in the order the platform delivers them.
    static std::vector<std::string> ReaddirOrder(const fs::path& folder) {
        std::vector<std::string> names;
        DIR* dir = opendir(folder.c_str());
        while (const dirent* entry = readdir(dir))
            names.emplace_back(entry->d_name);
        closedir(dir);
        return names;
    }

    fs::path top_;
    std::vector<fs::path> locked_;
};

TEST_F(FindFileRecursiveTest, AFoldersContentsComeBeforeItsOwnName) {
    File("MMDevAPI.dll/mmdevapi.dll");
    EXPECT_EQ(Find(Wanted, Top()), UnderTop("MMDevAPI.dll/mmdevapi.dll"));
}

TEST_F(FindFileRecursiveTest, TheFirstMatchInPlatformOrderEndsTheSearch) {
    File("sub/MMDevAPI.dll");
    File("MMDevAPI.dll");
    const auto order = ReaddirOrder(top_);
    const bool subFirst = std::find(order.begin(), order.end(), "sub") <
                          std::find(order.begin(), order.end(), "MMDevAPI.dll");
    EXPECT_EQ(Find(Wanted, Top()), UnderTop(subFirst ? "sub/MMDevAPI.dll" : "MMDevAPI.dll"));
}

TEST_F(FindFileRecursiveTest, ComparesOnlyAsciiLettersWithoutRegardToCase) {
    struct Case {
        const char* entry;
        const char16_t* wanted;
        bool found;
    };
    const Case cases[] = {
        {"mmdevapi.DLL", u"MMDevAPI.dll", true}, {"MMDEVAPI.DLL", u"mmdevapi.dll", true},
        {"MMDevAPI.dl", u"MMDevAPI.dll", false}, {"MMDevAPI.dll.bak", u"MMDevAPI.dll", false},
        {"Äpfel.dll", u"Äpfel.dll", true},       {"äpfel.dll", u"Äpfel.dll", false},
        {"ÄPFEL.DLL", u"Äpfel.dll", true},       {"Straße.dll", u"STRASSE.dll", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const fs::path folder = Folder(std::string("case-") + std::to_string(&c - cases));
        std::ofstream(folder / c.entry).put('x');
        const UnicodeString expected = c.found ? Wide((folder / c.entry).string()) : u"";
        EXPECT_EQ(Find(c.wanted, Wide(folder.string())), expected);
    }
}

TEST_F(FindFileRecursiveTest, AFolderNamedLikeTheFileCountsAsFound) {
    Folder("deep/MMDevAPI.dll/empty");
    EXPECT_EQ(Find(Wanted, Top()), UnderTop("deep/MMDevAPI.dll"));
}

TEST_F(FindFileRecursiveTest, FoldersBeginningWithADotAreNotEntered) {
    File(".hidden/MMDevAPI.dll");
    File("...dots/MMDevAPI.dll");
    EXPECT_EQ(Find(Wanted, Top()), u"");
}

TEST_F(FindFileRecursiveTest, AFileBeginningWithADotIsCompared) {
    File("sub/.MMDevAPI.dll");
    EXPECT_EQ(Find(u".mmdevapi.dll", Top()), UnderTop("sub/.MMDevAPI.dll"));
}

TEST_F(FindFileRecursiveTest, GetsOneSeparatorAfterTheFolder) {
    File("sub/MMDevAPI.dll");
    for (const UnicodeString& folder : {Top(), Top() + PathDelim}) {
        SCOPED_TRACE(UnicodeToUtf8(folder));
        EXPECT_EQ(Find(Wanted, folder), Top() + PathDelim + u"sub" + PathDelim + Wanted);
    }
}

TEST_F(FindFileRecursiveTest, DoesNotDescendWithoutRecurse) {
    File("sub/MMDevAPI.dll");
    EXPECT_EQ(Find(Wanted, Top(), false), u"");
    File("MMDevAPI.dll");
    EXPECT_EQ(Find(Wanted, Top(), false), UnderTop("MMDevAPI.dll"));
}

TEST_F(FindFileRecursiveTest, NoMatchGivesTheEmptyPath) {
    File("a/b/other.dll");
    File("c/readme.txt");
    EXPECT_EQ(Find(Wanted, Top()), u"");
}

TEST_F(FindFileRecursiveTest, AMissingFolderCountsAsEmpty) {
    EXPECT_EQ(Find(Wanted, UnderTop("missing")), u"");
}

TEST_F(FindFileRecursiveTest, AnUnreadableFolderCountsAsEmpty) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    File("locked/MMDevAPI.dll");
    File("open/MMDevAPI.dll");
    Lock("locked");
    EXPECT_EQ(Find(Wanted, Top()), UnderTop("open/MMDevAPI.dll"));
}

TEST_F(FindFileRecursiveTest, ALinkBackUpTheTreeDoesNotLoop) {
    Folder("a/b");
    fs::create_directory_symlink(top_, top_ / "a/b/up");
    fs::create_directory_symlink("..", top_ / "a/parent");
    EXPECT_EQ(Find(Wanted, Top()), u"");
    File("z/MMDevAPI.dll");
    // Both links lead to the top folder, which is never entered again.
    EXPECT_EQ(Find(Wanted, Top()), UnderTop("z/MMDevAPI.dll"));
}

TEST_F(FindFileRecursiveTest, ProcessesMessagesAfterEveryEntry) {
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

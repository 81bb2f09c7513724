// FindFirstFileW / FindNextFileW / FindClose on a real folder tree.
#include "MountNamespace.h"
#include "temp_tree.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using win32_test::Wide;

namespace {

struct Found {
    DWORD attributes = 0;
    ULONGLONG size = 0;
};

// Closes the search whichever way the test ends.
class Search {
public:
    // FindFirstFileW writes into first_ while handle_ is being initialised. That works because
    // first_ is declared first and is already set up by then; with the members swapped, its own
    // initialiser would wipe the entry afterwards.
    Search(const std::u16string& pattern) : handle_(FindFirstFileW(pattern.c_str(), &first_)) {}
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;
    ~Search()
    {
        if (IsOpen())
            FindClose(handle_);
    }
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Handle() const { return handle_; }
    const WIN32_FIND_DATAW& First() const { return first_; }

    // Every entry from the first on, by name; false if an entry came twice.
    bool CollectAll(std::map<std::u16string, Found>& entries)
    {
        // Works on a copy, so First() keeps its entry. The search itself moves on, so a second
        // call would see the first entry and nothing after it. The search must be open.
        WIN32_FIND_DATAW data = first_;
        do {
            // The high half is widened before the shift; shifting a 32-bit value by 32 would be
            // undefined.
            const ULONGLONG size = (ULONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
            // emplace does not replace an existing name and says so, which is how a repeated entry
            // is noticed.
            if (!entries.emplace(data.cFileName, Found{data.dwFileAttributes, size}).second)
                return false;
        } while (FindNextFileW(handle_, &data));
        // The loop stops at whatever failure comes, and this error alone means that the listing
        // was complete.
        return GetLastError() == ERROR_NO_MORE_FILES;
    }

private:
    // Must stay above handle_, whose initialiser fills it.
    WIN32_FIND_DATAW first_{};
    HANDLE handle_;
};

class FindFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(tree_.Root().empty());
        tree_.Folder("sub");
        tree_.File("sub/inner.dll", "x");
        tree_.File("file.txt", "12345");
        tree_.File(".hidden");
        tree_.File("readonly.txt");
        // Without a write permission for anyone the file counts as read-only.
        ASSERT_EQ(chmod((tree_ / "readonly.txt").c_str(), 0444), 0);
        tree_.File(u8"Grüße.txt");
        tree_.Link("link_to_sub", "sub");
        // The target does not exist, so the link leads to no folder and is listed without the
        // directory flag.
        tree_.Link("dangling", "nowhere");
    }

    std::u16string Pattern(const std::string& relative) const { return Wide(tree_ / relative); }

    win32_test::TempTree tree_;
};

constexpr DWORD folder = FILE_ATTRIBUTE_DIRECTORY;
constexpr DWORD link = FILE_ATTRIBUTE_REPARSE_POINT;

TEST_F(FindFiles, DeliversEveryEntryWithItsAttributes)
{
    const std::map<std::u16string, Found> expected = {
        {u".", {folder, 0}},
        {u"..", {folder, 0}},
        {u"sub", {folder, 0}},
        {u"link_to_sub", {folder | link, 0}},
        {u"dangling", {link, 0}},
        {u"file.txt", {FILE_ATTRIBUTE_NORMAL, 5}},
        {u".hidden", {FILE_ATTRIBUTE_HIDDEN, 0}},
        {u"readonly.txt", {FILE_ATTRIBUTE_READONLY, 0}},
        {u"Grüße.txt", {FILE_ATTRIBUTE_NORMAL, 0}},
    };
    // As on Windows, "*.*" also matches names without a dot, such as "sub", so both patterns must
    // give the same list.
    for (const char* every : {"*", "*.*"}) {
        Search search(Pattern(every));
        ASSERT_TRUE(search.IsOpen()) << every << ": error " << GetLastError();
        std::map<std::u16string, Found> entries;
        EXPECT_TRUE(search.CollectAll(entries)) << every;
        // With equal sizes, finding each expected name below proves that there is no extra entry
        // either.
        ASSERT_EQ(entries.size(), expected.size()) << every;
        for (const auto& [name, want] : expected) {
            const auto got = entries.find(name);
            ASSERT_NE(got, entries.end()) << every << ": missing an entry";
            EXPECT_EQ(got->second.attributes, want.attributes) << every;
            // Sizes are compared for plain files only; those of folders and links are left open.
            if ((want.attributes & folder) == 0 && (want.attributes & link) == 0) {
                EXPECT_EQ(got->second.size, want.size) << every;
            }
        }
    }
}

// A folder whose listing takes many reads of the kernel's records, more than the first buffer
// holds several times over: every entry comes, once.
TEST_F(FindFiles, AFolderOfThousandsOfEntriesListsEachOnce)
{
    constexpr int count = 3000;
    tree_.Folder("crowded");
    for (int i = 0; i < count; ++i)
        tree_.File("crowded/entry-with-a-name-of-some-length-" + std::to_string(i) + ".dat");
    Search search(Pattern("crowded/*"));
    ASSERT_TRUE(search.IsOpen()) << GetLastError();
    std::map<std::u16string, Found> entries;
    EXPECT_TRUE(search.CollectAll(entries));
    // The two more are the entries "." and "..".
    EXPECT_EQ(entries.size(), std::size_t{count} + 2);
    EXPECT_TRUE(entries.contains(u"entry-with-a-name-of-some-length-0.dat"));
    EXPECT_TRUE(entries.contains(u"entry-with-a-name-of-some-length-2999.dat"));
}

TEST_F(FindFiles, APlainNameFindsThatEntryOnly)
{
    // The last two rows reach the same file directly and through a link, so a link on the way is
    // followed. The name found never includes the folder part.
    const struct {
        const char* pattern;
        std::u16string name;
        DWORD attributes;
    } cases[] = {
        {"file.txt", u"file.txt", FILE_ATTRIBUTE_NORMAL},
        {"sub", u"sub", folder},
        {"sub/inner.dll", u"inner.dll", FILE_ATTRIBUTE_NORMAL},
        {"link_to_sub/inner.dll", u"inner.dll", FILE_ATTRIBUTE_NORMAL},
    };
    for (const auto& c : cases) {
        Search search(Pattern(c.pattern));
        ASSERT_TRUE(search.IsOpen()) << c.pattern;
        EXPECT_EQ(search.First().cFileName, c.name) << c.pattern;
        EXPECT_EQ(search.First().dwFileAttributes, c.attributes) << c.pattern;
        // A pattern without wildcards has a single match, so the first step onwards must already
        // report the end.
        WIN32_FIND_DATAW next{};
        EXPECT_EQ(FindNextFileW(search.Handle(), &next), FALSE) << c.pattern;
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES) << c.pattern;
    }
}

TEST_F(FindFiles, ReportsWhyASearchCannotStart)
{
    // What stands before the last slash has to be a folder: a missing one, a file and a dangling
    // link all give "path not found". If the folder exists but nothing matches, it is "file not
    // found", also for "sub/", where the name part is empty.
    const struct {
        const char* pattern;
        DWORD error;
    } cases[] = {
        {"missing/*.*", ERROR_PATH_NOT_FOUND}, {"file.txt/*.*", ERROR_PATH_NOT_FOUND},
        {"dangling/*", ERROR_PATH_NOT_FOUND},  {"MMDevAPI.dll", ERROR_FILE_NOT_FOUND},
        {"sub/", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        WIN32_FIND_DATAW data{};
        // Cleared so that the error must come from this case and not from the one before.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(FindFirstFileW(Pattern(c.pattern).c_str(), &data), INVALID_HANDLE_VALUE)
            << c.pattern;
        EXPECT_EQ(GetLastError(), c.error) << c.pattern;
    }
}

TEST_F(FindFiles, AnUnreadableFolderIsAccessDenied)
{
    // The superuser may read a folder whatever its mode, so the refusal could not be provoked.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not hold for the superuser";
    ASSERT_EQ(chmod((tree_ / "sub").c_str(), 0), 0);
    WIN32_FIND_DATAW data{};
    EXPECT_EQ(FindFirstFileW(Pattern("sub/*.*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FindFiles, ReportsLargeSizesAndTheLastWriteTime)
{
    const auto big = tree_ / "big.bin";
    tree_.File("big.bin");
    // 5 GiB is 4 GiB plus 1 GiB, so the high half of the size is 1 and the low half is 2^30 + 7.
    std::filesystem::resize_file(big, (ULONGLONG{5} << 30) + 7); // sparse: takes no space
    // 2001-02-03 04:05:06.789 UTC, in 100 ns units since 1601.
    const timespec times[2] = {{981173106, 789000000}, {981173106, 789000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, big.c_str(), times, 0), 0);
    // 11644473600 is the number of seconds from 1601 to 1970. A second has 10,000,000 units of 100
    // ns, and 789 ms make 7,890,000 of them.
    const ULONGLONG expectedTime = (981173106ULL + 11644473600ULL) * 10000000ULL + 7890000ULL;

    Search search(Pattern("big.bin"));
    ASSERT_TRUE(search.IsOpen());
    const auto& data = search.First();
    EXPECT_EQ(data.nFileSizeHigh, 1u);
    EXPECT_EQ(data.nFileSizeLow, (1u << 30) + 7);
    EXPECT_EQ((ULONGLONG{data.ftLastWriteTime.dwHighDateTime} << 32) |
                  data.ftLastWriteTime.dwLowDateTime,
              expectedTime);
}

TEST_F(FindFiles, ASearchHandleIsClosedOnceAndOnlyByFindClose)
{
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(Pattern("*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    // The two kinds of handle are not interchangeable: CloseHandle must refuse this one and leave
    // the search usable.
    EXPECT_EQ(CloseHandle(find), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(FindNextFileW(find, &data), TRUE) << "CloseHandle must not have closed the search";
    EXPECT_EQ(FindClose(find), TRUE);
    // The handle is no longer known after the first close, so closing it again and stepping on
    // both fail in the same way.
    EXPECT_EQ(FindClose(find), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(FindNextFileW(find, &data), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(FindClose(INVALID_HANDLE_VALUE), FALSE);
}

TEST_F(FindFiles, AnEmptyFolderPartIsTheRoot)
{
    std::set<std::u16string> expected = {u".", u".."};
    // The iterator of the standard library leaves out "." and "..", which is why they are put in
    // by hand.
    for (const auto& entry : std::filesystem::directory_iterator("/"))
        expected.insert(Wide(entry.path().filename()));

    // Nothing stands before the slash, and that must mean "/" and not the current folder.
    Search search(u"/*");
    ASSERT_TRUE(search.IsOpen());
    std::map<std::u16string, Found> entries;
    EXPECT_TRUE(search.CollectAll(entries));
    // Put into a set because the two listings need not come in the same order.
    std::set<std::u16string> names;
    for (const auto& [name, found] : entries)
        names.insert(name);
    EXPECT_EQ(names, expected);
}

TEST_F(FindFiles, APatternWithoutFolderSearchesTheCurrentFolder)
{
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(tree_.Root());
    Search search(u"file.txt");
    // The current folder belongs to the whole process, so it is put back before the first
    // assertion that could leave the test. The search must therefore have looked up the folder
    // when it was opened.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(search.IsOpen());
    EXPECT_EQ(std::u16string(search.First().cFileName), u"file.txt");
}

// The entries of a search from its first on, in the order they came.
std::vector<WIN32_FIND_DATAW> Entries(HANDLE find, const WIN32_FIND_DATAW& first)
{
    // FindNextFileW gives only what follows, so the entry from opening the search has to be put in
    // front. The handle stays open; closing it is up to the caller.
    std::vector<WIN32_FIND_DATAW> entries{first};
    WIN32_FIND_DATAW next{};
    while (FindNextFileW(find, &next))
        entries.push_back(next);
    return entries;
}

TEST_F(FindFiles, TheDotEntriesComeFirst)
{
    // The order has to hold at both levels of detail, so the same listing is read twice.
    for (const FINDEX_INFO_LEVELS level : {FindExInfoStandard, FindExInfoBasic}) {
        WIN32_FIND_DATAW first{};
        const HANDLE find = FindFirstFileExW(Pattern("*").c_str(), level, &first,
                                             FindExSearchNameMatch, nullptr, 0);
        ASSERT_NE(find, INVALID_HANDLE_VALUE);
        const auto entries = Entries(find, first);
        // Closed before the assertions, which could otherwise leave the test with the search still
        // open.
        FindClose(find);
        ASSERT_GE(entries.size(), 2u);
        EXPECT_EQ(std::u16string(entries[0].cFileName), u".");
        EXPECT_EQ(std::u16string(entries[1].cFileName), u"..");
    }
}

// What the listing tells without a stat per entry: folders and links (followed only to learn
// whether they lead to a folder), hidden names; no times, sizes or read-only bit.
TEST_F(FindFiles, TheBasicLevelGivesTheListingsFacts)
{
    // Differs from the full listing in readonly.txt, which is a normal file here because its
    // permissions are not looked at.
    const std::map<std::u16string, DWORD> expected = {
        {u".", folder},
        {u"..", folder},
        {u"sub", folder},
        {u"link_to_sub", folder | link},
        {u"dangling", link},
        {u"file.txt", FILE_ATTRIBUTE_NORMAL},
        {u".hidden", FILE_ATTRIBUTE_HIDDEN},
        {u"readonly.txt", FILE_ATTRIBUTE_NORMAL},
        {u"Grüße.txt", FILE_ATTRIBUTE_NORMAL},
    };
    WIN32_FIND_DATAW first{};
    const HANDLE find = FindFirstFileExW(Pattern("*.*").c_str(), FindExInfoBasic, &first,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    const auto entries = Entries(find, first);
    FindClose(find);
    std::map<std::u16string, DWORD> got;
    for (const WIN32_FIND_DATAW& entry : entries) {
        got[entry.cFileName] = entry.dwFileAttributes;
        // The tree has a file of five bytes, so a size of 0 throughout shows that sizes are not
        // filled in at this level.
        EXPECT_EQ(entry.nFileSizeLow, 0u);
        EXPECT_EQ(entry.ftLastWriteTime.dwLowDateTime | entry.ftLastWriteTime.dwHighDateTime, 0u);
        // For a reparse point this field carries the tag that says which kind it is, here a
        // symbolic link; for other entries it is 0.
        EXPECT_EQ(entry.dwReserved0, (entry.dwFileAttributes & link) ? IO_REPARSE_TAG_SYMLINK : 0u);
    }
    EXPECT_EQ(got, expected);
}

TEST_F(FindFiles, AnOpenSearchHoldsNoDescriptor)
{
    auto openDescriptors = [] {
        // The iterator's own descriptor is counted too, but equally in both measurements, so it
        // cancels out.
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator{});
    };
    // What a search opens for the whole process (the mount table, on kernels before 6.8) is not
    // that search's own.
    {
        // Opened and closed before the first measurement, so that anything it leaves open is
        // already in the count.
        const Search first(Pattern("*"));
    }
    const auto before = openDescriptors();
    std::vector<std::unique_ptr<Search>> searches;
    for (int i = 0; i < 50; ++i) {
        searches.push_back(std::make_unique<Search>(Pattern("*")));
        ASSERT_TRUE(searches.back()->IsOpen());
    }
    // Fifty searches are open at this point, so one descriptor for each would show as 50 more.
    EXPECT_EQ(openDescriptors(), before);
    // The entries were read when the searches began: removing them now changes nothing.
    tree_.File("late.txt");
    std::map<std::u16string, Found> entries;
    EXPECT_TRUE(searches.front()->CollectAll(entries));
    // The file was made after the search began, so the search must not know it, while file.txt was
    // there from the start.
    EXPECT_EQ(entries.count(u"late.txt"), 0u);
    EXPECT_EQ(entries.count(u"file.txt"), 1u);
}

// What is wrong with the dot entry of `path`, the root of a mounted file system, or nothing.
std::string DotEntryOfAMountRoot(const std::string& path)
{
    // Reports by a text instead of an expectation, so the same check can run inside the callback
    // of the mount namespace and be judged outside it.
    WIN32_FIND_DATAW first{};
    const std::u16string pattern = Wide(path + "/*");
    const HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &first,
                                         FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return path + ": no search";
    // All that is needed is already in first, so the search is closed before the checks and no
    // return below has to do it.
    FindClose(find);
    if (std::u16string(first.cFileName) != u".")
        return path + ": the first entry is not the dot entry";
    // Compared for equality, so another flag beside these two is a failure as well. The tag tells
    // a mount point from a symbolic link, which has the same attributes when it leads to a folder.
    if (first.dwFileAttributes != (folder | link) ||
        first.dwReserved0 != IO_REPARSE_TAG_MOUNT_POINT)
        return path + ": the dot entry is not marked as a mount point";
    return {};
}

TEST_F(FindFiles, TheRootOfAMountedFileSystemMarksItsDotEntry)
{
    // On Linux this is a file system of its own, so its dot entry must carry the mark.
    EXPECT_EQ(DotEntryOfAMountRoot("/proc"), "");
    // The counterpart: a folder inside the tree is not the root of a mount, and its dot entry has
    // the directory flag alone.
    Search plain(Pattern("sub/*"));
    ASSERT_TRUE(plain.IsOpen());
    EXPECT_EQ(plain.First().dwFileAttributes, folder);

    // "/" as the root of a mount, whatever this machine's is (in a chroot, a plain folder): the
    // tree bound onto itself and made the root, in a mount namespace of the test's own.
    const std::string tree = tree_.Root().string();
    const auto outcome = mount_test::InOwnMountNamespace([&]() -> std::optional<std::string> {
        // The order matters. The bind makes the folder the root of a mount, and changing into it
        // afterwards enters that mount and not the folder beneath it; chroot then makes it "/". If
        // a step is refused, nullopt says that there was nothing to check, which is different from
        // a check that failed.
        if (mount(tree.c_str(), tree.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            chdir(tree.c_str()) != 0 || chroot(".") != 0)
            return std::nullopt;
        // "/" now names the tree, so the result does not depend on the real root of the machine.
        return DotEntryOfAMountRoot("/");
    });
    // Being unable to set this up says nothing about the search, so the test is skipped and does
    // not fail.
    if (!outcome.ran)
        GTEST_SKIP() << "no mount namespace for this user, to make / the root of a mount";
    EXPECT_EQ(outcome.failure, "");
}

} // namespace

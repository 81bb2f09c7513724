// A search of a folder on one of the kernel's virtual file systems finds it empty; the folders of
// other file systems list what they hold. The mount table, read as text, says which are which. An
// automount point not mounted yet lists as empty too, and stays so.
#include "file_descriptor.h"
#include "kernel_file_systems.h"
#include "MountNamespace.h"
#include "temp_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using win32_test::Wide;

namespace {

const std::set<std::string> kVirtualTypes = {
    "proc",    "sysfs",      "devtmpfs", "devpts", "cgroup", "cgroup2",  "debugfs",
    "tracefs", "securityfs", "pstore",   "bpf",    "mqueue", "configfs", "fusectl"};

struct Mount {
    std::string point;
    std::string type;
};

// Every mount of this process, from /proc/self/mountinfo: "<id> <parent> <dev> <root> <point>
// ... - <type> ...". Mount points with blanks in them are written with octal escapes and left out.
std::vector<Mount> Mounts()
{
    std::vector<Mount> mounts;
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        const auto separator = line.find(" - ");
        if (separator == std::string::npos || point.find('\\') != std::string::npos)
            continue;
        std::istringstream rest(line.substr(separator + 3));
        Mount mount{point, {}};
        rest >> mount.type;
        mounts.push_back(mount);
    }
    return mounts;
}

// The names a search of `folder` lists, asked with the FindFirstFileExW flags `flags`.
std::vector<std::u16string> Listed(const std::string& folder, DWORD flags = 0)
{
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW data{};
    const HANDLE search = FindFirstFileExW(Wide(folder + "/*").c_str(), FindExInfoStandard, &data,
                                           FindExSearchNameMatch, nullptr, flags);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        names.emplace_back(data.cFileName);
    while (FindNextFileW(search, &data));
    FindClose(search);
    return names;
}

TEST(KernelFileSystems, ListAsEmptyFolders)
{
    int seen = 0;
    for (const Mount& mount : Mounts()) {
        if (!kVirtualTypes.contains(mount.type) || access(mount.point.c_str(), R_OK | X_OK) != 0)
            continue;
        ++seen;
        EXPECT_EQ(Listed(mount.point), (std::vector<std::u16string>{u".", u".."}))
            << mount.point << " (" << mount.type << ")";
    }
    EXPECT_GT(seen, 0) << "no virtual file system is mounted here";
    // Below a mount point too: the file system, not the path, decides.
    EXPECT_EQ(Listed("/proc/self"), (std::vector<std::u16string>{u".", u".."}));
}

// devtmpfs tells statfs it is tmpfs; a real tmpfs, as /dev/shm or /run often are, is searched.
TEST(KernelFileSystems, OtherFileSystemsListWhatTheyHold)
{
    std::vector<std::string> folders = {std::filesystem::temp_directory_path().string()};
    for (const Mount& mount : Mounts())
        if (mount.type == "tmpfs" && access(mount.point.c_str(), W_OK) == 0)
            folders.push_back(mount.point);
    for (const std::string& folder : folders) {
        std::string made = folder + "/kernel-fs-test-XXXXXX";
        ASSERT_NE(mkdtemp(made.data()), nullptr) << folder;
        std::ofstream(made + "/held").put('x');
        EXPECT_EQ(Listed(made), (std::vector<std::u16string>{u".", u"..", u"held"})) << folder;
        std::filesystem::remove_all(made);
    }
}

// The kernel is asked once per mount: the answer is kept by the mount's unique id, which the
// kernel never gives to another mount, and stands for any folder that comes with that id.
TEST(KernelFileSystems, TheAnswerForAMountIsKeptByItsUniqueId)
{
    using standin::internal::FileDescriptor;
    using standin::internal::IsKernelFileSystem;
    const FileDescriptor proc(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const FileDescriptor plain(open(std::filesystem::temp_directory_path().c_str(),
                                    O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(proc.IsOpen() && plain.IsOpen());
    constexpr std::uint64_t kIdOfNoMount = ~std::uint64_t{0} - 1;
    ASSERT_TRUE(IsKernelFileSystem(proc.Get(), kIdOfNoMount));
    EXPECT_TRUE(IsKernelFileSystem(plain.Get(), kIdOfNoMount)) << "asked the kernel again";
    EXPECT_FALSE(IsKernelFileSystem(plain.Get(), std::nullopt));
}

// The search identifies a folder (CreateFileW without access) and lists it as it stands on the
// disk; neither mounts an automount point, which lists as it stands, empty.
TEST(KernelFileSystems, AnAutomountPointNotMountedYetListsAsEmptyAndStaysSo)
{
    const win32_test::TempTree tree;
    tree.Folder("debug");
    const auto outcome =
        mount_test::WithAutomountPoint((tree / "debug").string(), [](const std::string& point) {
            for (const std::string& path : {point, point + "/"}) {
                const HANDLE file = CreateFileW(
                    Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
                if (file == INVALID_HANDLE_VALUE)
                    return path + " not opened";
                CloseHandle(file);
            }
            if (Listed(point, FIND_FIRST_EX_ON_DISK_ENTRIES_ONLY) !=
                std::vector<std::u16string>{u".", u".."})
                return point + " not listed as empty";
            return std::string();
        });
    if (!outcome.ran)
        GTEST_SKIP() << "no automount point here: it takes root and debugfs";
    EXPECT_EQ(outcome.failure, "");
}

// Asked for its contents, as a search asks for those of the folder it starts in, an automount
// point is mounted, and its "." entry tells that it is now the root of a mount. (What it mounts
// here, tracefs, lists as empty all the same.)
TEST(KernelFileSystems, AnAutomountPointIsMountedWhenItsContentsAreAskedFor)
{
    const win32_test::TempTree tree;
    tree.Folder("debug");
    const auto outcome = mount_test::WithAutomountPoint(
        (tree / "debug").string(),
        [](const std::string& point) {
            WIN32_FIND_DATAW dot{};
            const HANDLE search = FindFirstFileW(Wide(point + "/*").c_str(), &dot);
            if (search == INVALID_HANDLE_VALUE)
                return point + " not listed";
            FindClose(search);
            if (std::u16string(dot.cFileName) != u"." ||
                (dot.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
                dot.dwReserved0 != IO_REPARSE_TAG_MOUNT_POINT)
                return point + "/. not told as the root of a mount";
            return std::string();
        },
        mount_test::PointAfterwards::Mounted);
    if (!outcome.ran)
        GTEST_SKIP() << "no automount point here: it takes root and debugfs";
    EXPECT_EQ(outcome.failure, "");
}

// The mount table, as a test counts its readings.
class CountedMountTable final : public standin::internal::MountTableSource {
public:
    struct Readings {
        int count = 0;
        bool changed = false; // a mount came or went, as the test says
    };
    explicit CountedMountTable(Readings& readings) : readings_(readings) {}

    std::string Read() override
    {
        ++readings_.count;
        readings_.changed = false;
        return table_->Read();
    }
    bool Changed() override { return readings_.count == 0 || readings_.changed; }

private:
    Readings& readings_;
    const std::unique_ptr<MountTableSource> table_ = standin::internal::ProcessMountTable();
};

// Kernels before 6.8 tell devtmpfs from the tmpfs it reports itself as by the mount table alone
// (the lookup below stands in for one). However many folders of tmpfs a search meets, the table
// is read once, and again only once a mount has come or gone.
TEST(KernelFileSystems, TheMountTableIsReadOnceUntilAMountComesOrGoes)
{
    // Folders made in a tmpfs, removed whichever way the test ends.
    struct Made : std::vector<std::string> {
        ~Made()
        {
            for (const std::string& folder : *this)
                rmdir(folder.c_str());
        }
    } made;
    std::vector<std::pair<std::string, bool>> folders; // and whether it is devtmpfs
    for (const Mount& mount : Mounts()) {
        if ((mount.type != "tmpfs" && mount.type != "devtmpfs") ||
            access(mount.point.c_str(), R_OK | X_OK) != 0)
            continue;
        folders.emplace_back(mount.point, mount.type == "devtmpfs");
        if (mount.type == "tmpfs" && made.size() < 10 && access(mount.point.c_str(), W_OK) == 0)
            for (int i = 0; i < 5; ++i) {
                std::string folder = mount.point + "/kernel-fs-test-XXXXXX";
                if (mkdtemp(folder.data())) {
                    made.push_back(folder);
                    folders.emplace_back(folder, false);
                }
            }
    }
    if (folders.empty())
        GTEST_SKIP() << "no tmpfs or devtmpfs is mounted here";
    CountedMountTable::Readings readings;
    standin::internal::MountTypes mounts(std::make_unique<CountedMountTable>(readings),
                                         standin::internal::MountTypes::Lookup::TableOnly);
    const auto askAll = [&] {
        for (const auto& [folder, devtmpfs] : folders) {
            const standin::internal::FileDescriptor open(
                ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            ASSERT_TRUE(open.IsOpen()) << folder;
            EXPECT_EQ(standin::internal::IsKernelFileSystem(open.Get(), mounts), devtmpfs)
                << folder;
        }
    };
    askAll();
    askAll();
    EXPECT_EQ(readings.count, 1);
    readings.changed = true;
    askAll();
    EXPECT_EQ(readings.count, 2);
}

// The process's own table says when a mount came or went since it was read.
TEST(KernelFileSystems, TheMountTableTellsWhenAMountCameOrWent)
{
    const win32_test::TempTree tree;
    tree.Folder("mounted");
    const std::string folder = (tree / "mounted").string();
    const auto outcome = mount_test::InOwnMountNamespace([&]() -> std::optional<std::string> {
        const auto table = standin::internal::ProcessMountTable();
        if (!table->Changed())
            return "unread, yet unchanged";
        if (table->Read().empty() || table->Changed())
            return "changed as soon as read";
        if (mount("tmpfs", folder.c_str(), "tmpfs", 0, nullptr) != 0)
            return std::nullopt;
        if (!table->Changed() || !table->Changed())
            return "a mount came, and the table did not say so until read";
        if (table->Read().find(" " + folder + " ") == std::string::npos || table->Changed())
            return "the new mount not read";
        if (umount(folder.c_str()) != 0 || !table->Changed())
            return "a mount went, and the table did not say so";
        return std::string();
    });
    if (!outcome.ran)
        GTEST_SKIP() << "no mount namespace for this user";
    EXPECT_EQ(outcome.failure, "");
}

} // namespace

// A search of a folder on one of the kernel's virtual file systems finds it empty; the folders of
// other file systems list what they hold. The mount table, read as text, says which are which.
#include "temp_tree.h"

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

std::vector<std::u16string> Listed(const std::string& folder)
{
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW data{};
    const HANDLE search = FindFirstFileW(Wide(folder + "/*").c_str(), &data);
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

} // namespace

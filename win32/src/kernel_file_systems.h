// The kernel's virtual file systems, which a search of the file system passes over.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace standin::internal {

// Whether the open folder lies on one of the kernel's virtual file systems: procfs, sysfs,
// devtmpfs, devpts, cgroup, debugfs, tracefs, securityfs, pstore, bpf, mqueue, configfs or
// fusectl. They hold no files, only views of the kernel's state, and their links lead into other
// processes' views of the file system (/proc/<pid>/root, /proc/self/cwd). Told by the file
// system's type, whatever path led there.
bool IsKernelFileSystem(int folder);

// The mount table as the kernel shows it to this process.
class MountTableSource {
public:
    virtual ~MountTableSource() = default;
    // The whole table, as /proc/self/mountinfo reads; empty when it cannot be read.
    virtual std::string Read() = 0;
    // Whether a mount may have come or gone since the last Read; true before the first.
    virtual bool Changed() = 0;
};

// /proc/self/mountinfo, which the kernel marks whenever a mount of this process's namespace comes
// or goes.
std::unique_ptr<MountTableSource> ProcessMountTable();

// The type of the file system mounted where a folder lies, which tells devtmpfs from the tmpfs
// whose number it reports. Linux 6.8 and later say it of each mount (statmount); before, the
// mount table does, read once and again only after a mount came or went, however many folders
// ask.
class MountTypes {
public:
    enum class Lookup { StatmountFirst, TableOnly };
    MountTypes(std::unique_ptr<MountTableSource> table, Lookup lookup);
    MountTypes(const MountTypes&) = delete;
    MountTypes& operator=(const MountTypes&) = delete;

    std::optional<std::string> TypeAt(int folder);

private:
    std::optional<std::string> TypeFromTable(std::uint64_t mountId);

    const std::unique_ptr<MountTableSource> table_;
    const Lookup lookup_;
    std::mutex mutex_;
    std::unordered_map<std::uint64_t, std::string> types_; // by mount id, from the last reading
};

// IsKernelFileSystem, with the mount types told by `mounts`.
bool IsKernelFileSystem(int folder, MountTypes& mounts);

} // namespace standin::internal

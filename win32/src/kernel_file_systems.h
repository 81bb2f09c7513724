// The kernel's virtual file systems, which a search of the file system passes over.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unordered_map>

namespace standin::internal {

// Whether the open folder lies on one of the kernel's virtual file systems: procfs, sysfs,
// devtmpfs, devpts, cgroup, debugfs, tracefs, securityfs, pstore, bpf, mqueue, configfs or
// fusectl. They hold no files, only views of the kernel's state, and their links lead into other
// processes' views of the file system (/proc/<pid>/root, /proc/self/cwd). Told by the file
// system's type, whatever path led there.
bool IsKernelFileSystem(int folder);

// What statx asks for to learn the unique id of the mount a path leads to (Linux 6.8 on), which
// the kernel never gives to another mount. Headers older than 6.8 (Debian 12's are 6.1) lack it;
// this is 6.8's own value, and goes once every supported header has it.
#ifdef STATX_MNT_ID_UNIQUE
inline constexpr unsigned kStatxUniqueMountId = STATX_MNT_ID_UNIQUE;
#else
inline constexpr unsigned kStatxUniqueMountId = 0x4000;
#endif

// IsKernelFileSystem for a folder that lies on the mount with the unique id `uniqueMountId`, when
// the kernel told it. Every folder of a mount gets the same answer and the id never names
// another mount, so the kernel is asked once per mount rather than once per folder.
bool IsKernelFileSystem(int folder, std::optional<std::uint64_t> uniqueMountId);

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

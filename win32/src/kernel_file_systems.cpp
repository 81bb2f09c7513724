#include "kernel_file_systems.h"

#include <linux/magic.h>
#include <linux/mount.h>

#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

// The kernel publishes no header with these three: they are private to mqueue, configfs and
// fusectl, while statfs reports them all the same.
constexpr std::uint64_t kMqueueMagic = 0x19800202;
constexpr std::uint64_t kConfigFsMagic = 0x62656570;
constexpr std::uint64_t kFuseCtlMagic = 0x65735543;

constexpr std::uint64_t kVirtualTypes[] = {
    PROC_SUPER_MAGIC, SYSFS_MAGIC,    DEVPTS_SUPER_MAGIC, CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC,
    DEBUGFS_MAGIC,    TRACEFS_MAGIC,  SECURITYFS_MAGIC,   PSTOREFS_MAGIC,     BPF_FS_MAGIC,
    kMqueueMagic,     kConfigFsMagic, kFuseCtlMagic};

// Linux 6.8 gave statx a mount id that is never reused, and statmount, which tells that mount's
// type. Headers older than 6.8 (Debian 12's are 6.1) lack both; the fallbacks below are 6.8's
// own definitions, and go once every supported header has them.
#ifdef STATX_MNT_ID_UNIQUE
constexpr unsigned kStatxUniqueMountId = STATX_MNT_ID_UNIQUE;
#else
constexpr unsigned kStatxUniqueMountId = 0x4000;
#endif

#ifdef __NR_statmount
constexpr long kStatmountCall = __NR_statmount;
#else
constexpr long kStatmountCall = 457;
#endif

#ifdef STATMOUNT_FS_TYPE
constexpr std::uint64_t kStatmountFileSystemType = STATMOUNT_FS_TYPE;
using MountRequest = struct mnt_id_req;
using MountReply = struct statmount;

const char* StringsOf(const MountReply& reply)
{
    return reply.str;
}
#else
constexpr std::uint64_t kStatmountFileSystemType = 0x20;

struct MountRequest {
    std::uint32_t size;
    std::uint32_t spare;
    std::uint64_t mnt_id;
    std::uint64_t param;
};

// The fixed part of the reply; its strings follow it.
struct MountReply {
    std::uint32_t size;
    std::uint32_t spare1;
    std::uint64_t mask;
    std::uint32_t sb_dev_major;
    std::uint32_t sb_dev_minor;
    std::uint64_t sb_magic;
    std::uint32_t sb_flags;
    std::uint32_t fs_type; // offset into the strings
    std::uint64_t rest[59];
};
static_assert(sizeof(MountReply) == 512);

const char* StringsOf(const MountReply& reply)
{
    return reinterpret_cast<const char*>(&reply + 1);
}
#endif

std::optional<std::string> TypeByStatmount(std::uint64_t uniqueMountId)
{
    MountRequest request{};
    request.size = sizeof request;
    request.mnt_id = uniqueMountId;
    request.param = kStatmountFileSystemType;
    // Aligned for the reply's fixed part, with room for the one string asked for.
    std::vector<std::uint64_t> buffer((sizeof(MountReply) + 4096) / sizeof(std::uint64_t), 0);
    if (syscall(kStatmountCall, &request, buffer.data(), buffer.size() * sizeof buffer[0], 0) != 0)
        return std::nullopt;
    const auto& reply = *reinterpret_cast<const MountReply*>(buffer.data());
    if ((reply.mask & kStatmountFileSystemType) == 0)
        return std::nullopt;
    return std::string(StringsOf(reply) + reply.fs_type);
}

// Kernels before statmount: the mount table, whose lines read "<id> <parent> ... - <type> ...".
std::optional<std::string> TypeFromMountTable(std::uint64_t mountId)
{
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::uint64_t id = 0;
        if (!(fields >> id) || id != mountId)
            continue;
        const auto separator = line.find(" - ");
        if (separator == std::string::npos)
            return std::nullopt;
        std::istringstream rest(line.substr(separator + 3));
        std::string type;
        if (rest >> type)
            return type;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> MountTypeOf(int folder)
{
    struct statx facts {};
    if (statx(folder, "", AT_EMPTY_PATH, kStatxUniqueMountId, &facts) == 0 &&
        (facts.stx_mask & kStatxUniqueMountId) != 0)
        if (auto type = TypeByStatmount(facts.stx_mnt_id))
            return type;
    if (statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID, &facts) == 0 &&
        (facts.stx_mask & STATX_MNT_ID) != 0)
        return TypeFromMountTable(facts.stx_mnt_id);
    return std::nullopt;
}

} // namespace

namespace standin::internal {

bool IsKernelFileSystem(int folder)
{
    struct statfs facts {};
    if (fstatfs(folder, &facts) != 0)
        return false;
    const auto type = static_cast<std::uint64_t>(facts.f_type);
    for (const std::uint64_t virtualType : kVirtualTypes)
        if (type == virtualType)
            return true;
    // devtmpfs reports the number of the file system it is made of.
    if (type == TMPFS_MAGIC || type == RAMFS_MAGIC)
        return MountTypeOf(folder) == "devtmpfs";
    return false;
}

} // namespace standin::internal

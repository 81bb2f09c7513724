#include "kernel_file_systems.h"

#include "file_descriptor.h"

#include <linux/magic.h>
#include <linux/mount.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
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

// Linux 6.8 gave statx a mount id that is never reused (kStatxUniqueMountId), and statmount,
// which tells that mount's type. Headers older than 6.8 (Debian 12's are 6.1) lack statmount; the
// fallbacks below are 6.8's own definitions, and go once every supported header has them.
using standin::internal::kStatxUniqueMountId;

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

std::optional<std::uint64_t> MountIdOf(int folder, unsigned kind)
{
    struct statx facts {};
    if (statx(folder, "", AT_EMPTY_PATH, kind, &facts) != 0 || (facts.stx_mask & kind) == 0)
        return std::nullopt;
    return facts.stx_mnt_id;
}

// Each line of the table reads "<id> <parent> <device> <root> <point> <options> [<tags>...] -
// <type> <source> <options>".
std::unordered_map<std::uint64_t, std::string> TypesByMountId(const std::string& table)
{
    std::unordered_map<std::uint64_t, std::string> types;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        std::uint64_t id = 0;
        std::istringstream fields(line);
        const auto separator = line.find(" - ");
        if (!(fields >> id) || separator == std::string::npos)
            continue;
        std::istringstream rest(line.substr(separator + 3));
        if (std::string type; rest >> type)
            types[id] = std::move(type);
    }
    return types;
}

// Opened when first read, which kernels with statmount never need; then kept open, so that it
// can tell of changes.
class ProcMountTable final : public standin::internal::MountTableSource {
public:
    std::string Read() override
    {
        if (!file_)
            file_.emplace(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
        if (!file_->IsOpen() || lseek(file_->Get(), 0, SEEK_SET) != 0)
            return {};
        std::string table;
        char block[16384];
        for (ssize_t got; (got = read(file_->Get(), block, sizeof block)) != 0;) {
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return {};
            table.append(block, static_cast<std::size_t>(got));
        }
        changed_ = false;
        return table;
    }

    // The kernel marks the open table with a priority event when a mount comes or goes; polling
    // takes the mark, so it is kept until the next reading.
    bool Changed() override
    {
        if (!file_ || !file_->IsOpen())
            return true;
        pollfd watched{file_->Get(), POLLPRI, 0};
        if (poll(&watched, 1, 0) > 0 && (watched.revents & (POLLPRI | POLLERR)) != 0)
            changed_ = true;
        return changed_;
    }

private:
    std::optional<standin::internal::FileDescriptor> file_;
    bool changed_ = true;
};

// The process's mounts, as the kernel keeps one table of them per process.
standin::internal::MountTypes& ProcessMountTypes()
{
    static standin::internal::MountTypes types(
        standin::internal::ProcessMountTable(),
        standin::internal::MountTypes::Lookup::StatmountFirst);
    return types;
}

// The answers given so far, by the unique id of the mount.
class MountVerdicts {
public:
    std::optional<bool> Find(std::uint64_t uniqueMountId)
    {
        std::lock_guard lock(mutex_);
        const auto found = verdicts_.find(uniqueMountId);
        return found == verdicts_.end() ? std::nullopt : std::optional<bool>(found->second);
    }
    void Keep(std::uint64_t uniqueMountId, bool verdict)
    {
        std::lock_guard lock(mutex_);
        verdicts_.emplace(uniqueMountId, verdict);
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::uint64_t, bool> verdicts_;
};

MountVerdicts& ProcessMountVerdicts()
{
    static MountVerdicts verdicts;
    return verdicts;
}

} // namespace

namespace standin::internal {

std::unique_ptr<MountTableSource> ProcessMountTable()
{
    return std::make_unique<ProcMountTable>();
}

MountTypes::MountTypes(std::unique_ptr<MountTableSource> table, Lookup lookup)
    : table_(std::move(table)), lookup_(lookup)
{
}

std::optional<std::string> MountTypes::TypeAt(int folder)
{
    if (lookup_ == Lookup::StatmountFirst)
        if (const auto unique = MountIdOf(folder, kStatxUniqueMountId))
            if (auto type = TypeByStatmount(*unique))
                return type;
    if (const auto id = MountIdOf(folder, STATX_MNT_ID))
        return TypeFromTable(*id);
    return std::nullopt;
}

// A mount id the table lacks is not looked up again until the table changes: the mount came after
// the reading, or went.
std::optional<std::string> MountTypes::TypeFromTable(std::uint64_t mountId)
{
    std::lock_guard lock(mutex_);
    if (table_->Changed())
        types_ = TypesByMountId(table_->Read());
    const auto found = types_.find(mountId);
    return found == types_.end() ? std::nullopt : std::optional<std::string>(found->second);
}

bool IsKernelFileSystem(int folder, MountTypes& mounts)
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
        return mounts.TypeAt(folder) == "devtmpfs";
    return false;
}

bool IsKernelFileSystem(int folder)
{
    return IsKernelFileSystem(folder, ProcessMountTypes());
}

bool IsKernelFileSystem(int folder, std::optional<std::uint64_t> uniqueMountId)
{
    if (!uniqueMountId)
        return IsKernelFileSystem(folder);
    if (const auto known = ProcessMountVerdicts().Find(*uniqueMountId))
        return *known;
    const bool verdict = IsKernelFileSystem(folder);
    ProcessMountVerdicts().Keep(*uniqueMountId, verdict);
    return verdict;
}

} // namespace standin::internal

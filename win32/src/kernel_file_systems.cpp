#include "kernel_file_systems.h"

#include "file_descriptor.h"

#include <cstdint>
#include <cstring>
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

// The file system types as statfs reports them.
constexpr std::uint64_t kProcFs = 0x9fa0;
constexpr std::uint64_t kSysFs = 0x62656572;
constexpr std::uint64_t kDevPts = 0x1cd1;
constexpr std::uint64_t kCgroup = 0x27e0eb;
constexpr std::uint64_t kCgroup2 = 0x63677270;
constexpr std::uint64_t kDebugFs = 0x64626720;
constexpr std::uint64_t kTraceFs = 0x74726163;
constexpr std::uint64_t kSecurityFs = 0x73636673;
constexpr std::uint64_t kPstore = 0x6165676c;
constexpr std::uint64_t kBpfFs = 0xcafe4a11;
constexpr std::uint64_t kMqueue = 0x19800202;
constexpr std::uint64_t kConfigFs = 0x62656570;
constexpr std::uint64_t kFuseCtl = 0x65735543;
// devtmpfs reports the number of the file system it is made of.
constexpr std::uint64_t kTmpFs = 0x01021994;
constexpr std::uint64_t kRamFs = 0x858458f6;

constexpr std::uint64_t kVirtualTypes[] = {kProcFs,  kSysFs,    kDevPts,     kCgroup, kCgroup2,
                                           kDebugFs, kTraceFs,  kSecurityFs, kPstore, kBpfFs,
                                           kMqueue,  kConfigFs, kFuseCtl};

// statx's unique mount id and statmount, since Linux 6.8; older headers lack them.
constexpr unsigned kStatxUniqueMountId = 0x4000;
constexpr long kStatmountCall = 457;
constexpr std::uint64_t kStatmountFileSystemType = 0x20;

struct MountRequest {
    std::uint32_t size;
    std::uint32_t spare;
    std::uint64_t mountId;
    std::uint64_t parameter;
};

// The fixed part of statmount's answer, 512 bytes; the strings follow it.
struct MountFacts {
    std::uint32_t size;
    std::uint32_t spare1;
    std::uint64_t mask;
    std::uint32_t deviceMajor;
    std::uint32_t deviceMinor;
    std::uint64_t magic;
    std::uint32_t flags;
    std::uint32_t fileSystemType; // offset into the strings
    std::uint64_t rest[59];
};
static_assert(sizeof(MountFacts) == 512);

std::optional<std::string> TypeByStatmount(std::uint64_t uniqueMountId)
{
    const MountRequest request{sizeof(MountRequest), 0, uniqueMountId, kStatmountFileSystemType};
    std::vector<char> buffer(sizeof(MountFacts) + 4096, '\0');
    if (syscall(kStatmountCall, &request, buffer.data(), buffer.size(), 0) != 0)
        return std::nullopt;
    MountFacts facts;
    std::memcpy(&facts, buffer.data(), sizeof facts);
    if ((facts.mask & kStatmountFileSystemType) == 0)
        return std::nullopt;
    const char* strings = buffer.data() + sizeof(MountFacts);
    return std::string(strings + facts.fileSystemType);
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
    if (type == kTmpFs || type == kRamFs)
        return MountTypeOf(folder) == "devtmpfs";
    return false;
}

} // namespace standin::internal

// The kernel's virtual file systems, which a search of the file system passes over.
#pragma once

namespace standin::internal {

// Whether the open folder lies on one of the kernel's virtual file systems: procfs, sysfs,
// devtmpfs, devpts, cgroup, debugfs, tracefs, securityfs, pstore, bpf, mqueue, configfs or
// fusectl. They hold no files, only views of the kernel's state, and their links lead into other
// processes' views of the file system (/proc/<pid>/root, /proc/self/cwd). Told by the file
// system's type, whatever path led there.
bool IsKernelFileSystem(int folder);

} // namespace standin::internal

// The peak resident memory of a running process, as the kernel counts it.
#pragma once

#include <fstream>
#include <string>
#include <sys/types.h>

// VmHWM from /proc/<pid>/status, in megabytes; 0 when the process is gone.
inline double PeakMegabytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

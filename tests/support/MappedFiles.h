// Whether a file is mapped into this process, as the kernel lists the mappings: how a test sees
// that a library is loaded, and that it is gone again.
#pragma once

#include <fstream>
#include <string>

inline bool IsMapped(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.size() > path.size() && line.ends_with(" " + path))
            return true;
    return false;
}

#pragma once

// The process's resident memory high-water mark (Linux).

#include <cstdlib>
#include <fstream>
#include <string>

namespace KyBench {

// Resets the peak resident set to the current one.
inline void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak resident set in KiB.
inline double peakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::atof(line.c_str() + 6);
    }
    return 0;
}

} // namespace KyBench

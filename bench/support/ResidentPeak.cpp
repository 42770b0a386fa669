#include "ResidentPeak.h"

#include <malloc.h>

#include <fstream>
#include <string>

namespace benchsupport {

namespace {

// A "Name:   123 kB" line of /proc/self/status; -1 when missing.
long statusKiB(const std::string &name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, name.size(), name) == 0 && line.size() > name.size() &&
            line[name.size()] == ':')
            return std::stol(line.substr(name.size() + 1));
    }
    return -1;
}

} // namespace

void ResidentPeak::restart()
{
    // Memory freed before but still held by the allocator would be reused without showing.
    malloc_trim(0);
    // "5" resets the peak resident size to the current one; without it the peak would be the
    // whole process's, so nothing is told.
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5" << std::flush;
    m_baseKiB = reset ? statusKiB("VmRSS") : -1;
}

double ResidentPeak::aboveRestartMiB() const
{
    const long peak = statusKiB("VmHWM");
    if (peak < 0 || m_baseKiB < 0)
        return -1;
    return double(peak - m_baseKiB) / 1024.0;
}

} // namespace benchsupport

#include "ResidentPeak.h"

#include <malloc.h>

#include <fstream>
#include <string>

namespace benchsupport {

namespace {

std::string procFile(long pid, const char *name)
{
    return (pid == 0 ? std::string("/proc/self/") : "/proc/" + std::to_string(pid) + "/") + name;
}

// A "Name:   123 kB" line of the process's status; -1 when missing.
long statusKiB(long pid, const std::string &name)
{
    std::ifstream status(procFile(pid, "status"));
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
    if (m_pid == 0)
        malloc_trim(0);
    // "5" resets the peak resident size to the current one; without it the peak would be the
    // whole process's, so nothing is told.
    std::ofstream reset(procFile(m_pid, "clear_refs"));
    reset << "5" << std::flush;
    m_baseKiB = reset ? statusKiB(m_pid, "VmRSS") : -1;
}

double ResidentPeak::aboveRestartMiB() const
{
    const long peak = statusKiB(m_pid, "VmHWM");
    if (peak < 0 || m_baseKiB < 0)
        return -1;
    return double(peak - m_baseKiB) / 1024.0;
}

} // namespace benchsupport

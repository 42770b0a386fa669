/*
 * Reports memory and power state by parsing the text files the kernel exposes, with environment
 * variables able to replace either source. Memory comes from one pass over /proc/meminfo, summed
 * after the loop, so the order of its lines does not matter. Power comes from a walk over the
 * supply folder, where mains and battery entries are gathered separately and combined at the end.
 */
#include "platform/SystemStatus.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <dirent.h>

namespace kplatform {

namespace {

// Digits only, checked first because strtoull itself would accept leading spaces and a sign, and
// turn "-1" into a huge number.
bool parseUnsigned(const std::string &text, uint64_t *value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Overflow shows only in errno, which strtoull never clears; `*value` has been overwritten by
    // then even though the call returns false.
    errno = 0;
    char *end = nullptr;
    *value = std::strtoull(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

// "total,available" in bytes.
bool memoryFromOverride(const std::string &text, MemoryStatus *status)
{
    // "8192,4096" gives a total of 8192 and 4096 available; a second comma fails the digit check.
    const size_t comma = text.find(',');
    return comma != std::string::npos &&
           parseUnsigned(text.substr(0, comma), &status->totalPageFile) &&
           parseUnsigned(text.substr(comma + 1), &status->availablePageFile);
}

// A file that is missing or cannot be read gives an empty string, which matches none of the values
// compared below.
std::string firstLine(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line;
}

} // namespace

bool memoryStatus(MemoryStatus *status)
{
    if (!status)
        return false;
    // Once the variable is set, even to nothing, it decides: malformed text fails the call rather
    // than falling back to /proc/meminfo.
    if (const char *override = std::getenv("KPALLEX_TEST_MEMORY"))
        return memoryFromOverride(override, status);

    std::ifstream in("/proc/meminfo");
    if (!in)
        return false;
    // Values are in kB. The page file of Windows is the commit limit: RAM and swap together.
    uint64_t memTotal = 0, memAvailable = 0, memFree = 0, buffers = 0, cached = 0, swapTotal = 0,
             swapFree = 0;
    bool haveTotal = false, haveAvailable = false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        uint64_t kilobytes = 0;
        // The unit after the number is left unread, and lines without a number are skipped.
        if (!(fields >> name >> kilobytes))
            continue;
        if (name == "MemTotal:") {
            memTotal = kilobytes;
            haveTotal = true;
        } else if (name == "MemAvailable:") {
            memAvailable = kilobytes;
            haveAvailable = true;
        } else if (name == "MemFree:") {
            memFree = kilobytes;
        } else if (name == "Buffers:") {
            buffers = kilobytes;
        } else if (name == "Cached:") {
            cached = kilobytes;
        } else if (name == "SwapTotal:") {
            swapTotal = kilobytes;
        } else if (name == "SwapFree:") {
            swapFree = kilobytes;
        }
    }
    if (!haveTotal)
        return false;
    if (!haveAvailable) // kernels before 3.14
        memAvailable = memFree + buffers + cached;
    // 8000000 kB of RAM and 2000000 kB of swap give 10240000000 bytes.
    status->totalPageFile = (memTotal + swapTotal) * 1024;
    status->availablePageFile = (memAvailable + swapFree) * 1024;
    return true;
}

bool powerStatus(PowerStatus *status)
{
    if (!status)
        return false;
    // An empty variable counts as unset.
    const char *configured = std::getenv("KPALLEX_POWER_SUPPLY_DIR");
    const std::string directory =
        configured && *configured ? configured : "/sys/class/power_supply";

    *status = PowerStatus{};
    // A machine without the folder (a container, a desktop without drivers) has no battery.
    DIR *dir = ::opendir(directory.c_str());
    if (!dir)
        return true;
    bool anyMains = false, mainsOnline = false, discharging = false;
    uint64_t capacitySum = 0;
    int batteries = 0;
    while (dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string supply = directory + '/' + name + '/';
        const std::string type = firstLine(supply + "type");
        if (type == "Mains" || type == "USB") {
            anyMains = true;
            // One supply that is online is enough.
            mainsOnline = mainsOnline || firstLine(supply + "online") == "1";
        } else if (type == "Battery") {
            // Batteries of attached devices (a mouse) report scope "Device": not the machine's.
            if (firstLine(supply + "scope") == "Device" || firstLine(supply + "present") == "0")
                continue;
            uint64_t capacity = 0;
            // A battery without a readable capacity is left out entirely, its discharging state
            // included.
            if (!parseUnsigned(firstLine(supply + "capacity"), &capacity))
                continue;
            // Capping each battery at 100 keeps the average within 100, so it fits the uint8_t
            // below.
            capacitySum += capacity > 100 ? 100 : capacity;
            ++batteries;
            discharging = discharging || firstLine(supply + "status") == "Discharging";
        }
    }
    ::closedir(dir);
    // Whole-number average: 80 and 45 give 62. Without a counted battery the field keeps its
    // default and nothing is divided by zero.
    if (batteries > 0)
        status->batteryLifePercent = static_cast<uint8_t>(capacitySum / batteries);
    // With no mains or USB entry to ask, external power is assumed unless a counted battery is
    // discharging.
    status->acOnline = anyMains ? mainsOnline : !discharging;
    return true;
}

} // namespace kplatform

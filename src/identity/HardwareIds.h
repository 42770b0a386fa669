#pragma once
// The two texts the hardware id is made of: the disk id of the system disk and the list of the
// adapters' addresses, with their formats and their order of fallbacks. Narrow texts, one byte
// per character.
#include "identity/HardwareSource.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hdid {

// Model (first 4 characters), firmware revision (first 4) and serial number (all 20) of the
// IDENTIFY data, each with the two bytes of every word swapped and ending at its first zero.
std::string diskIdFromIdentify(const IdentifyBlock &block);
// The same layout from the kernel's attributes: exactly 28 characters, spaces where an
// attribute is shorter; empty without a serial number.
std::string diskIdFromAttributes(const DiskAttributes &attributes);
// "%02X-%02X-%02X-%02X-%02X-%02X".
std::string formatMacAddress(const MacAddress &address);
// Sorted by their bytes, duplicates kept, joined with "+".
std::string joinMacList(std::vector<std::string> *addresses);

class HardwareIds
{
public:
    explicit HardwareIds(std::shared_ptr<HardwareSource> source);

    // getDiskIdBySmart, else getDiskIdByWmi.
    std::string getDiskId();
    // From the drive's IDENTIFY data.
    bool getDiskIdBySmart(std::string *diskId);
    // From the kernel's attributes of the disk (what WMI's Win32_DiskDrive gives on Windows);
    // kept once found, asked again while empty.
    std::string getDiskIdByWmi();

    // The first source that yields an address: physical PCI Ethernet adapters, any physical
    // PCI adapter, one address of any adapter, the UUID node. Empty when none yields anything.
    std::string getMacList(std::vector<std::string> *addresses = nullptr);

    // The ids of the physical PCI adapters, gathered once.
    const std::vector<std::string> &getPhysicalAdapterIds();
    bool isPhysicalAdapter(const std::string &adapterId);

    std::vector<std::string> getMacsByAdaptersInfo();
    std::vector<std::string> getMacsByTransports();
    std::vector<std::string> getMacsByNetbios();
    std::vector<std::string> getMacByUuid();

private:
    std::shared_ptr<HardwareSource> m_source;
    std::once_flag m_physicalOnce;
    std::vector<std::string> m_physicalAdapterIds;
    // Only one worker at a time normally asks; a worker left running past its caller's wait
    // may overlap the next day's, so the cache has a lock of its own.
    std::mutex m_wmiMutex;
    std::string m_wmiDiskId;
};

} // namespace hdid

#pragma once
#include "identity/HardwareSource.h"

#include <string>

namespace hdid {

// The machine as the Linux kernel shows it: sysfs for the disk and the adapters, the drive
// itself (SG_IO ATA pass-through, else HDIO_GET_IDENTITY) for the IDENTIFY data. The roots can
// be moved for tests that lay out a sysfs tree of their own.
class LinuxHardwareSource : public HardwareSource
{
public:
    struct Paths
    {
        std::string sysfs = "/sys";
        std::string dev = "/dev";
        // The file system whose disk is the system disk.
        std::string root = "/";
    };

    LinuxHardwareSource() = default;
    explicit LinuxHardwareSource(Paths paths);

    bool systemDiskIdentify(IdentifyBlock *block) override;
    bool systemDiskAttributes(DiskAttributes *attributes) override;
    std::vector<NetworkAdapter> networkAdapters() override;
    MacAddress uuidNode() override;

    // The sysfs folder of the whole disk that holds the root file system (partitions and
    // device-mapper or RAID layers resolved to the first disk beneath), empty when none.
    std::string systemDiskSysfsPath() const;

private:
    Paths m_paths;
};

} // namespace hdid

#pragma once
// The raw facts about the machine that the hardware id is derived from, behind one interface:
// the real machine (LinuxHardwareSource) in the module, fixed hardware in tests.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hdid {

// The 512 bytes of ATA IDENTIFY DEVICE data as the drive sends them: 16-bit words in
// little-endian order, text fields with the first character of each word in its high byte.
using IdentifyBlock = std::array<uint8_t, 512>;

using MacAddress = std::array<uint8_t, 6>;

// What the kernel tells about a disk without asking the drive (sysfs attributes).
struct DiskAttributes
{
    std::string model;
    std::string firmwareRevision;
    std::string serialNumber;
};

struct NetworkAdapter
{
    enum class Link
    {
        Ethernet,
        Wireless,
        Loopback,
        Other
    };

    std::string id; // the adapter's name ("enp3s0"), unique on the machine
    MacAddress address{};
    Link link = Link::Other;
    // A device of its own on the PCI bus (not virtual, not USB).
    bool physicalPci = false;
};

class HardwareSource
{
public:
    virtual ~HardwareSource() = default;

    // IDENTIFY DEVICE data of the disk that holds the root file system; false when that disk
    // cannot be asked (not an ATA disk, no permission, no such disk).
    virtual bool systemDiskIdentify(IdentifyBlock *block) = 0;
    // The kernel's attributes of that disk; false when there is none.
    virtual bool systemDiskAttributes(DiskAttributes *attributes) = 0;
    // Every network adapter that has a 6-byte hardware address, in the kernel's index order.
    virtual std::vector<NetworkAdapter> networkAdapters() = 0;
    // The node field that a time-based UUID made on this machine carries.
    virtual MacAddress uuidNode() = 0;
};

// The machine the process runs on.
std::shared_ptr<HardwareSource> systemHardwareSource();

} // namespace hdid

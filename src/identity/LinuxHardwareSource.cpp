#include "identity/LinuxHardwareSource.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <linux/hdreg.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace hdid {

namespace {

constexpr int kArphrdEther = 1;
constexpr int kArphrdLoopback = 772;
constexpr int kArphrdIeee80211 = 801;
// Enough for any sysfs attribute this file reads.
constexpr std::streamsize kMaxAttributeSize = 4096;

bool exists(const std::string &path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0;
}

std::string canonical(const std::string &path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string parentOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string baseName(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string data(static_cast<size_t>(kMaxAttributeSize), '\0');
    in.read(data.data(), kMaxAttributeSize);
    data.resize(static_cast<size_t>(in.gcount()));
    return data;
}

// A sysfs text attribute: the kernel ends it with a line break; padding spaces are kept, as the
// drive reported them.
std::string readAttribute(const std::string &path)
{
    std::string text = readFile(path);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0'))
        text.pop_back();
    return text;
}

// The unit serial number page (SCSI VPD 0x80) as sysfs hands it over: a 4-byte header whose
// bytes 2 and 3 give the length of the serial number behind it.
std::string serialFromVpdPage(const std::string &page)
{
    if (page.size() < 4 || static_cast<uint8_t>(page[1]) != 0x80)
        return {};
    const size_t length =
        (static_cast<size_t>(static_cast<uint8_t>(page[2])) << 8) | static_cast<uint8_t>(page[3]);
    std::string serial = page.substr(4, std::min(length, page.size() - 4));
    while (!serial.empty() && serial.back() == '\0')
        serial.pop_back();
    return serial;
}

std::vector<std::string> directoryEntries(const std::string &path)
{
    std::vector<std::string> names;
    DIR *dir = ::opendir(path.c_str());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The device number of the file system mounted at `mountPoint` according to the kernel's mount
// table, for file systems (btrfs, for one) whose own device number names no block device.
dev_t blockDeviceFromMountTable(const std::string &mountPoint)
{
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    dev_t device = 0;
    while (std::getline(in, line)) {
        // id parent major:minor root mount-point options [optional fields] - type source ...
        std::istringstream fields(line);
        std::string id, parent, numbers, root, point;
        if (!(fields >> id >> parent >> numbers >> root >> point) || point != mountPoint)
            continue;
        std::string field;
        while (fields >> field && field != "-") {
        }
        std::string type, source;
        if (!(fields >> type >> source) || source.compare(0, 5, "/dev/") != 0)
            continue;
        struct stat st
        {
        };
        // A later line for the same mount point hides the earlier ones.
        if (::stat(source.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
            device = st.st_rdev;
    }
    return device;
}

// The IDENTIFY DEVICE command through the SCSI layer (ATA PASS-THROUGH (16), PIO data-in, one
// 512-byte block): the drive's own bytes, untouched by the kernel.
bool identifyByPassThrough(int fd, IdentifyBlock *block)
{
    uint8_t cdb[16] = {};
    cdb[0] = 0x85;   // ATA PASS-THROUGH (16)
    cdb[1] = 4 << 1; // protocol: PIO data-in
    cdb[2] = 0x0e;   // from the device, length in blocks, given by the sector count
    cdb[6] = 1;      // sector count
    cdb[14] = 0xec;  // IDENTIFY DEVICE
    uint8_t sense[32] = {};
    sg_io_hdr_t request{};
    request.interface_id = 'S';
    request.dxfer_direction = SG_DXFER_FROM_DEV;
    request.cmd_len = sizeof cdb;
    request.cmdp = cdb;
    request.mx_sb_len = sizeof sense;
    request.sbp = sense;
    request.dxfer_len = static_cast<unsigned int>(block->size());
    request.dxferp = block->data();
    request.timeout = 3000;
    return ::ioctl(fd, SG_IO, &request) == 0 && (request.info & SG_INFO_OK_MASK) == SG_INFO_OK &&
           request.resid == 0;
}

// The kernel's copy of the IDENTIFY data. The kernel has already put the characters of the
// three text fields into reading order; swap them back so that every source hands over the
// drive's own layout.
bool identifyByKernel(int fd, IdentifyBlock *block)
{
    if (::ioctl(fd, HDIO_GET_IDENTITY, block->data()) != 0)
        return false;
    const std::pair<size_t, size_t> textFields[] = {{20, 40}, {46, 54}, {54, 94}};
    for (const auto &[begin, end] : textFields) {
        for (size_t i = begin; i + 1 < end; i += 2)
            std::swap((*block)[i], (*block)[i + 1]);
    }
    return true;
}

// Word 0 bit 15 is clear for ATA devices; an all-zero block is no answer at all.
bool isAtaIdentify(const IdentifyBlock &block)
{
    return (block[1] & 0x80) == 0 &&
           std::any_of(block.begin(), block.end(), [](uint8_t byte) { return byte != 0; });
}

bool parseMacAddress(const std::string &text, MacAddress *address)
{
    unsigned int bytes[6];
    char tail = '\0';
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &bytes[0], &bytes[1], &bytes[2],
                    &bytes[3], &bytes[4], &bytes[5], &tail) < 6 ||
        (tail != '\0' && tail != '\n'))
        return false;
    std::copy(std::begin(bytes), std::end(bytes), address->begin());
    return true;
}

std::string subsystemOf(const std::string &devicePath)
{
    return baseName(canonical(devicePath + "/subsystem"));
}

// A device of its own on the PCI bus. A virtio adapter is the child of its PCI function.
bool isOnPciBus(const std::string &deviceLink)
{
    const std::string device = canonical(deviceLink);
    if (device.empty())
        return false; // virtual adapters have no device
    const std::string subsystem = subsystemOf(device);
    if (subsystem == "virtio")
        return subsystemOf(parentOf(device)) == "pci";
    return subsystem == "pci";
}

bool isWireless(const std::string &adapterPath)
{
    return exists(adapterPath + "/wireless") || exists(adapterPath + "/phy80211") ||
           readFile(adapterPath + "/uevent").find("DEVTYPE=wlan") != std::string::npos;
}

int readNumber(const std::string &path, int fallback)
{
    const std::string text = readAttribute(path);
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || errno != 0 || *end != '\0' || value < INT_MIN || value > INT_MAX)
        return fallback;
    return static_cast<int>(value);
}

} // namespace

LinuxHardwareSource::LinuxHardwareSource(Paths paths) : m_paths(std::move(paths)) {}

std::string LinuxHardwareSource::systemDiskSysfsPath() const
{
    struct stat rootStat
    {
    };
    if (::stat(m_paths.root.c_str(), &rootStat) != 0) {
        std::fprintf(stderr, "stat() Error: %d\n", errno);
        return {};
    }
    const auto blockPath = [this](dev_t device) {
        return canonical(m_paths.sysfs + "/dev/block/" + std::to_string(major(device)) + ':' +
                         std::to_string(minor(device)));
    };
    std::string disk = blockPath(rootStat.st_dev);
    if (disk.empty()) {
        const dev_t mounted = blockDeviceFromMountTable(canonical(m_paths.root));
        if (mounted != 0)
            disk = blockPath(mounted);
    }
    if (disk.empty()) {
        std::fprintf(stderr, "System disk Error: %d\n", ENODEV);
        return {};
    }
    // A partition lies in the folder of its disk; a mapped or RAID device names the devices
    // beneath it as slaves. A bounded walk, so a looping tree cannot hold the worker.
    for (int depth = 0; depth < 8; ++depth) {
        if (exists(disk + "/partition"))
            disk = parentOf(disk);
        const std::vector<std::string> slaves = directoryEntries(disk + "/slaves");
        if (slaves.empty())
            return disk;
        const std::string slave = canonical(disk + "/slaves/" + slaves.front());
        if (slave.empty())
            return disk;
        disk = slave;
    }
    return disk;
}

bool LinuxHardwareSource::systemDiskIdentify(IdentifyBlock *block)
{
    const std::string disk = systemDiskSysfsPath();
    if (disk.empty())
        return false;
    const std::string node = m_paths.dev + '/' + baseName(disk);
    // Read-only: asking the drive needs no more, and this code never holds a disk open for
    // writing.
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    bool found = false;
    if (::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode)) {
        block->fill(0);
        found = identifyByPassThrough(fd, block) && isAtaIdentify(*block);
        if (!found) {
            block->fill(0);
            found = identifyByKernel(fd, block) && isAtaIdentify(*block);
        }
    }
    ::close(fd);
    return found;
}

bool LinuxHardwareSource::systemDiskAttributes(DiskAttributes *attributes)
{
    const std::string disk = systemDiskSysfsPath();
    if (disk.empty())
        return false;
    const std::string device = disk + "/device";
    attributes->model = readAttribute(device + "/model");
    attributes->firmwareRevision = readAttribute(device + "/rev");
    if (attributes->firmwareRevision.empty()) // NVMe controllers
        attributes->firmwareRevision = readAttribute(device + "/firmware_rev");
    attributes->serialNumber = readAttribute(device + "/serial");
    if (attributes->serialNumber.empty()) // virtio disks keep it on the disk
        attributes->serialNumber = readAttribute(disk + "/serial");
    if (attributes->serialNumber.empty()) // SCSI and SATA disks through the SCSI layer
        attributes->serialNumber = serialFromVpdPage(readFile(device + "/vpd_pg80"));
    return true;
}

std::vector<NetworkAdapter> LinuxHardwareSource::networkAdapters()
{
    const std::string classPath = m_paths.sysfs + "/class/net";
    std::vector<std::pair<int, NetworkAdapter>> indexed;
    for (const std::string &name : directoryEntries(classPath)) {
        const std::string path = classPath + '/' + name;
        if (readNumber(path + "/addr_len", 6) != 6)
            continue;
        NetworkAdapter adapter;
        if (!parseMacAddress(readAttribute(path + "/address"), &adapter.address))
            continue;
        adapter.id = name;
        const int type = readNumber(path + "/type", -1);
        if (type == kArphrdLoopback)
            adapter.link = NetworkAdapter::Link::Loopback;
        else if (type == kArphrdIeee80211 || (type == kArphrdEther && isWireless(path)))
            adapter.link = NetworkAdapter::Link::Wireless;
        else if (type == kArphrdEther)
            adapter.link = NetworkAdapter::Link::Ethernet;
        adapter.physicalPci = isOnPciBus(path + "/device");
        indexed.emplace_back(readNumber(path + "/ifindex", INT_MAX), std::move(adapter));
    }
    std::stable_sort(indexed.begin(), indexed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<NetworkAdapter> adapters;
    adapters.reserve(indexed.size());
    for (auto &entry : indexed)
        adapters.push_back(std::move(entry.second));
    return adapters;
}

MacAddress LinuxHardwareSource::uuidNode()
{
    // As libuuid does: the address of the first adapter that has one, else a random node with
    // the multicast bit set, which no adapter can carry.
    for (const NetworkAdapter &adapter : networkAdapters()) {
        if (adapter.link != NetworkAdapter::Link::Loopback &&
            std::any_of(adapter.address.begin(), adapter.address.end(),
                        [](uint8_t byte) { return byte != 0; }))
            return adapter.address;
    }
    std::random_device random;
    MacAddress node{};
    for (uint8_t &byte : node)
        byte = static_cast<uint8_t>(random());
    node[0] |= 0x01;
    return node;
}

std::shared_ptr<HardwareSource> systemHardwareSource()
{
    return std::make_shared<LinuxHardwareSource>();
}

} // namespace hdid

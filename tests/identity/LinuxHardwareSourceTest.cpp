// The Linux source over a sysfs tree laid out by the test: which disk holds the root file
// system, which attributes describe it, and how adapters are classified.
#include "FixedHardware.h"
#include "TestEnvironment.h"

#include "identity/HardwareIds.h"
#include "identity/LinuxHardwareSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace kpallex::test;
namespace fs = std::filesystem;
using Link = hdid::NetworkAdapter::Link;

namespace {

class FakeSysfs : public testing::Test
{
protected:
    void SetUp() override
    {
        m_root = makeDir(QStringLiteral("machine")).toStdString();
        m_paths.sysfs = m_root + "/sys";
        m_paths.dev = m_root + "/dev";
        m_paths.root = m_root + "/rootfs";
        fs::create_directories(m_paths.dev);
        fs::create_directories(m_paths.root);
        fs::create_directories(m_paths.sysfs + "/bus/pci");
        fs::create_directories(m_paths.sysfs + "/bus/virtio");
        fs::create_directories(m_paths.sysfs + "/bus/usb");
    }

    std::string sys(const std::string &relative) const { return m_paths.sysfs + '/' + relative; }

    void write(const std::string &path, const std::string &content) const
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    void link(const std::string &target, const std::string &linkPath) const
    {
        fs::create_directories(fs::path(linkPath).parent_path());
        fs::create_symlink(target, linkPath);
    }

    // A device folder on a bus.
    std::string device(const std::string &relative, const std::string &bus) const
    {
        const std::string path = sys("devices/" + relative);
        link(sys("bus/" + bus), path + "/subsystem");
        return path;
    }

    // The block folder that the root file system's device number leads to.
    void mountRootOn(const std::string &blockPath) const
    {
        struct stat st
        {
        };
        ASSERT_EQ(::stat(m_paths.root.c_str(), &st), 0);
        link(blockPath, sys("dev/block/" + std::to_string(major(st.st_dev)) + ':' +
                            std::to_string(minor(st.st_dev))));
        // Not a block device: the drive cannot be asked, its attributes must serve.
        write(m_paths.dev + '/' + fs::path(blockPath).filename().string(), "");
    }

    void addAdapter(const std::string &name, int index, int type, const std::string &address,
                    const std::string &deviceTarget = {}) const
    {
        const std::string path = sys("class/net/" + name);
        write(path + "/type", std::to_string(type) + "\n");
        write(path + "/address", address + "\n");
        write(path + "/addr_len", std::to_string((address.size() + 1) / 3) + "\n");
        write(path + "/ifindex", std::to_string(index) + "\n");
        if (!deviceTarget.empty())
            link(deviceTarget, path + "/device");
    }

    std::string m_root;
    hdid::LinuxHardwareSource::Paths m_paths;
};

TEST_F(FakeSysfs, ReadsTheAttributesOfTheDiskThatHoldsThePartitionOfTheRoot)
{
    const std::string scsi =
        device("pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0", "pci");
    write(scsi + "/model", "Samsung SSD 860 \n");
    write(scsi + "/rev", "4B6Q\n");
    // Unit serial number page: header, then the serial.
    write(scsi + "/vpd_pg80", std::string("\0\x80\0\x0f", 4) + "S3Z9NB0K123456X");
    const std::string disk = scsi + "/block/sda";
    link(scsi, disk + "/device");
    write(disk + "/sda2/partition", "2\n");
    mountRootOn(disk + "/sda2");

    auto source = std::make_shared<hdid::LinuxHardwareSource>(m_paths);
    EXPECT_EQ(source->systemDiskSysfsPath(), fs::canonical(disk).string());
    hdid::IdentifyBlock block{};
    EXPECT_FALSE(source->systemDiskIdentify(&block));
    EXPECT_EQ(hdid::HardwareIds(source).getDiskId(), "Sams4B6QS3Z9NB0K123456X     ");
}

TEST_F(FakeSysfs, FollowsAMappedDeviceToTheNvmeDiskBeneath)
{
    const std::string controller = device("pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0", "pci");
    write(controller + "/model", "WDC PC SN730 SDBQNTY-512G-1001          \n");
    write(controller + "/firmware_rev", "11170101\n");
    write(controller + "/serial", "20154R800123        \n");
    const std::string disk = controller + "/nvme0n1";
    link(controller, disk + "/device");
    write(disk + "/nvme0n1p3/partition", "3\n");
    const std::string mapped = sys("devices/virtual/block/dm-0");
    link(disk + "/nvme0n1p3", mapped + "/slaves/nvme0n1p3");
    mountRootOn(mapped);

    auto source = std::make_shared<hdid::LinuxHardwareSource>(m_paths);
    EXPECT_EQ(source->systemDiskSysfsPath(), fs::canonical(disk).string());
    EXPECT_EQ(hdid::HardwareIds(source).getDiskId(), "WDC 111720154R800123        ");
}

TEST_F(FakeSysfs, TakesTheSerialOfAVirtioDiskFromTheDiskItself)
{
    const std::string virtio = device("pci0000:00/0000:00:02.0/virtio1", "virtio");
    const std::string disk = virtio + "/block/vda";
    link(virtio, disk + "/device");
    write(disk + "/serial", "overlayblk\n");
    mountRootOn(disk);

    auto source = std::make_shared<hdid::LinuxHardwareSource>(m_paths);
    EXPECT_EQ(hdid::HardwareIds(source).getDiskId(), "        overlayblk          ");
}

TEST_F(FakeSysfs, GivesNoDiskWhenTheRootHasNoBlockDevice)
{
    auto source = std::make_shared<hdid::LinuxHardwareSource>(m_paths);
    EXPECT_EQ(source->systemDiskSysfsPath(), "");
    EXPECT_EQ(hdid::HardwareIds(source).getDiskId(), "");
}

TEST_F(FakeSysfs, ClassifiesAdaptersByLinkAndBus)
{
    addAdapter("lo", 1, 772, "00:00:00:00:00:00");
    addAdapter("eno1", 2, 1, "a0:36:9f:00:00:01", device("pci0000:00/0000:00:1f.6", "pci"));
    device("pci0000:00/0000:00:03.0", "pci");
    addAdapter("ens3", 3, 1, "52:54:00:00:00:03",
               device("pci0000:00/0000:00:03.0/virtio0", "virtio"));
    addAdapter("wlp2s0", 4, 1, "10:02:b5:00:00:04", device("pci0000:00/0000:02:00.0", "pci"));
    fs::create_directories(sys("class/net/wlp2s0/phy80211"));
    addAdapter("enx001", 5, 1, "00:e0:4c:00:00:05",
               device("pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0", "usb"));
    addAdapter("docker0", 6, 1, "02:42:ac:00:00:06");
    addAdapter("ib0", 7, 32, "80:00:02:08:fe:80:00:00:00:00:00:00:00:00:00:00:00:00:00:07");

    hdid::LinuxHardwareSource source(m_paths);
    const std::vector<hdid::NetworkAdapter> adapters = source.networkAdapters();
    struct Expected
    {
        const char *id;
        Link link;
        bool physicalPci;
        const char *address;
    };
    const Expected expected[] = {
        {"lo", Link::Loopback, false, "00-00-00-00-00-00"},
        {"eno1", Link::Ethernet, true, "A0-36-9F-00-00-01"},
        {"ens3", Link::Ethernet, true, "52-54-00-00-00-03"},
        {"wlp2s0", Link::Wireless, true, "10-02-B5-00-00-04"},
        {"enx001", Link::Ethernet, false, "00-E0-4C-00-00-05"},
        {"docker0", Link::Ethernet, false, "02-42-AC-00-00-06"},
    };
    ASSERT_EQ(adapters.size(), std::size(expected));
    for (size_t i = 0; i < adapters.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(adapters[i].id, expected[i].id);
        EXPECT_EQ(adapters[i].link, expected[i].link);
        EXPECT_EQ(adapters[i].physicalPci, expected[i].physicalPci);
        EXPECT_EQ(hdid::formatMacAddress(adapters[i].address), expected[i].address);
    }
    // The PCI Ethernet adapters, virtio on PCI included; neither wireless nor USB nor virtual.
    EXPECT_EQ(hdid::HardwareIds(std::make_shared<hdid::LinuxHardwareSource>(m_paths)).getMacList(),
              "52-54-00-00-00-03+A0-36-9F-00-00-01");
    // Without a physical adapter, the UUID node is the first adapter address there is.
    EXPECT_EQ(hdid::formatMacAddress(source.uuidNode()), "A0-36-9F-00-00-01");
}

TEST(LinuxHardwareSource, GivesWellFormedTextsOnThisMachine)
{
    hdid::HardwareIds ids(hdid::systemHardwareSource());
    EXPECT_LE(ids.getDiskId().size(), 28u);
    const std::regex list("([0-9A-F]{2}-){5}[0-9A-F]{2}(\\+([0-9A-F]{2}-){5}[0-9A-F]{2})*");
    EXPECT_TRUE(std::regex_match(ids.getMacList(), list)) << ids.getMacList();
}

} // namespace

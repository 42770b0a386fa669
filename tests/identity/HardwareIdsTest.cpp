// The disk id and the adapter list from fixed hardware: layouts, fallbacks and sorting.
#include "FixedHardware.h"

#include "identity/HardwareIds.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kpallex::test;
using hdid::DiskAttributes;
using hdid::HardwareIds;
using hdid::NetworkAdapter;
using Link = hdid::NetworkAdapter::Link;

namespace {

struct DiskCase
{
    const char *name;
    std::optional<hdid::IdentifyBlock> identify;
    std::optional<DiskAttributes> attributes;
    std::string expected;
};

void PrintTo(const DiskCase &value, std::ostream *out)
{
    *out << value.name;
}

class DiskIdTest : public testing::TestWithParam<DiskCase>
{
};

TEST_P(DiskIdTest, TakesTheLayoutOfTheFirstSourceThatGivesAnId)
{
    auto source = std::make_shared<FixedHardwareSource>();
    source->identify = GetParam().identify;
    source->attributes = GetParam().attributes;
    HardwareIds ids(source);
    const std::string diskId = ids.getDiskId();
    EXPECT_EQ(diskId, GetParam().expected);
    EXPECT_LE(diskId.size(), 28u);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, DiskIdTest,
    testing::Values(
        // Model and firmware cut to 4 characters, the serial's 20 kept, spaces included.
        DiskCase{"IdentifyFields",
                 identifyBlock("WDC WD10EZEX-08WN4A0", "01.01A01", "     WD-WCC6Y1234567"),
                 DiskAttributes{"Other", "0000", "SERIAL"}, "WDC 01.0     WD-WCC6Y1234567"},
        // Fields shorter than their slots end at the first zero byte: nothing is padded.
        DiskCase{"IdentifyShortFields", identifyBlock("QM", "1", "ABC"), std::nullopt, "QM1ABC"},
        // An odd-length text ends in the high byte of a word: still read in order.
        DiskCase{"IdentifyOddLengths", identifyBlock("XYZ", "A1B", "S12345"), std::nullopt,
                 "XYZA1BS12345"},
        // No IDENTIFY answer: the kernel's attributes, space-filled to 28 characters.
        DiskCase{"Attributes", std::nullopt,
                 DiskAttributes{"Samsung SSD 860 EVO", "RVT04B6Q", "S3Z9NB0K123456X"},
                 "SamsRVT0S3Z9NB0K123456X     "},
        DiskCase{"AttributesShortModelNoFirmware", std::nullopt,
                 DiskAttributes{"QM", "", "0123456789ABCDEFGHIJKLMN"},
                 "QM      0123456789ABCDEFGHIJ"},
        // An IDENTIFY answer whose fields are all empty gives nothing: the attributes count.
        DiskCase{"EmptyIdentifyFallsBack", hdid::IdentifyBlock{},
                 DiskAttributes{"Disk", "1.0", "X1"}, "Disk1.0 X1                  "},
        // Without a serial number the attributes give no id; with both empty the id is empty.
        DiskCase{"AttributesWithoutSerial", std::nullopt, DiskAttributes{"Disk", "1.0", ""}, ""},
        DiskCase{"NoDiskAtAll", std::nullopt, std::nullopt, ""}),
    [](const testing::TestParamInfo<DiskCase> &info) { return info.param.name; });

struct AdapterCase
{
    const char *name;
    std::vector<NetworkAdapter> adapters;
    std::string expected;
};

void PrintTo(const AdapterCase &value, std::ostream *out)
{
    *out << value.name;
}

class AdapterListTest : public testing::TestWithParam<AdapterCase>
{
};

TEST_P(AdapterListTest, TakesTheFirstSourceThatYieldsAnAddress)
{
    auto source = std::make_shared<FixedHardwareSource>();
    source->adapters = GetParam().adapters;
    source->node = mac("0A-0B-0C-0D-0E-0F");
    HardwareIds ids(source);
    std::vector<std::string> singles;
    const std::string list = ids.getMacList(&singles);
    EXPECT_EQ(list, GetParam().expected);
    // The single addresses are the list's pieces, in the list's order.
    std::string joined;
    for (const std::string &address : singles)
        joined += (joined.empty() ? "" : "+") + address;
    EXPECT_EQ(joined, list);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, AdapterListTest,
    testing::Values(AdapterCase{"OnePciEthernet",
                                {pciEthernet("eth0", "00-1a-2b-3c-4d-5e")},
                                "00-1A-2B-3C-4D-5E"},
                    AdapterCase{"SeveralSortedAndJoined",
                                {pciEthernet("eth1", "A0-00-00-00-00-02"),
                                 pciEthernet("eth0", "00-1B-00-00-00-01"),
                                 pciEthernet("eth2", "3C-00-00-00-00-03")},
                                "00-1B-00-00-00-01+3C-00-00-00-00-03+A0-00-00-00-00-02"},
                    AdapterCase{"DuplicatesKept",
                                {pciEthernet("eth0", "00-11-22-33-44-55"),
                                 pciEthernet("eth1", "00-11-22-33-44-55")},
                                "00-11-22-33-44-55+00-11-22-33-44-55"},
                    // Ethernet first: the wireless and the virtual adapter are left out.
                    AdapterCase{"EthernetBeforeWireless",
                                {adapter("wlan0", Link::Wireless, true, "00-00-00-00-00-0A"),
                                 pciEthernet("eth0", "00-00-00-00-00-0B"),
                                 adapter("docker0", Link::Ethernet, false, "02-42-00-00-00-01")},
                                "00-00-00-00-00-0B"},
                    // Only a wireless adapter: the second source takes every physical adapter.
                    AdapterCase{"WirelessOnly",
                                {adapter("wlan0", Link::Wireless, true, "00-00-00-00-00-0A")},
                                "00-00-00-00-00-0A"},
                    // No physical PCI adapter: one address of any adapter, the last first, skipping
                    // the shared VMware addresses and the loopback.
                    AdapterCase{"VirtualAndUsbOnly",
                                {adapter("lo", Link::Loopback, false, "00-00-00-00-00-00"),
                                 adapter("usb0", Link::Ethernet, false, "02-00-00-00-00-AA"),
                                 adapter("vmnet1", Link::Ethernet, false, "00-50-56-C0-00-01"),
                                 adapter("vmnet8", Link::Ethernet, false, "00-50-56-C0-00-08")},
                                "02-00-00-00-00-AA"},
                    // Nothing else: the UUID node.
                    AdapterCase{"OnlySharedVirtualAddresses",
                                {adapter("vmnet8", Link::Ethernet, false, "00-50-56-C0-00-08")},
                                "0A-0B-0C-0D-0E-0F"},
                    AdapterCase{"NoAdapter", {}, "0A-0B-0C-0D-0E-0F"}),
    [](const testing::TestParamInfo<AdapterCase> &info) { return info.param.name; });

TEST(HardwareIds, AsksForThePhysicalAdaptersOnce)
{
    auto source = std::make_shared<FixedHardwareSource>();
    source->adapters = {pciEthernet("eth0", "00-00-00-00-00-01")};
    HardwareIds ids(source);
    EXPECT_EQ(ids.getMacList(), "00-00-00-00-00-01");
    // An adapter that appears later is no physical adapter for this process.
    source->adapters.push_back(pciEthernet("eth1", "00-00-00-00-00-02"));
    EXPECT_EQ(ids.getMacList(), "00-00-00-00-00-01");
    EXPECT_TRUE(ids.isPhysicalAdapter("eth0"));
    EXPECT_FALSE(ids.isPhysicalAdapter("eth1"));
    EXPECT_FALSE(ids.isPhysicalAdapter("ETH0"));
}

TEST(HardwareIds, KeepsTheAttributeDiskIdOnceFoundAndAsksAgainWhileEmpty)
{
    auto source = std::make_shared<FixedHardwareSource>();
    HardwareIds ids(source);
    EXPECT_EQ(ids.getDiskIdByWmi(), "");
    source->attributes = DiskAttributes{"Disk", "1", "S1"};
    EXPECT_EQ(ids.getDiskIdByWmi(), "Disk1   S1                  ");
    source->attributes = DiskAttributes{"Other", "2", "S2"};
    EXPECT_EQ(ids.getDiskIdByWmi(), "Disk1   S1                  ");
}

} // namespace

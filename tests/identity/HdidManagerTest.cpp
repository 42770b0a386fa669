// The hardware-id manager on fixed hardware and a set clock: what it derives, what it stores
// with which types, when it checks again and when it keeps the stored id.
#include "FixedHardware.h"
#include "IdentityChecks.h"

#include "identity/HdidManager.h"
#include "identity/HdidStore.h"

#include <platform/NamedMutex.h>

#include <gtest/gtest.h>

#include <memory>

using namespace kpallex::test;
using hdid::DiskAttributes;
using hdid::HdidManager;
using std::chrono::milliseconds;

namespace {

const std::string kDiskA = "SamsRVT0S3Z9NB0K123456X     ";
const std::string kAdaptersA = "00-1A-2B-3C-4D-5E+00-1A-2B-3C-4D-5F";
const std::string kDiskB = "WDC 01.0WD-WCC6Y7654321";

std::shared_ptr<FixedHardwareSource> hardwareA()
{
    auto source = std::make_shared<FixedHardwareSource>();
    source->attributes = DiskAttributes{"Samsung SSD 860 EVO", "RVT04B6Q", "S3Z9NB0K123456X"};
    source->adapters = {pciEthernet("eth1", "00-1A-2B-3C-4D-5F"),
                        pciEthernet("eth0", "00-1A-2B-3C-4D-5E")};
    return source;
}

class HdidManagerTest : public testing::Test
{
protected:
    void SetUp() override { clearUserRegistry(); }

    // A fresh manager stands for a fresh process.
    std::u16string getOnce(const std::shared_ptr<FixedHardwareSource> &source,
                           milliseconds timeout = milliseconds(5000))
    {
        HdidManager manager(source, [this] { return m_clock.now(); });
        return manager.get(timeout);
    }

    // Every value the manager keeps, to tell whether a call wrote anything.
    std::vector<std::optional<kplatform::RegistryValue>> snapshot() const
    {
        std::vector<std::optional<kplatform::RegistryValue>> values;
        for (const char *name : {"InfoHD3_C", "InfoHD3t", "InfoHD3Verify_C"})
            values.push_back(registryValue(commonKey(), name));
        for (const char *name : {"InfoCurHardInfo", "InfoLastHardInfo", "InfoHDModifiedType"})
            values.push_back(registryValue(changeKey(), name));
        return values;
    }

    ManualUtcClock m_clock{utc(2026, 3, 7, 23)};
};

TEST_F(HdidManagerTest, DerivesTheIdFromDiskAndAdaptersAndStoresItWithItsRecords)
{
    const std::u16string id = getOnce(hardwareA());
    const std::string expected = pythonMd5(kDiskA + "|" + kAdaptersA);
    EXPECT_EQ(id, u16(expected));

    EXPECT_EQ(registryValue(commonKey(), "InfoHD3_C"),
              kplatform::RegistryValue::fromText(u16(expected)));
    EXPECT_EQ(registryValue(commonKey(), "InfoHD3t"), kplatform::RegistryValue::fromDword(7));
    // The verify record: UTF-16LE text with its terminating zero, as binary data.
    const std::string record = "2026-3-7|" + kDiskA + "|" + kAdaptersA;
    std::vector<uint8_t> bytes;
    for (const char c : record) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(0);
    }
    bytes.insert(bytes.end(), {0, 0});
    EXPECT_EQ(registryValue(commonKey(), "InfoHD3Verify_C"),
              kplatform::RegistryValue::fromBytes(bytes));

    EXPECT_EQ(registryText(changeKey(), "InfoCurHardInfo"),
              pythonMd5(kDiskA) + "|" + pythonMd5(kAdaptersA));
    EXPECT_EQ(registryText(changeKey(), "InfoLastHardInfo"), "");
    EXPECT_EQ(registryText(changeKey(), "InfoHDModifiedType"),
              "hdidRecalByOldHdidFromRegIsEmpty|2026-3-7");
}

TEST_F(HdidManagerTest, DerivesTheIdFromTheUuidNodeOnAMachineWithoutDiskOrAdapter)
{
    EXPECT_EQ(getOnce(std::make_shared<FixedHardwareSource>()),
              u16(pythonMd5("|02-00-00-00-00-01")));
}

TEST_F(HdidManagerTest, DerivesAMissingIdEvenWhenTodaysCheckWasStartedElsewhere)
{
    // Another process wrote today's day and died before its check stored an id.
    hdid::HdidStore().setCheckDay(7);
    EXPECT_EQ(getOnce(hardwareA()), u16(pythonMd5(kDiskA + "|" + kAdaptersA)));
}

TEST_F(HdidManagerTest, AdoptsTheOlderIdWhenNoCurrentOneIsStored)
{
    kplatform::RegistryKey(kplatform::RegistryHive::CurrentUser, commonKey())
        .write("InfoHD2", kplatform::RegistryValue::fromText(u"0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(getOnce(hardwareA()), u"0123456789abcdef0123456789abcdef");
    EXPECT_EQ(registryText(changeKey(), "InfoHDModifiedType"),
              "hdidRecalByHdidFromRegIsEmpty|2026-3-7");
}

TEST_F(HdidManagerTest, ChecksOncePerUtcDayByTheStoredDayOfTheMonth)
{
    auto source = hardwareA();
    getOnce(source);
    EXPECT_EQ(source->diskQueries, 1);

    // Later the same UTC day, in another process: nothing is asked and nothing written.
    const auto before = snapshot();
    m_clock.set(utc(2026, 3, 7, 23) + std::chrono::minutes(50));
    getOnce(source);
    EXPECT_EQ(source->diskQueries, 1);
    EXPECT_EQ(snapshot(), before);

    // The next UTC day checks (and finds the hardware unchanged: only the day is written).
    m_clock.set(utc(2026, 3, 8, 0));
    getOnce(source);
    EXPECT_EQ(source->diskQueries, 2);
    EXPECT_EQ(registryValue(commonKey(), "InfoHD3t"), kplatform::RegistryValue::fromDword(8));

    // A month later on the same day of the month there is no check.
    m_clock.set(utc(2026, 4, 8, 12));
    getOnce(source);
    EXPECT_EQ(source->diskQueries, 2);
}

struct ChangeCase
{
    const char *name;
    bool newDisk;
    std::vector<hdid::NetworkAdapter> adapters;
    bool recomputed;
};

void PrintTo(const ChangeCase &value, std::ostream *out)
{
    *out << value.name;
}

class HardwareChangeTest : public HdidManagerTest, public testing::WithParamInterface<ChangeCase>
{
};

TEST_P(HardwareChangeTest, RecomputesOnlyWhenNeitherDiskNorAnyAdapterIsInTheRecord)
{
    const std::u16string first = getOnce(hardwareA());
    const auto stored = snapshot();

    auto changed = hardwareA();
    if (GetParam().newDisk)
        changed->identify = identifyBlock("WDC WD10EZEX", "01.01A01", "WD-WCC6Y7654321");
    changed->adapters = GetParam().adapters;
    changed->delay = milliseconds(300);
    m_clock.advance(std::chrono::hours(24));
    // The check runs beside the caller, which gets the stored id at once.
    EXPECT_EQ(getOnce(changed), first);

    const std::u16string now = hdid::HdidStore().id();
    if (!GetParam().recomputed) {
        EXPECT_EQ(now, first);
        auto expected = stored;
        expected[1] = kplatform::RegistryValue::fromDword(8); // only the day moved on
        EXPECT_EQ(snapshot(), expected);
        return;
    }
    const std::string adapters = hdid::HardwareIds(changed).getMacList();
    EXPECT_EQ(now, u16(pythonMd5(kDiskB + "|" + adapters)));
    EXPECT_EQ(registryText(changeKey(), "InfoHDModifiedType"),
              "hdidRecalByHdidIsVerifyNotSuccess|2026-3-8");
    EXPECT_EQ(registryText(changeKey(), "InfoLastHardInfo"),
              pythonMd5(kDiskA) + "|" + pythonMd5(kAdaptersA));
    EXPECT_EQ(registryText(changeKey(), "InfoCurHardInfo"),
              pythonMd5(kDiskB) + "|" + pythonMd5(adapters));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HardwareChangeTest,
    testing::Values(
        ChangeCase{"SameDiskNewAdapters", false, {pciEthernet("eth0", "AA-00-00-00-00-01")}, false},
        ChangeCase{
            "NewDiskOneAdapterKept",
            true,
            {pciEthernet("eth0", "AA-00-00-00-00-01"), pciEthernet("eth1", "00-1A-2B-3C-4D-5F")},
            false},
        ChangeCase{"NewDiskNewAdapters", true, {pciEthernet("eth0", "AA-00-00-00-00-01")}, true}),
    [](const testing::TestParamInfo<ChangeCase> &info) { return info.param.name; });

TEST_F(HdidManagerTest, RecomputesFromTheCurrentHardwareWhenTheVerifyRecordIsGone)
{
    getOnce(hardwareA());
    kplatform::RegistryKey(kplatform::RegistryHive::CurrentUser, commonKey())
        .remove("InfoHD3Verify_C");
    auto changed = hardwareA();
    changed->adapters = {pciEthernet("eth0", "AA-00-00-00-00-01")};
    m_clock.advance(std::chrono::hours(24));
    getOnce(changed);
    EXPECT_EQ(hdid::HdidStore().id(), u16(pythonMd5(kDiskA + "|AA-00-00-00-00-01")));
    EXPECT_EQ(registryText(changeKey(), "InfoHDModifiedType"),
              "hdidRecalByHdidVerifyFromRegIsEmpty|2026-3-8");
}

TEST_F(HdidManagerTest, ReturnsNothingWhenTheFirstDerivationOutlastsTheWaitAndTheIdLater)
{
    auto source = hardwareA();
    source->delay = milliseconds(1500);
    HdidManager manager(source, [this] { return m_clock.now(); });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(manager.get(milliseconds(50)), u"");
    EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(1000));
    // The check finishes on its own and stores its result for later calls.
    while (source->finishedDiskQueries == 0)
        std::this_thread::sleep_for(milliseconds(20));
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(manager.get(milliseconds(50)), u16(pythonMd5(kDiskA + "|" + kAdaptersA)));
    EXPECT_EQ(source->diskQueries, 1);
}

TEST_F(HdidManagerTest, ReadsTheStoredIdWithoutTheMutexWhenAnotherHolderKeepsItPastTheBound)
{
    hdid::HdidStore().setId(u"0123456789abcdef0123456789abcdef");
    kplatform::NamedMutex holder(HdidManager::kMutexName);
    ASSERT_TRUE(holder.tryLock(0));
    auto source = hardwareA();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(getOnce(source, milliseconds(200)), u"0123456789abcdef0123456789abcdef");
    EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(2000));
    // Without the mutex there is no daily check.
    EXPECT_EQ(source->diskQueries, 0);
    EXPECT_FALSE(registryValue(commonKey(), "InfoHD3t").has_value());
}

TEST_F(HdidManagerTest, WaitsForARunningCheckBeforeItGoes)
{
    auto source = hardwareA();
    source->delay = milliseconds(1000);
    {
        HdidManager manager(source, [this] { return m_clock.now(); });
        manager.get(milliseconds(10));
        EXPECT_EQ(source->finishedDiskQueries, 0);
    }
    // The check had the manager's state to the end and stored its id before the manager went.
    EXPECT_EQ(source->finishedDiskQueries, 1);
    EXPECT_EQ(hdid::HdidStore().id(), u16(pythonMd5(kDiskA + "|" + kAdaptersA)));
}

struct RegistryDataCase
{
    const char *name;
    std::vector<uint8_t> data;
    size_t capacity;
    std::u16string expected;
};

void PrintTo(const RegistryDataCase &value, std::ostream *out)
{
    *out << value.name;
}

// `units` UTF-16LE letters "a" with no terminator.
std::vector<uint8_t> unterminatedText(size_t units)
{
    std::vector<uint8_t> data;
    for (size_t i = 0; i < units; ++i)
        data.insert(data.end(), {'a', 0});
    return data;
}

class RegistryDataTest : public testing::TestWithParam<RegistryDataCase>
{
};

TEST_P(RegistryDataTest, ReadsTextUpToTheFirstZeroWithinTheBuffer)
{
    EXPECT_EQ(hdid::textFromRegistryData(GetParam().data, GetParam().capacity),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, RegistryDataTest,
    testing::Values(RegistryDataCase{"Empty", {}, 520, u""},
                    RegistryDataCase{"OneByte", {'a'}, 520, u""},
                    RegistryDataCase{"OnlyTerminator", {0, 0}, 520, u""},
                    RegistryDataCase{"Terminated", {'a', 0, 'b', 0, 0, 0}, 520, u"ab"},
                    RegistryDataCase{"Unterminated", {'a', 0, 'b', 0}, 520, u"ab"},
                    RegistryDataCase{"OddTail", {'a', 0, 'b'}, 520, u"a"},
                    RegistryDataCase{"EmbeddedZero", {'a', 0, 0, 0, 'b', 0}, 520, u"a"},
                    RegistryDataCase{"WideCharacter", {0xac, 0x20, 0, 0}, 520, u"\u20ac"},
                    RegistryDataCase{"DoesNotFit", {'a', 0, 'b', 0, 0, 0}, 4, u""},
                    // A buffer filled to its last byte leaves that unit to the terminator.
                    RegistryDataCase{"FillsTheBuffer", unterminatedText(260), 520,
                                     std::u16string(259, u'a')},
                    RegistryDataCase{"FillsASmallBuffer", {'a', 0, 'b', 0}, 4, u"a"},
                    RegistryDataCase{"OneUnitShortOfFull", unterminatedText(259), 520,
                                     std::u16string(259, u'a')}),
    [](const testing::TestParamInfo<RegistryDataCase> &info) { return info.param.name; });

TEST_F(HdidManagerTest, ReadsAStoredValueOfAnotherTypeWithoutFailing)
{
    kplatform::RegistryKey key(kplatform::RegistryHive::CurrentUser, commonKey());
    key.write("InfoHD3_C", kplatform::RegistryValue::fromBytes({'x'}));
    EXPECT_EQ(hdid::HdidStore().id(), u"");
    key.write("InfoHD3t", kplatform::RegistryValue::fromText(u"7"));
    EXPECT_EQ(hdid::HdidStore().checkDay(), 0u);
    key.write("InfoHD3_C", kplatform::RegistryValue::fromText(std::u16string(300, u'a')));
    EXPECT_EQ(hdid::HdidStore().id(), u"");
}

TEST_F(HdidManagerTest, ReadsBackAVerifyRecordOfManyAdapters)
{
    std::u16string record = u"2026-3-7|disk|";
    for (int i = 0; i < 20; ++i)
        record += u"00-00-00-00-00-0" + std::u16string(1, char16_t(u'A' + i % 6)) + u"+";
    hdid::HdidStore().setVerifyRecord(record);
    EXPECT_EQ(hdid::HdidStore().verifyRecord(), record);
}

} // namespace

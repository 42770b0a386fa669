/*
 * Checks the memory and power queries against inputs the tests choose through environment
 * variables. KPALLEX_TEST_MEMORY stands in for the machine's memory figures, and
 * KPALLEX_POWER_SUPPLY_DIR points the battery query at a folder of small text files built by the
 * fixture. Both variables belong to the whole process, so each test sets or clears the one it
 * depends on before it queries.
 */
#include <platform/SystemStatus.h>

#include <TestEnvironment.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace {

TEST(MemoryStatus, TakesTheTestOverrideInBytes)
{
    // The total comes first, then the available part, both in bytes.
    setenv("KPALLEX_TEST_MEMORY", "1677721600,209715200", 1);
    kplatform::MemoryStatus status;
    ASSERT_TRUE(kplatform::memoryStatus(&status));
    EXPECT_EQ(status.totalPageFile, 1677721600u);
    EXPECT_EQ(status.availablePageFile, 209715200u);

    // A malformed override must make the call fail: a missing half, a sign, trailing letters, or
    // 23 digits, which no 64-bit number can hold.
    for (const char *bad :
         {"", "1600", "1600,", ",200", "-1,5", "1x,2", "99999999999999999999999,1"}) {
        SCOPED_TRACE(bad);
        setenv("KPALLEX_TEST_MEMORY", bad, 1);
        EXPECT_FALSE(kplatform::memoryStatus(&status));
    }
    unsetenv("KPALLEX_TEST_MEMORY");
}

TEST(MemoryStatus, ReadsTheCommitLimitOfThisMachine)
{
    unsetenv("KPALLEX_TEST_MEMORY");
    kplatform::MemoryStatus status;
    ASSERT_TRUE(kplatform::memoryStatus(&status));
    EXPECT_GT(status.totalPageFile, 0u);
    EXPECT_GT(status.availablePageFile, 0u);
    EXPECT_LE(status.availablePageFile, status.totalPageFile);
    EXPECT_FALSE(kplatform::memoryStatus(nullptr));
}

class PowerStatus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = kpallex::test::makeDir("power_supply");
        setenv("KPALLEX_POWER_SUPPLY_DIR", m_dir.toUtf8().constData(), 1);
    }
    // Each map entry becomes one file named by its key, with a newline after the content. The
    // ASSERT leaves only this helper, not the calling test.
    void addSupply(const QString &name, const std::map<QString, QByteArray> &files)
    {
        QDir().mkpath(m_dir + '/' + name);
        for (const auto &[file, content] : files) {
            QFile out(m_dir + '/' + name + '/' + file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(content + "\n");
        }
    }
    kplatform::PowerStatus read()
    {
        kplatform::PowerStatus status;
        status.batteryLifePercent = 7; // must be overwritten
        EXPECT_TRUE(kplatform::powerStatus(&status));
        return status;
    }
    QString m_dir;
};

TEST_F(PowerStatus, ReportsNoBatteryOnADesktop)
{
    addSupply("AC", {{"type", "Mains"}, {"online", "1"}});
    const auto status = read();
    // 255 means no battery, outside the 0 to 100 of a real percentage.
    EXPECT_EQ(status.batteryLifePercent, 255);
    EXPECT_TRUE(status.acOnline);
}

TEST_F(PowerStatus, ReportsNoBatteryWithoutAnySupplyFolder)
{
    setenv("KPALLEX_POWER_SUPPLY_DIR", (m_dir + "/missing").toUtf8().constData(), 1);
    const auto status = read();
    EXPECT_EQ(status.batteryLifePercent, 255);
    EXPECT_TRUE(status.acOnline);
}

TEST_F(PowerStatus, ReportsTheBatteryOfALaptop)
{
    addSupply("AC", {{"type", "Mains"}, {"online", "0"}});
    addSupply(
        "BAT0",
        {{"type", "Battery"}, {"capacity", "57"}, {"status", "Discharging"}, {"present", "1"}});
    const auto status = read();
    EXPECT_EQ(status.batteryLifePercent, 57);
    EXPECT_FALSE(status.acOnline);
}

// Only BAT0 and BAT1 count: (80 + 40) / 2 = 60. Counting the device's 5 as well would give about
// 41, and the absent BAT2's 0 would give 40. With no mains entry, acOnline has only the batteries
// to go by.
TEST_F(PowerStatus, AveragesTheMachinesBatteriesAndIgnoresThoseOfDevices)
{
    addSupply("BAT0", {{"type", "Battery"}, {"capacity", "80"}, {"status", "Charging"}});
    addSupply("BAT1", {{"type", "Battery"}, {"capacity", "40"}, {"status", "Charging"}});
    addSupply("hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "5"}});
    addSupply("BAT2", {{"type", "Battery"}, {"present", "0"}, {"capacity", "0"}});
    const auto status = read();
    EXPECT_EQ(status.batteryLifePercent, 60);
    EXPECT_TRUE(status.acOnline);
}

} // namespace

// The twelve attributes from the host's configuration and stores, the core fields, the
// comparison of filter sets and the bucket number.
#include "FixedHardware.h"
#include "IdentityChecks.h"

#include "KPallexCommonFilters.h"
#include "identity/GetHdid.h"
#include "identity/HdidManager.h"
#include "identity/KPallexFilterSources.h"

#include <tolk/tolk.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kpallex::test;
using Filters = QMap<QString, QVariant>;
using Match = KPallexCommonFilters::Match;

namespace {

const std::string kDisk = "Disk1.0 SERIAL-1            ";
const std::string kAdapters = "00-11-22-33-44-55";

// The process's hardware, fixed before anything asks for the id.
void useFixedHardware()
{
    static const bool configured = [] {
        auto source = std::make_shared<FixedHardwareSource>();
        source->attributes = hdid::DiskAttributes{"Disk", "1.0", "SERIAL-1"};
        source->adapters = {pciEthernet("eth0", kAdapters.c_str())};
        return hdid::HdidManager::configureInstance(
            source, [] { return std::chrono::system_clock::now(); });
    }();
    ASSERT_TRUE(configured);
}

class CommonFiltersTest : public testing::Test
{
protected:
    void SetUp() override
    {
        useFixedHardware();
        m_power = makeDir(QStringLiteral("power"));
        setenv("KPALLEX_POWER_SUPPLY_DIR", m_power.toLocal8Bit().constData(), 1);
    }

    void addBattery(int capacity) const
    {
        QDir(m_power).mkpath(QStringLiteral("BAT0"));
        writeFile(m_power + QStringLiteral("/BAT0/type"), "Battery\n");
        writeFile(m_power + QStringLiteral("/BAT0/capacity"), QByteArray::number(capacity) + '\n');
    }

    static void writeFile(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    QString m_power;
};

TEST_F(CommonFiltersTest, BuildsTheTwelveAttributesFromTheHost)
{
    writeHostConfig(
        {QStringLiteral("info/version=12.1.0.23456"), QStringLiteral("info/distribNumber=1024"),
         QStringLiteral("info/osName=Linux"), QStringLiteral("info/osVersion=6.1.0-18-amd64"),
         QStringLiteral("info/productIdentifier=pro"), QStringLiteral("info/uiLanguage=de_DE")});
    {
        tolk::KTavoCloudSettings cloud(QSettings::UserScope);
        cloud.setValue(QStringLiteral("userinfo/userid"), QStringLiteral("123456789012"));
        cloud.setValue(QStringLiteral("userinfo/companyid"), 42);
        tolk::KPluginsSettings plugins(QSettings::UserScope);
        plugins.setValue(QStringLiteral("kaccountsdk/default/data/LastLoginUserId"), 987);
    }
    addBattery(80);

    const Filters expected{
        {QStringLiteral("cid"), QStringLiteral("10")},
        {QStringLiteral("hdid"), QString::fromStdString(pythonMd5(kDisk + "|" + kAdapters))},
        {QStringLiteral("version"), QStringLiteral("12.1.0.23456")},
        {QStringLiteral("distrib_number"), QStringLiteral("1024")},
        {QStringLiteral("osname"), QStringLiteral("Linux")},
        {QStringLiteral("osversion"), QStringLiteral("6.1.0")},
        {QStringLiteral("device_type"), QStringLiteral("laptop")},
        {QStringLiteral("product_type"), QStringLiteral("pro")},
        {QStringLiteral("user_id"), QStringLiteral("123456789012")},
        {QStringLiteral("latest_login_user_id"), QStringLiteral("987")},
        {QStringLiteral("company_id"), QStringLiteral("42")},
        {QStringLiteral("lang"), QStringLiteral("de_DE")},
    };
    const Filters filters = KPallexCommonFilters::getAllFilters();
    EXPECT_EQ(filters, expected);
    for (const QVariant &value : filters)
        EXPECT_EQ(value.userType(), QMetaType::QString);
    EXPECT_EQ(KPallexCommonFilters::getTavoVersion(), QStringLiteral("12.1.0.23456"));
}

TEST_F(CommonFiltersTest, FallsBackWhereTheHostHasNothing)
{
    writeHostConfig({QStringLiteral("info/osVersion=10.0.19045")});
    {
        tolk::KTavoCloudSettings cloud(QSettings::UserScope);
        cloud.setValue(QStringLiteral("userinfo/userid"), QStringLiteral("not a number"));
    }
    addBattery(80);
    // A battery without a charge figure is no battery.
    writeFile(m_power + QStringLiteral("/BAT0/capacity"), "unknown\n");

    const Filters filters = KPallexCommonFilters::getAllFilters();
    EXPECT_EQ(filters.value(QStringLiteral("distrib_number")), QStringLiteral("x.x"));
    EXPECT_EQ(filters.value(QStringLiteral("osversion")), QStringLiteral("10.0.19045"));
    EXPECT_EQ(filters.value(QStringLiteral("user_id")), QStringLiteral("0"));
    EXPECT_EQ(filters.value(QStringLiteral("latest_login_user_id")), QStringLiteral("0"));
    EXPECT_EQ(filters.value(QStringLiteral("company_id")), QStringLiteral("0"));
    EXPECT_EQ(filters.value(QStringLiteral("device_type")), QStringLiteral("desktop"));
    EXPECT_EQ(filters.value(QStringLiteral("cid")), QStringLiteral("10"));
    EXPECT_EQ(filters.size(), 12);
}

TEST_F(CommonFiltersTest, CallsAMachineWithoutPowerSuppliesADesktop)
{
    EXPECT_EQ(KPallexCommonFilters::getAllFilters().value(QStringLiteral("device_type")),
              QStringLiteral("desktop"));
    addBattery(100);
    EXPECT_EQ(KPallexCommonFilters::getAllFilters().value(QStringLiteral("device_type")),
              QStringLiteral("laptop"));
}

TEST_F(CommonFiltersTest, GetHdidCutsTheIdToTheBuffer)
{
    const std::string id = pythonMd5(kDisk + "|" + kAdapters);
    char16_t large[40] = {};
    ASSERT_NE(GetHdid(large, 40), 0);
    EXPECT_EQ(std::u16string(large), u16(id));
    char16_t small[10];
    std::fill(std::begin(small), std::end(small), u'#');
    ASSERT_NE(GetHdid(small, 10), 0);
    EXPECT_EQ(std::u16string(small), u16(id.substr(0, 9)));
    EXPECT_EQ(GetHdid(nullptr, 40), 0);
    EXPECT_EQ(GetHdid(large, 0), 0);
}

TEST(CommonFilters, KnowsTheEightCoreFieldsExactly)
{
    for (const char *name : {"cid", "hdid", "version", "distrib_number", "osname", "osversion",
                             "device_type", "product_type"})
        EXPECT_TRUE(KPallexCommonFilters::containsCoreFields(QString::fromLatin1(name))) << name;
    for (const char *name :
         {"HDID", "user_id", "latest_login_user_id", "company_id", "lang", "", "cid "})
        EXPECT_FALSE(KPallexCommonFilters::containsCoreFields(QString::fromLatin1(name))) << name;
}

struct MatchCase
{
    const char *name;
    Filters a;
    Filters b;
    Match expected;
};

void PrintTo(const MatchCase &value, std::ostream *out)
{
    *out << value.name;
}

class MatchTest : public testing::TestWithParam<MatchCase>
{
};

TEST_P(MatchTest, ComparesKeysAndValues)
{
    EXPECT_EQ(KPallexCommonFilters::matchTypeAsCompare(GetParam().a, GetParam().b),
              GetParam().expected);
    EXPECT_EQ(KPallexCommonFilters::matchTypeAsCompare(GetParam().b, GetParam().a),
              GetParam().expected);
}

const Filters kBase{{QStringLiteral("a"), QStringLiteral("1")},
                    {QStringLiteral("b"), QStringLiteral("2")}};

INSTANTIATE_TEST_SUITE_P(Cases, MatchTest,
                         testing::Values(MatchCase{"Copy", kBase, kBase, Match::Equal},
                                         MatchCase{"BuiltInAnotherOrder",
                                                   kBase,
                                                   {{QStringLiteral("b"), QStringLiteral("2")},
                                                    {QStringLiteral("a"), QStringLiteral("1")}},
                                                   Match::Equal},
                                         MatchCase{"OneValueDiffers",
                                                   kBase,
                                                   {{QStringLiteral("a"), QStringLiteral("1")},
                                                    {QStringLiteral("b"), QStringLiteral("3")}},
                                                   Match::Different},
                                         MatchCase{"SameValuesOtherKeys",
                                                   kBase,
                                                   {{QStringLiteral("a"), QStringLiteral("1")},
                                                    {QStringLiteral("c"), QStringLiteral("2")}},
                                                   Match::Different},
                                         MatchCase{"DifferentSizes",
                                                   kBase,
                                                   {{QStringLiteral("a"), QStringLiteral("1")}},
                                                   Match::Different},
                                         MatchCase{"TextAndNumber",
                                                   kBase,
                                                   {{QStringLiteral("a"), 1},
                                                    {QStringLiteral("b"), QStringLiteral("2")}},
                                                   Match::Equal},
                                         MatchCase{"BothEmpty", {}, {}, Match::Equal}),
                         [](const testing::TestParamInfo<MatchCase> &info) {
                             return info.param.name;
                         });

TEST(CommonFilters, GivesTheMatchValuesTheirNumbers)
{
    EXPECT_EQ(static_cast<int>(Match::Equal), 0);
    EXPECT_EQ(static_cast<int>(Match::Different), 3);
}

TEST(BucketNumber, AddsThePiecesOfEightHexDigits)
{
    EXPECT_EQ(bucketNumberOf(QString()), 0);
    EXPECT_EQ(bucketNumberOf(QStringLiteral("0123456789abcdef0123456789abcdef")), 172);
    EXPECT_EQ(bucketNumberOf(QStringLiteral("1234567")), 0x67);
    // A piece that is not hexadecimal counts 0; the last piece may be short: 0 + 0xff + 1.
    EXPECT_EQ(bucketNumberOf(QStringLiteral("zzzzzzzz000000ff1")), 0);
    EXPECT_EQ(bucketNumberOf(QStringLiteral("ffffffffffffffff")), 0xfe);
}

TEST(BucketNumber, IsTakenOnceFromTheHostsOwnHardwareId)
{
    writeHostConfig({QStringLiteral("info/hostHdid=0123456789abcdef0123456789abcdef")});
    EXPECT_EQ(KPallexCommonFilters::bucketNumber(), 172);
    writeHostConfig({QStringLiteral("info/hostHdid=1234567")});
    EXPECT_EQ(KPallexCommonFilters::bucketNumber(), 172);
}

} // namespace

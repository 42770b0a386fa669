// The settings table: stored value -> getter result, for defaults, conversions, clamps and test
// mode on and off. The loader may run again in one process, so the cases share a process; the
// values a process fixes once (host switches, cloud values) are in KPallexProcessValuesTest.
#include "foundation/KPallexConfig.h"

#include "FoundationTestSupport.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <functional>

using namespace kpallex::test;

namespace {

using Getter = std::function<QVariant(const KPallexConfig &)>;

struct SettingCase
{
    const char *name;
    QVariantMap stored;
    // The test access code goes into "testMagic" (test mode is then on unless "testMode" says
    // otherwise).
    bool grantTestAccess;
    Getter getter;
    QVariant expected;
};

void PrintTo(const SettingCase &c, std::ostream *os)
{
    *os << c.name;
}

QVariant swapTotal(const KPallexConfig &config)
{
    quint64 total = 0, required = 0;
    config.swapThresholds(total, required);
    return total;
}

QVariant swapRequired(const KPallexConfig &config)
{
    quint64 total = 0, required = 0;
    config.swapThresholds(total, required);
    return required;
}

const Getter logEnabled = [](const KPallexConfig &) { return KPallexConfig::isLogEnabled(); };
const Getter enabled = [](const KPallexConfig &) { return KPallexConfig::isEnabled(); };
const Getter errorReport = [](const KPallexConfig &) { return KPallexConfig::errorReportOfTlm(); };
const Getter rightReport = [](const KPallexConfig &) { return KPallexConfig::rightReportOfTlm(); };
const Getter dailyProbe = [](const KPallexConfig &) {
    return KPallexConfig::dailyProbeTlmProbability();
};
const Getter diffExc = [](const KPallexConfig &) { return KPallexConfig::diffExcProbability(); };
const Getter downloadRequest = [](const KPallexConfig &) {
    return KPallexConfig::downloadRequestProbability();
};
const Getter oldFileExc = [](const KPallexConfig &) {
    return KPallexConfig::oldFileExcProbability();
};
const Getter validPersonas = [](const KPallexConfig &) {
    return KPallexConfig::validPersonasDuration();
};
const Getter flowControl = [](const KPallexConfig &) {
    return KPallexConfig::flowControlDuration();
};
const Getter lowest = [](const KPallexConfig &) { return KPallexConfig::lowestRandomInterval(); };
const Getter highest = [](const KPallexConfig &) { return KPallexConfig::highestRandomInterval(); };
const Getter testMode = [](const KPallexConfig &c) { return c.isTestMode(); };
const Getter timer = [](const KPallexConfig &c) { return c.timerInterval(); };
const Getter requestInterval = [](const KPallexConfig &c) { return c.requestInterval(); };
const Getter envMode = [](const KPallexConfig &c) { return c.i18nTestEnvMode(); };
const Getter accountChanged = [](const KPallexConfig &c) {
    return c.enableAccountChangedRequest();
};
const Getter saveCryptJson = [](const KPallexConfig &c) { return c.enableSaveCryptJsonData(); };
const Getter testHeader = [](const KPallexConfig &c) { return c.enableTestHeader(); };
const Getter idsUrl = [](const KPallexConfig &c) { return c.idsUrl(60).toString(); };
const Getter langProbeUrl = [](const KPallexConfig &c) {
    return c.langProbeUrl(60, true).toString();
};

const bool on = true;
const bool off = false;

const SettingCase kCases[] = {
    // Defaults with an empty store.
    {"LogDefaultsToOn", {}, off, logEnabled, true},
    {"EnableDefaultsToOn", {}, off, enabled, true},
    {"ErrorReportDefault", {}, off, errorReport, 1000u},
    {"RightReportDefault", {}, off, rightReport, 1},
    {"DailyProbeDefault", {}, off, dailyProbe, 1000u},
    {"DiffExcDefault", {}, off, diffExc, 1000u},
    {"DownloadRequestDefault", {}, off, downloadRequest, 1u},
    {"OldFileExcDefault", {}, off, oldFileExc, 1000u},
    {"ValidPersonasDefault", {}, off, validPersonas, 604800u},
    {"FlowControlDefault", {}, off, flowControl, 86400u},
    {"SwapTotalDefault", {}, off, swapTotal, quint64(1600)},
    {"SwapRequiredDefault", {}, off, swapRequired, quint64(200)},
    {"LowestIntervalDefault", {}, off, lowest, 1800},
    {"HighestIntervalDefault", {}, off, highest, 3600},
    {"TestModeDefaultsToOff", {}, off, testMode, false},
    {"TimerDefault", {}, off, timer, 600},
    {"RequestIntervalAbsentMeansNone", {}, off, requestInterval, qint64(-1)},
    {"EnvModeDefault", {}, off, envMode, QStringLiteral("prod")},
    {"AccountChangedDefaultsToOn", {}, off, accountChanged, true},
    {"SaveCryptJsonDefaultsToOff", {}, off, saveCryptJson, false},
    {"TestHeaderDefaultsToOff", {}, off, testHeader, false},

    // Conversions.
    {"LogTextFalseTurnsLoggingOff", {{"log", "false"}}, off, logEnabled, false},
    {"LogTextTrueKeepsLoggingOn", {{"log", "true"}}, off, logEnabled, true},
    {"LogBoolFalseTurnsLoggingOff", {{"log", false}}, off, logEnabled, false},
    {"EnableFalse", {{"enable", false}}, off, enabled, false},
    {"RateAsNonNumberLoadsAsZero", {{"DiffExcProbability", "often"}}, off, diffExc, 0u},
    {"RateStored", {{"ErrorReportOfTlm", 250}}, off, errorReport, 250u},
    {"SignedRateStoredNegative", {{"RightReportOfTlm", -3}}, off, rightReport, -3},
    {"SwapThresholdAbove32Bits",
     {{"SwapTotalThresholdMB", "5000000000"}},
     off,
     swapTotal,
     quint64(5000000000)},
    {"SwapRequiredStored", {{"SwapRequiredMB", 512}}, off, swapRequired, quint64(512)},
    {"EnvModeStored", {{"I18nTestEnvMode", "test"}}, off, envMode, QStringLiteral("test")},
    {"AccountChangedOff", {{"EnableAccountChangedRequest", false}}, off, accountChanged, false},
    {"SaveCryptJsonOn", {{"EnableSaveCryptJsonData", true}}, off, saveCryptJson, true},
    {"TestHeaderOn", {{"EnableTestHeader", "true"}}, off, testHeader, true},

    // Minimums outside test mode, and their absence inside it.
    {"ValidPersonasRaisedOutsideTestMode",
     {{"ValidPersonasDuration", 3600}},
     off,
     validPersonas,
     86400u},
    {"ValidPersonasKeptInTestMode", {{"ValidPersonasDuration", 3600}}, on, validPersonas, 3600u},
    {"ValidPersonasAboveMinimum", {{"ValidPersonasDuration", 100000}}, off, validPersonas, 100000u},
    {"FlowControlRaisedOutsideTestMode", {{"FlowControlDuration", 60}}, off, flowControl, 7200u},
    {"FlowControlKeptInTestMode", {{"FlowControlDuration", 60}}, on, flowControl, 60u},

    // Request interval: bounds outside test mode, the test key unbounded inside it.
    {"ShrinkedInterval120Becomes900",
     {{"IntervalTimeShrinkedInSec", 120}},
     off,
     requestInterval,
     qint64(900)},
    {"ShrinkedInterval7200Becomes3600",
     {{"IntervalTimeShrinkedInSec", 7200}},
     off,
     requestInterval,
     qint64(3600)},
    {"ShrinkedInterval0Becomes900",
     {{"IntervalTimeShrinkedInSec", 0}},
     off,
     requestInterval,
     qint64(900)},
    {"ShrinkedIntervalNegativeBecomes900",
     {{"IntervalTimeShrinkedInSec", -5}},
     off,
     requestInterval,
     qint64(900)},
    {"ShrinkedInterval1800Kept",
     {{"IntervalTimeShrinkedInSec", 1800}},
     off,
     requestInterval,
     qint64(1800)},
    {"ShrinkedIntervalMinusOneMeansNone",
     {{"IntervalTimeShrinkedInSec", -1}},
     off,
     requestInterval,
     qint64(-1)},
    {"TestIntervalTaken",
     {{"intervalTime", 60}, {"IntervalTimeShrinkedInSec", 7200}},
     on,
     requestInterval,
     qint64(60)},
    {"TestIntervalAbsentIgnoresShrinked",
     {{"IntervalTimeShrinkedInSec", 7200}},
     on,
     requestInterval,
     qint64(-1)},
    {"TestIntervalIgnoredOutsideTestMode",
     {{"intervalTime", 60}},
     off,
     requestInterval,
     qint64(-1)},

    // Test mode.
    {"TestModeOnWithTheAccessCode", {}, on, testMode, true},
    {"TestModeOffWhenSwitchedOff", {{"testMode", false}}, on, testMode, false},
    {"TestModeOffWithAWrongCode",
     {{"testMagic", "Tq7ZkV2mW9xR4bN8cL1pY6sH3dF0gJ5b"}},
     off,
     testMode,
     false},
    {"TestModeOffWithTheDefaultMagic", {{"testMagic", "1"}}, off, testMode, false},
    {"TimerFollowsTheStoreInTestMode", {{"timer", 30}}, on, timer, 30},
    {"TimerIgnoredOutsideTestMode", {{"timer", 30}}, off, timer, 600},
    {"TimerIgnoredWithAWrongCode", {{"timer", 30}, {"testMagic", "wrong"}}, off, timer, 600},
    {"RandomBoundsLoadedInTestMode", {{"lowestRandomInterval", 10}}, on, lowest, 10},
    {"RandomBoundsIgnoredOutsideTestMode", {{"highestRandomInterval", 20}}, off, highest, 3600},
    {"RandomBoundStoredAs32Bits", {{"highestRandomInterval", "4294967297"}}, on, highest, 1},
    {"BaseUrlOverriddenInTestMode",
     {{"baseUrl", "http://test.example/"}},
     on,
     idsUrl,
     QStringLiteral("http://test.example/api/v3/project/60/ids")},
    {"CdnUrlOverriddenInTestMode",
     {{"cdnUrl", "http://cdn.test/"}},
     on,
     langProbeUrl,
     QStringLiteral("http://cdn.test/api/v3/project/60/lan/en_US")},
    {"BaseUrlFromTheHostOutsideTestMode",
     {{"baseUrl", "http://test.example/"}},
     off,
     idsUrl,
     QStringLiteral("http://api.example/api/v3/project/60/ids")},
    {"HostBaseUrlWhenTestModeHasNone",
     {},
     on,
     idsUrl,
     QStringLiteral("http://api.example/api/v3/project/60/ids")},
};

class SettingsTable : public ::testing::TestWithParam<SettingCase>
{
protected:
    // Every case starts with an empty store and the provisioned access code (see
    // ProvisionedEnvironment.cpp).
    void SetUp() override
    {
        writeHostConfig({QStringLiteral("domains/office_config_api=http://api.example"),
                         QStringLiteral("domains/office_config_cdn=http://cdn.example")});
    }
};

} // namespace

TEST_P(SettingsTable, GetterGivesTheExpectedValue)
{
    const SettingCase &c = GetParam();
    QVariantMap stored = c.stored;
    if (c.grantTestAccess)
        stored.insert(QStringLiteral("testMagic"), testAccessCode());
    writeSettings(stored);
    const QSharedPointer<QSettings> store = KPallexConfig::createSettingsStore();
    KPallexConfig config(store);
    config.load();
    EXPECT_EQ(c.getter(config), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SettingCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(KPallexConfig, FallsBackWhenTheStoreIsGone)
{
    writeSettings({{"EnableAccountChangedRequest", true},
                   {"I18nTestEnvMode", "test"},
                   {"LastProbeDate", QDate(2026, 1, 2)},
                   {"log", false}});
    KPallexConfig config{QWeakPointer<QSettings>()};
    config.load();
    EXPECT_TRUE(KPallexConfig::isLogEnabled());
    EXPECT_FALSE(config.isTestMode());
    EXPECT_FALSE(config.enableAccountChangedRequest());
    EXPECT_TRUE(config.i18nTestEnvMode().isEmpty());
    EXPECT_FALSE(config.lastProbeDate().isValid());
    EXPECT_FALSE(config.lastDllLoadDate().isValid());
    EXPECT_EQ(config.timerInterval(), 600);
    EXPECT_EQ(config.requestInterval(), -1);
    EXPECT_TRUE(config.idsUrl(60).toString().startsWith(QStringLiteral("api/")));
    config.setLastDllLoadDate(QDate(2026, 1, 3)); // does nothing, and does not crash
}

TEST(KPallexConfig, DatesAreAbsentUntilWrittenAndSeenByOtherStores)
{
    QSharedPointer<QSettings> store = KPallexConfig::createSettingsStore();
    KPallexConfig config(store);
    EXPECT_FALSE(config.lastDllLoadDate().isValid());
    EXPECT_FALSE(config.lastProbeDate().isValid());

    config.setLastDllLoadDate(QDate(2026, 12, 24));
    config.setLastProbeDate(QDate(2026, 12, 25));

    // Another store object (as in another process) reads what was written.
    const QSharedPointer<QSettings> otherStore = KPallexConfig::createSettingsStore();
    KPallexConfig other(otherStore);
    EXPECT_EQ(other.lastDllLoadDate(), QDate(2026, 12, 24));
    EXPECT_EQ(other.lastProbeDate(), QDate(2026, 12, 25));
}

TEST(KPallexConfig, ReadsValuesAnotherStoreWroteSinceTheLastRead)
{
    QSharedPointer<QSettings> store = KPallexConfig::createSettingsStore();
    KPallexConfig config(store);
    EXPECT_FALSE(config.enableTestHeader());
    writeSettings({{"EnableTestHeader", true}});
    EXPECT_TRUE(config.enableTestHeader());
}

TEST(KPallexConfig, StoreLivesUnderTheModulesRegistryKey)
{
    const QSharedPointer<QSettings> store = KPallexConfig::createSettingsStore();
    EXPECT_EQ(store->group(), QStringLiteral("6.0/plugins/kpallex"));
    EXPECT_EQ(store->fileName(),
              qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Halvern/Vivura.conf"));
}

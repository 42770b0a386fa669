// Values a process takes from the host once, on first use, and keeps: the language-pack switch
// and the names it selects, the two cloud values, the config-load switch, the module version and
// the random-interval bounds. Each case runs in a process of its own and writes the host
// configuration before the first read.
#include "foundation/KPallexConfig.h"
#include "foundation/KPallexUtils.h"

#include "FoundationTestSupport.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>

#include <dlfcn.h>

using namespace kpallex::test;
using namespace KPallexUtils;

namespace {

struct NameCase
{
    const char *what;
    QString (*name)();
    const char *normal;
    const char *langPack;
};

const NameCase kNames[] = {
    {"new data file", &newDataFileName, "new_v3_%1", "new_v3_lang_%1"},
    {"old data file", &oldDataFileName, "old_v3_%1", "old_v3_lang_%1"},
    {"ids file", &idsFileName, "ids_v3_%1.ini", "ids_v3_lang_%1.ini"},
    {"file mutex", &configFileMutexName, "configFileMutex_%1", "configFileMutex_lang_%1"},
    {"project mutex", &projectMutexName, "tavo_kpallex_%1", "tavo_kpallex_lang_%1"},
    {"ids semaphore", &idsSemaphoreName, "kpallex_ids_semaphore", "kpallex_ids_semaphore_lang"},
};

void expectNames(bool langPack)
{
    EXPECT_EQ(isLangPackMode(), langPack);
    for (const NameCase &c : kNames)
        EXPECT_EQ(c.name(), QLatin1String(langPack ? c.langPack : c.normal)) << c.what;
    EXPECT_EQ(projectMutexName().arg(60), langPack ? QStringLiteral("tavo_kpallex_lang_60")
                                                   : QStringLiteral("tavo_kpallex_60"));
}

QString pluginsStorePath()
{
    return root() + QStringLiteral("/plugins.ini");
}

void writePluginsSetting(const QVariant &langPackDownload)
{
    QSettings plugins(pluginsStorePath(), QSettings::IniFormat);
    plugins.setValue(QStringLiteral("kpallex/OrreryLangPackDownload"), langPackDownload);
    plugins.sync();
}

} // namespace

TEST(KPallexNames, TakeTheirNormalFormsWithLanguagePacksOff)
{
    KPALLEX_REQUIRE_OWN_PROCESS();
    writeHostConfig({QStringLiteral("switches/OrreryLangPackDownloadDefautValue=false")});
    expectNames(false);
}

TEST(KPallexNames, TakeTheirLanguagePackFormsWhenTheHostSwitchIsOn)
{
    KPALLEX_REQUIRE_OWN_PROCESS();
    writeHostConfig({QStringLiteral("switches/OrreryLangPackDownloadDefautValue=true")});
    expectNames(true);
}

TEST(KPallexNames, PluginSettingOverridesTheHostSwitch)
{
    KPALLEX_REQUIRE_OWN_PROCESS();
    writeHostConfig({QStringLiteral("switches/OrreryLangPackDownloadDefautValue=false"),
                     QStringLiteral("stores/plugins=") + pluginsStorePath()});
    writePluginsSetting(true);
    expectNames(true);
}

TEST(KPallexNames, LanguagePackSwitchHoldsForTheWholeProcess)
{
    KPALLEX_REQUIRE_OWN_PROCESS();
    writeHostConfig({QStringLiteral("stores/plugins=") + pluginsStorePath()});
    writePluginsSetting(false);
    EXPECT_FALSE(isLangPackMode());
    writePluginsSetting(true);
    writeHostConfig({QStringLiteral("stores/plugins=") + pluginsStorePath(),
                     QStringLiteral("switches/OrreryLangPackDownloadDefautValue=true")});
    expectNames(false);
}

TEST(KPallexNames, DirectoriesLieUnderTheOfficeHome)
{
    KPALLEX_REQUIRE_OWN_PROCESS();
    const QString home = makeDir(QStringLiteral("office"));
    writeHostConfig(
        {QStringLiteral("dirs/officeHome=") + home, QStringLiteral("info/uiLanguage=de_DE")});
    EXPECT_EQ(dataDir(), home + QStringLiteral("/kpallex/"));
    EXPECT_EQ(storeDataDir(), dataDir()) << "the data stores' entry gives the same folder";
    EXPECT_EQ(defaultLangDir(), home + QStringLiteral("/kpallex/en_US/"));
    EXPECT_EQ(langDir(), home + QStringLiteral("/kpallex/de_DE/"));
    EXPECT_EQ(uiLanguage(), QStringLiteral("de_DE"));
}

TEST(KPallexCloudValues, DefaultWhenTheHostHasNone)
{
    KPALLEX_REQUIRE_OWN_PROCESS();
    writeHostConfig({});
    EXPECT_FALSE(isDebugLogEnabled());
    EXPECT_EQ(maxLimitedSize(), 20971520);
    EXPECT_FALSE(isConfigLoadBlocked());
}

TEST(KPallexCloudValues, AreReadOnceAndKept)
{
    KPALLEX_REQUIRE_OWN_PROCESS();
    writeHostConfig({QStringLiteral("cloud/doverozoda/common/KpallexEnableDebugLog=true"),
                     QStringLiteral("cloud/doverozoda/common/KpallexMaxLimitedSize=1048576"),
                     QStringLiteral("switches/KPallexConfigLoad=false")});
    EXPECT_TRUE(isDebugLogEnabled());
    EXPECT_EQ(maxLimitedSize(), 1048576);
    EXPECT_TRUE(isConfigLoadBlocked());

    writeHostConfig({QStringLiteral("cloud/doverozoda/common/KpallexEnableDebugLog=false"),
                     QStringLiteral("cloud/doverozoda/common/KpallexMaxLimitedSize=5"),
                     QStringLiteral("switches/KPallexConfigLoad=true")});
    EXPECT_TRUE(isDebugLogEnabled());
    EXPECT_EQ(maxLimitedSize(), 1048576);
    EXPECT_TRUE(isConfigLoadBlocked());
}

TEST(KPallexModuleVersion, IsUnknownWithoutTheModuleLoaded)
{
    KPALLEX_REQUIRE_OWN_PROCESS();
    EXPECT_EQ(moduleVersion(), QStringLiteral("0.0.0.0"));
}

TEST(KPallexModuleVersion, ComesFromTheFolderOfTheLoadedModule)
{
    KPALLEX_REQUIRE_OWN_PROCESS();
    // A library under the module's file name, laid out in a versioned folder as an installation
    // holds the module. (The module itself would register its protocol schemas a second time.)
    const QString folder = makeDir(QStringLiteral("kpallex_6.0.0.17_beta"));
    const QString module = folder + QStringLiteral("/libkpallex.so");
    ASSERT_TRUE(QFile::copy(QStringLiteral(KPALLEX_MODULE_STAND_IN), module));
    void *handle = dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_EQ(moduleVersion(), QStringLiteral("6.0.0.17_beta"));
    dlclose(handle);
}

TEST(KPallexRandomInterval, UsesTheTestBoundsOfTheFirstCall)
{
    KPALLEX_REQUIRE_OWN_PROCESS();
    writeHostConfig(writeProvisioning(testAccessCode()));
    writeSettings({{"testMagic", testAccessCode()},
                   {"lowestRandomInterval", 1800},
                   {"highestRandomInterval", 1800}});
    const QSharedPointer<QSettings> configStore = KPallexConfig::createSettingsStore();
    KPallexConfig config(configStore);
    config.load();
    ASSERT_TRUE(config.isTestMode());
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(randomInterval(), 1800);

    // Loading other bounds later changes nothing for this process.
    writeSettings({{"lowestRandomInterval", 5}, {"highestRandomInterval", 10}});
    config.load();
    EXPECT_EQ(KPallexConfig::lowestRandomInterval(), 5);
    EXPECT_EQ(randomInterval(), 1800);
}

TEST(KPallexRandomInterval, InvertedTestBoundsGiveTheLowOne)
{
    KPALLEX_REQUIRE_OWN_PROCESS();
    writeHostConfig(writeProvisioning(testAccessCode()));
    writeSettings({{"testMagic", testAccessCode()},
                   {"lowestRandomInterval", 600},
                   {"highestRandomInterval", 60}});
    const QSharedPointer<QSettings> configStore = KPallexConfig::createSettingsStore();
    KPallexConfig config(configStore);
    config.load();
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(randomInterval(), 600);
}

TEST(KPallexRandomInterval, DefaultBoundsGiveHalfAnHourToAnHour)
{
    KPALLEX_REQUIRE_OWN_PROCESS();
    const QSharedPointer<QSettings> configStore = KPallexConfig::createSettingsStore();
    KPallexConfig config(configStore);
    config.load();
    qint32 smallest = 3600, largest = 0;
    for (int i = 0; i < 5000; ++i) {
        const qint32 interval = randomInterval();
        ASSERT_GE(interval, 1800);
        ASSERT_LT(interval, 3600);
        smallest = std::min(smallest, interval);
        largest = std::max(largest, interval);
    }
    // 5000 uniform draws cover the range; both ends are within a few seconds.
    EXPECT_LT(smallest, 1810);
    EXPECT_GT(largest, 3590);
}

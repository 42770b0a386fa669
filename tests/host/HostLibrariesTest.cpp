/*
 * Calls the host's libraries directly and compares their answers with a host configuration file
 * that the test has just written. A table of cases covers the single values, each read with its
 * line set, with no file, and with a file that lacks the key. The other tests look at the rules of
 * the file itself, at how names and paths lead to libraries, at the settings stores and at the
 * telemetry file. Configuration path, working folder and counters belong to the whole process, so
 * tests put back the path and folder they change and compare counters with their earlier value.
 */
#include "TestEnvironment.h"

#include <tolk/tolk.h>
#include <vodizod/vodizod.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <functional>
#include <thread>
#include <vector>

// Readable failure messages for texts.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using kpallex::test::writeHostConfig;

// One row of the table. The reads and fallbacks are functions because they have to run inside the
// test, after the configuration file has been written or removed; a value computed while the table
// is built would be too early.
struct HostValueCase
{
    // Becomes part of the test's name, so it has to be unique in the table and consist of letters,
    // digits and underscores.
    const char *name;
    std::function<QString()> read;
    QString configLine;                // written for the configured answer
    QString configured;                // the answer with that line
    std::function<QString()> fallback; // the answer with no file at all
};

// Gives the kernel's release text, which is the expected OS version when none is configured. The
// structure starts zeroed, so a failing uname() gives an empty text.
QString unameRelease()
{
    utsname name{};
    uname(&name);
    return QString::fromLocal8Bit(name.release);
}

// The table compares texts, so switches are turned into the same words that their configuration
// lines use.
QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Some rows do more than hand a value through. The frameworks folder loses its trailing slash,
// /srv/fw/ becoming /srv/fw, while the domain URL keeps its own. The short interface language is
// the part before the underscore, zh for zh_CN. The two switches have opposite defaults:
// KPallexConfigLoad is on without a line, the language pack switch is off.
const HostValueCase hostValueCases[] = {
    {"OfficeHome", [] { return tolk::dirs::officeHome(); }, "dirs/officeHome=/srv/office",
     "/srv/office",
     [] {
         // Computed at run time because the location depends on the user's environment.
         return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/vivura";
     }},
    {"Frameworks", [] { return tolk::dirs::frameworks(); }, "dirs/frameworks=/srv/fw/", "/srv/fw",
     [] { return kpallex::test::hostDir(); }},
    {"Version", [] { return tolk::info::version(); }, "info/version=12.1.0.23456", "12.1.0.23456",
     [] { return QStringLiteral("12.1.0.1"); }},
    {"OsName", [] { return tolk::info::osNameTemporary(); }, "info/osName=Plan9", "Plan9",
     [] { return QStringLiteral("Linux"); }},
    {"OsVersion", [] { return tolk::info::osVersion(); }, "info/osVersion=10.0.19045", "10.0.19045",
     [] { return unameRelease(); }},
    {"DistribNumber", [] { return tolk::product::distribNumber(); }, "info/distribNumber=D123",
     "D123", [] { return QString(); }},
    {"ProductIdentifier", [] { return tolk::pivo::value("ProductIdentifier", "value"); },
     "info/productIdentifier=PID-7", "PID-7", [] { return QString(); }},
    {"UiLanguage", [] { return tolk::i18n::uiLanguage(true); }, "info/uiLanguage=zh_CN", "zh_CN",
     [] { return QStringLiteral("en_US"); }},
    {"UiLanguageShort", [] { return tolk::i18n::uiLanguage(false); }, "info/uiLanguage=zh_CN", "zh",
     [] { return QStringLiteral("en"); }},
    {"ConfigLoadSwitch", [] { return boolText(tolk::pivo::support("KPallexConfigLoad")); },
     "switches/KPallexConfigLoad=false", "false", [] { return QStringLiteral("true"); }},
    {"LangPackSwitch",
     [] { return boolText(tolk::pivo::support("OrreryLangPackDownloadDefautValue")); },
     "switches/OrreryLangPackDownloadDefautValue=true", "true",
     [] { return QStringLiteral("false"); }},
    {"CloudValue",
     [] {
         // The key is looked up below cloud/ in the file, and the second argument is the answer
         // when the key is absent.
         return tolk::lode::flushRead("doverozoda/common/KpallexMaxLimitedSize", "fallback")
             .toString();
     },
     "cloud/doverozoda/common/KpallexMaxLimitedSize=1024", "1024",
     [] { return QStringLiteral("fallback"); }},
    {"CloudJsonValueKeepsItsCommas",
     [] { return tolk::lode::flushRead("doverozoda/common/vane_switch", QVariant()).toString(); },
     R"(cloud/doverozoda/common/vane_switch={"kpallex":[60, 128],"korrery":[]})",
     R"({"kpallex":[60, 128],"korrery":[]})", [] { return QString(); }},
    {"DomainUrl", [] { return KDomainMgr().getDomainUrl(QStringLiteral("office_config_api")); },
     "domains/office_config_api=http://127.0.0.1:8400/", "http://127.0.0.1:8400/",
     [] { return QString(); }},
    {"HostHdid", [] { return TlmInfoCDetail::getHdid3(); }, "info/hostHdid=00ff11ee", "00ff11ee",
     [] {
         // The host's own id of the machine: a digest of the system's machine id.
         QFile id("/etc/machine-id");
         if (!id.open(QIODevice::ReadOnly))
             return QString();
         // The file ends in a newline that is not part of the id. It is trimmed before hashing,
         // since otherwise the digest would differ from the host's.
         return QString::fromLatin1(
             QCryptographicHash::hash(id.readAll().trimmed(), QCryptographicHash::Md5).toHex());
     }},
};

// gtest finds this by the namespace of its argument, so it must stay beside HostValueCase. Failure
// messages then show the row's name instead of its raw bytes.
void PrintTo(const HostValueCase &row, std::ostream *out)
{
    *out << row.name;
}

class HostValues : public ::testing::TestWithParam<HostValueCase>
{
};

// All three states follow one another in the same process, so an answer remembered from the first
// read would fail at the second. A missing file and a file without the key must lead to the same
// fallback.
TEST_P(HostValues, ComeFromTheConfigurationAndDefaultWithoutIt)
{
    const HostValueCase &row = GetParam();
    writeHostConfig({row.configLine});
    EXPECT_EQ(row.read(), row.configured);
    QFile::remove(tolk::config::filePath());
    EXPECT_EQ(row.read(), row.fallback()) << "no host configuration at all";
    writeHostConfig({});
    EXPECT_EQ(row.read(), row.fallback()) << "a file without the key";
}

INSTANTIATE_TEST_SUITE_P(Host, HostValues, ::testing::ValuesIn(hostValueCases),
                         [](const ::testing::TestParamInfo<HostValueCase> &info) {
                             return std::string(info.param.name);
                         });

// The two lines have the same length and are written in quick succession, so a cache that noticed
// changes by size or by a coarse file time could still answer 1.0.
TEST(HostConfiguration, IsReadAgainAtEveryCall)
{
    writeHostConfig({"info/version=1.0"});
    EXPECT_EQ(tolk::info::version(), "1.0");
    writeHostConfig({"info/version=2.0"});
    EXPECT_EQ(tolk::info::version(), "2.0");
}

// Outside quotes a semicolon begins a note, and the blanks before it go too: the first line gives
// 12.1. Inside quotes the semicolon and the outer blanks belong to the value, and only the quotes
// are removed.
TEST(HostConfiguration, DropsInlineNotesAndTakesQuotedValuesLiterally)
{
    writeHostConfig({"info/version=12.1   ; the host's version", "info/osName=\" a ; b \""});
    EXPECT_EQ(tolk::info::version(), "12.1");
    EXPECT_EQ(tolk::info::osNameTemporary(), " a ; b ");
}

TEST(HostConfiguration, IsNamedByTheEnvironmentElseLiesBesideTheLibraries)
{
    EXPECT_EQ(tolk::config::filePath(), qEnvironmentVariable("KPALLEX_HOST_CONFIG"));
    // Compared as canonical paths, because the same folder may be reached through a symbolic link
    // or a relative part.
    EXPECT_EQ(QDir(tolk::config::installDir()).canonicalPath(),
              QDir(kpallex::test::hostDir()).canonicalPath());
    // The variable is saved and put back because later tests in the same process find their
    // configuration through it. The check between uses EXPECT, which does not return early, so the
    // restoring line is reached.
    const QByteArray saved = qgetenv("KPALLEX_HOST_CONFIG");
    qunsetenv("KPALLEX_HOST_CONFIG");
    EXPECT_EQ(tolk::config::filePath(), tolk::config::installDir() + "/host.ini");
    qputenv("KPALLEX_HOST_CONFIG", saved);
}

// A bare name gains the lib prefix and the .so ending, a .dll ending is replaced, and a name
// already in Linux form stays as it is. An add-on lies in a folder of its own name:
// addons/knetwork/libknetwork.so.
TEST(HostLibraryNames, MapToLinuxFileNames)
{
    EXPECT_EQ(tolk::getLibFileName("knetwork"), "libknetwork.so");
    EXPECT_EQ(tolk::getLibFileName("zeblog64.dll"), "libzeblog64.so");
    EXPECT_EQ(tolk::getLibFileName("vodizod.dll"), "libvodizod.so");
    EXPECT_EQ(tolk::getLibFileName("libtolk.so"), "libtolk.so");
    EXPECT_EQ(tolk::dirs::getLibRelativePath("knetwork", QString()),
              "addons/knetwork/libknetwork.so");
}

// The flag reports on the folder that was asked for. With no sub-folder and nothing configured
// that is the folder of the host's libraries, which exists.
TEST(HostFrameworks, ReportWhetherTheFolderExists)
{
    writeHostConfig({});
    bool ok = false;
    tolk::dirs::frameworks(QString(), &ok);
    EXPECT_TRUE(ok);
    tolk::dirs::frameworks("no-such-folder", &ok);
    EXPECT_FALSE(ok);
}

TEST(HostLibraryLoader, AnchorsRelativePathsAtTheInstallationNotTheWorkingFolder)
{
    writeHostConfig({});
    KLibraries *loader = KLibraries::getInstance();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(KLibraries::getInstance(), loader);

    // A library that exists only in the working folder must not be found.
    const QString work = kpallex::test::makeDir("work");
    // The copy gets a name that occurs nowhere in the installation, so a relative load that
    // succeeded could only have taken it from the working folder.
    ASSERT_TRUE(QFile::copy(KPALLEX_PROBE_LIBRARY, work + "/libonlyhere.so"));
    const QString savedCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work));
    EXPECT_FALSE(loader->load("./libonlyhere.so", QString()));
    // The opposite case: this library is beside the host's libraries and not in the working
    // folder, yet the same relative form finds it.
    EXPECT_TRUE(loader->load("./libtolk.so", QString()));
    EXPECT_FALSE(loader->load(QString(), QString()));
    EXPECT_TRUE(loader->load(work + "/libonlyhere.so", QString())) << "absolute paths as given";
    // The working folder belongs to the whole process and has to be put back for the tests that
    // follow.
    QDir::setCurrent(savedCwd);
}

TEST(HostPluginModules, LoadTheNetworkAddOnFromTheInstallation)
{
    writeHostConfig({});
    if (!QFile::exists(kpallex::test::hostDir() + "/addons/knetwork/libknetwork.so"))
        GTEST_SKIP() << "the network add-on is not built";
    const QString savedCwd = QDir::currentPath();
    // Moves away from the installation, so a successful load cannot be owed to the working folder.
    QDir::setCurrent(kpallex::test::makeDir("elsewhere"));
    EXPECT_NE(tolk::loadPluginModule("knetwork", QString()), nullptr);
    QDir::setCurrent(savedCwd);
    // A module is given by its name and not by a path: a name that climbs out of the add-on folder
    // gives null, just as an unknown one does.
    EXPECT_EQ(tolk::loadPluginModule("../knetwork", QString()), nullptr);
    EXPECT_EQ(tolk::loadPluginModule("nothing", QString()), nullptr);
}

TEST(HostSettingsStores, AreIniFilesBesideTheConfigurationUnlessNamed)
{
    writeHostConfig({});
    const QString beside = QFileInfo(tolk::config::filePath()).absolutePath();
    EXPECT_EQ(tolk::KPluginsSettings().fileName(), beside + "/plugins.ini");
    EXPECT_EQ(tolk::KTavoCloudSettings().fileName(), beside + "/cloud.ini");

    const QString named = kpallex::test::root() + "/named-plugins.ini";
    writeHostConfig({"stores/plugins=" + named});
    {
        // The inner scope matters: the destructor of the settings object writes pending changes to
        // the file, which is then opened separately below.
        tolk::KPluginsSettings store;
        store.beginGroup("kpallex");
        store.setValue("answer", 42);
        store.endGroup();
    }
    EXPECT_EQ(QSettings(named, QSettings::IniFormat).value("kpallex/answer").toInt(), 42);
}

// The count lasts as long as the process and may already be above zero, so the test compares with
// the value it found.
TEST(HostRunInfo, CountsEachReportedRun)
{
    const int before = KPluginInfoCollector::runCount("somemodule");
    KPluginInfoCollector::collectRunInfoByModuleName("somemodule");
    KPluginInfoCollector::collectRunInfoByModuleName("somemodule");
    EXPECT_EQ(KPluginInfoCollector::runCount("somemodule"), before + 2);
}

TEST(HostApplication, GivesItsDomainManager)
{
    // The cast succeeds only when the running application object is the host's own class. ASSERT
    // stops here otherwise, before the null pointer is used.
    auto *app = qobject_cast<KCoreApplication *>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    EXPECT_NE(app->getDomainMgr(), nullptr);
}

// Two function names must give two different first ids. With the tool switched off, the begin and
// end calls only have to be callable.
TEST(HostPerformanceMarkers, GiveEachMarkedFunctionItsOwnRecord)
{
    const PerfProxy::KEnvState first("KPallexReply::start", "");
    const PerfProxy::KEnvState second("KPallexReply::finish", "");
    EXPECT_NE(first.id1, second.id1);
    EXPECT_FALSE(PerfProxy::g_perfToolEnabled);
    PerfProxy::PerfLogBegin(1, first.id1, first.id2);
    PerfProxy::PerfLogEnd(1, first.id1, first.id2);
}

// Eight threads post 50 events each into one file. If two writes mixed, a line would no longer be
// one JSON object, and if one overwrote another, fewer than 400 lines would be found.
TEST(HostTelemetrySink, AppendsOneWholeJsonLinePerEventFromAnyThread)
{
    const QString path = kpallex::test::root() + "/telemetry.jsonl";
    writeHostConfig({"files/telemetry=" + path});
    constexpr int threads = 8;
    constexpr int perThread = 50;
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        posters.emplace_back([t] {
            const std::u16string name = u"kpallex_request";
            const std::u16string keys[] = {u"project", u"thread"};
            // Gives each thread a letter of its own, a to h.
            const std::u16string values[] = {u"60", std::u16string(1, char16_t(u'a' + t))};
            const char16_t *keyPointers[] = {keys[0].c_str(), keys[1].c_str()};
            // The pointers refer to the strings declared above in the same thread, which live
            // until its last call has returned. The 2 in the call is the number of key and value
            // pairs.
            const char16_t *valuePointers[] = {values[0].c_str(), values[1].c_str()};
            for (int i = 0; i < perThread; ++i)
                _vodizod_tlminfo_postGeneralEvent(name.c_str(), keyPointers, valuePointers, 2, 0, 0,
                                                  1000);
        });
    }
    // The file may be read only after every thread has finished; destroying a thread that was not
    // joined would also end the program.
    for (std::thread &poster : posters)
        poster.join();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    int lines = 0;
    while (!file.atEnd()) {
        // A torn line parses to an empty object, so the check of its name ends the test at once
        // instead of reporting each later field.
        const QJsonObject event = QJsonDocument::fromJson(file.readLine()).object();
        ASSERT_EQ(event.value("name").toString(), "kpallex_request");
        EXPECT_EQ(event.value("sampleBase").toInt(), 1000);
        EXPECT_EQ(event.value("fields").toObject().value("project").toString(), "60");
        ++lines;
    }
    EXPECT_EQ(lines, threads * perThread);
}

// Zero means recorded, anything else refused. Refused are a post without a configured file, a null
// name, and a count of one with null arrays. Null arrays are accepted when the count is zero.
TEST(HostTelemetrySink, RefusesWhatItCannotRecord)
{
    writeHostConfig({});
    const char16_t *none[] = {nullptr};
    EXPECT_NE(_vodizod_tlminfo_postGeneralEvent(u"x", nullptr, nullptr, 0, 0, 0, 1), 0)
        << "no telemetry file configured";
    writeHostConfig({"files/telemetry=" + kpallex::test::root() + "/t.jsonl"});
    EXPECT_NE(_vodizod_tlminfo_postGeneralEvent(nullptr, none, none, 0, 0, 0, 1), 0);
    EXPECT_NE(_vodizod_tlminfo_postGeneralEvent(u"x", nullptr, nullptr, 1, 0, 0, 1), 0);
    EXPECT_EQ(_vodizod_tlminfo_postGeneralEvent(u"x", nullptr, nullptr, 0, 0, 0, 1), 0);
}

} // namespace

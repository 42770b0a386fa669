// Log lines as the host's log library writes them, from the library the module loads itself.
// Each case runs in a process of its own: the library is found and loaded once per process,
// and "log" and the debug switch are fixed once.
#include "foundation/KPallexLog.h"
#include "foundation/KPallexConfig.h"

#include "FoundationTestSupport.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>

using namespace kpallex::test;

namespace {

QStringList hostLog()
{
    return {QStringLiteral("files/log=") + logFilePath()};
}

void loadConfig()
{
    const QSharedPointer<QSettings> configStore = KPallexConfig::createSettingsStore();
    KPallexConfig config(configStore);
    config.load();
}

KPallexError decryptFailure()
{
    KPallexError error;
    error.reset(1);
    error.setError(KPallexError::DecryptError, 0, QString());
    return error;
}

void logSevenDebugLines()
{
    logDebugInfo(KPallexDebugLine::NotifyDataUpdated, 60, 5);
    logDebugInfo(KPallexDebugLine::NotifyDataNotUpdated, 60, 60, 5);
    logDebugInfo(KPallexDebugLine::AddInitFinishedWatch, 60, 60, QStringLiteral("onInit()"),
                 QStringLiteral("true"));
    logDebugInfo(KPallexDebugLine::ReplyAddWatch, 60, 5,
                 QStringLiteral("onChanged(qint64,qint64)"));
    logDebugInfo(KPallexDebugLine::ReplyGetData, 60, 5, QStringLiteral("true"));
    logDebugInfo(KPallexDebugLine::ReplyGetDataEx, 60, 5, QStringLiteral("false"));
    logDebugInfo(KPallexDebugLine::ReplyNotifyForChildMissing, 60, 9);
}

const QStringList kDebugMessages = {
    QStringLiteral("projectId:60, function:KPallexNotify::notify, context:data 5 updated"),
    QStringLiteral("projectId:60, function:KPallexNotify::notify, context:project 60 data 5 "
                   "hasn't been updated, no need to notify"),
    QStringLiteral("projectId:60, function:KPallexManagerImpl::addInitFinishedWatch, "
                   "context:project 60 ; slot name: onInit() ; connected: true"),
    QStringLiteral("projectId:60, function:KPallexReply::addWatch, context:module ID: 5; slot "
                   "name: onChanged(qint64,qint64)"),
    QStringLiteral("projectId:60, function:KPallexReply::getData, context:data 5 exist: true"),
    QStringLiteral("projectId:60, function:KPallexReply::getDataEx, context:data 5exist: false"),
    QStringLiteral("projectId:60, function:KPallexReply::notifyForChild, context:data 9 not "
                   "found"),
};

QStringList messages(const QList<LogLine> &lines)
{
    QStringList texts;
    for (const LogLine &line : lines)
        texts.append(line.message);
    return texts;
}

// Copies of the host's libraries in a folder of their own, found through LD_LIBRARY_PATH by a
// child process, so that the folder's marker can be taken away.
QString copyHostLibraries(const QString &name, bool withMarker)
{
    const QString folder = makeDir(name);
    for (const char *library : {"libtolk.so", "libvodizod.so", "libzeblog64.so"})
        EXPECT_TRUE(QFile::copy(hostDir() + QLatin1Char('/') + QLatin1String(library),
                                folder + QLatin1Char('/') + QLatin1String(library)));
    if (withMarker)
        EXPECT_TRUE(QFile::copy(hostDir() + QStringLiteral("/libzeb.so"),
                                folder + QStringLiteral("/libzeb.so")));
    return folder;
}

QByteArray runLogChild(const QString &libraryFolder, const QStringList &arguments)
{
    qputenv("LD_LIBRARY_PATH", QFile::encodeName(libraryFolder));
    QByteArray out;
    EXPECT_EQ(runProcess(QStringLiteral(KPALLEX_LOG_CHILD), arguments, &out), 0);
    qunsetenv("LD_LIBRARY_PATH");
    return out;
}

} // namespace

TEST(KPallexLog, WritesTheThreeFormatsThroughTheHostLibrary)
{
    KPALLEX_REQUIRE_OWN_PROCESS();
    writeHostConfig(hostLog());
    loadConfig();
    ASSERT_FALSE(isMapped(QStringLiteral("/libzeblog64.so")));

    logError(60, QStringLiteral("KPallexResolveData::resolveRequestData"), decryptFailure());
    logInfo(QStringLiteral("KPallexManagerImpl::init"),
            QStringLiteral("KPallexManagerImpl is already inited"));
    logInfo(60, QStringLiteral("KPallexReply::onFinished"), QStringLiteral("next in 3600 s"));
    KPallexError error;
    error.reset(4);
    error.setError(KPallexError::HttpError, 503, QStringLiteral("see %1 and\nretry"));
    logError(-1, QStringLiteral("KPallexRequester::onReply"), error);

    const QList<LogLine> lines = readLogLines();
    ASSERT_EQ(lines.size(), 4);
    const struct
    {
        const char *level;
        const char *message;
    } expected[] = {
        {"Error", "projectId:60, function:KPallexResolveData::resolveRequestData, step:1, "
                  "error:5, detail_error:0, detail_error_text:"},
        {"Info", "function:KPallexManagerImpl::init, context:KPallexManagerImpl is already inited"},
        {"Info", "projectId:60, function:KPallexReply::onFinished, context:next in 3600 s"},
        // A "%1" in a value is written as it is; a line break stays inside its one line.
        {"Error", "projectId:-1, function:KPallexRequester::onReply, step:4, error:19, "
                  "detail_error:503, detail_error_text:see %1 and\\nretry"},
    };
    for (int i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].level, QLatin1String(expected[i].level));
        EXPECT_EQ(lines[i].tag, QStringLiteral("kpallex"));
        EXPECT_EQ(lines[i].message, QLatin1String(expected[i].message));
    }
    // Loaded from the installation folder, the one that holds the host's libraries.
    EXPECT_TRUE(isMapped(hostDir() + QStringLiteral("/libzeblog64.so")));
}

TEST(KPallexLog, WritesAndLoadsNothingWhileLogIsOff)
{
    KPALLEX_REQUIRE_OWN_PROCESS();
    writeHostConfig(hostLog() + QStringList{QStringLiteral(
                                    "cloud/doverozoda/common/KpallexEnableDebugLog=true")});
    writeSettings({{"log", "false"}});
    loadConfig();
    logError(60, QStringLiteral("KPallexResolveData::resolveRequestData"), decryptFailure());
    logInfo(QStringLiteral("KPallexManagerImpl::init"), QStringLiteral("context"));
    logInfo(60, QStringLiteral("KPallexReply::onFinished"), QStringLiteral("context"));
    logSevenDebugLines();
    EXPECT_FALSE(QFile::exists(logFilePath()));
    EXPECT_FALSE(isMapped(QStringLiteral("/libzeblog64.so")));
}

TEST(KPallexLog, WritesTheDebugLinesWithTheDebugSwitchOn)
{
    KPALLEX_REQUIRE_OWN_PROCESS();
    writeHostConfig(hostLog() + QStringList{QStringLiteral(
                                    "cloud/doverozoda/common/KpallexEnableDebugLog=true")});
    loadConfig();
    logSevenDebugLines();
    const QList<LogLine> lines = readLogLines();
    EXPECT_EQ(messages(lines), kDebugMessages);
    for (const LogLine &line : lines)
        EXPECT_EQ(line.level, QStringLiteral("Info"));
}

TEST(KPallexLog, WritesADebugValueHoldingAPlaceholderAsItIs)
{
    KPALLEX_REQUIRE_OWN_PROCESS();
    writeHostConfig(hostLog() + QStringList{QStringLiteral(
                                    "cloud/doverozoda/common/KpallexEnableDebugLog=true")});
    loadConfig();
    // A slot name is the host's text: its "%2" must not take the value meant for "%3".
    logDebugInfo(KPallexDebugLine::AddInitFinishedWatch, 60, 60, QStringLiteral("on%2Init()"), 1);
    EXPECT_EQ(messages(readLogLines()),
              QStringList{QStringLiteral("projectId:60, function:KPallexManagerImpl::"
                                         "addInitFinishedWatch, context:project 60 ; slot name: "
                                         "on%2Init() ; connected: 1")});
}

TEST(KPallexLog, LeavesTheDebugLinesOutWithTheDebugSwitchOff)
{
    KPALLEX_REQUIRE_OWN_PROCESS();
    writeHostConfig(hostLog() + QStringList{QStringLiteral(
                                    "cloud/doverozoda/common/KpallexEnableDebugLog=false")});
    loadConfig();
    logSevenDebugLines();
    logInfo(60, QStringLiteral("KPallexReply::onFinished"), QStringLiteral("ordinary line"));
    EXPECT_EQ(messages(readLogLines()),
              QStringList{QStringLiteral(
                  "projectId:60, function:KPallexReply::onFinished, context:ordinary line")});
}

TEST(KPallexLog, WithoutTheMarkerNothingIsLoadedEvenWhenItAppearsLater)
{
    KPALLEX_REQUIRE_OWN_PROCESS();
    writeHostConfig(hostLog());
    const QString folder = copyHostLibraries(QStringLiteral("host-without-marker"), false);
    const QByteArray out =
        runLogChild(folder, {folder + QStringLiteral("/libzeb.so")}); // laid after the first line
    EXPECT_EQ(out.trimmed(), QByteArrayLiteral("mapped=0"));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/libzeb.so")));
    EXPECT_FALSE(QFile::exists(logFilePath()));
}

TEST(KPallexLog, HostLibraryFolderWithItsMarkerIsFound)
{
    KPALLEX_REQUIRE_OWN_PROCESS();
    writeHostConfig(hostLog());
    const QString folder = copyHostLibraries(QStringLiteral("host-with-marker"), true);
    EXPECT_EQ(runLogChild(folder, {}).trimmed(), QByteArrayLiteral("mapped=1"));
    EXPECT_EQ(messages(readLogLines()),
              (QStringList{QStringLiteral("function:LogChild::main, context:first line"),
                           QStringLiteral("function:LogChild::main, context:second line")}));
}

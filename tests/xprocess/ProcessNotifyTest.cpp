// The shared project state over the module's real settings store, in this process and across
// real processes on one machine.
#include "../store/ManualClock.h"
#include "XprocessChecks.h"
#include "foundation/KPallexConfig.h"
#include "identity/KPallexFilterSources.h"
#include "platform/Registry.h"
#include "xprocess/KPallexProcessNotify.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <memory>

namespace {

using namespace xprocess::test;

// A moment of the store's clock, in local time away from any daylight-saving change.
const qint64 kNow = QDateTime(QDate(2026, 5, 14), QTime(15, 9, 26)).toSecsSinceEpoch();

// Another process watching project 60's key, which prints a line for each signal.
class WatcherProcess
{
public:
    WatcherProcess()
    {
        m_process.start(QStringLiteral(KPALLEX_XPROCESS_HELPER), {QStringLiteral("watch")});
    }
    ~WatcherProcess()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(10000);
    }
    // The next line it printed, waiting for it up to 10 s; empty when none came.
    QByteArray nextLine()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(10000))
                return QByteArray();
        }
        return m_process.readLine().trimmed();
    }
    // Ends it and returns what it printed since the last line read.
    QByteArray finish()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000) || m_process.exitCode() != 0)
            return QByteArrayLiteral("<did not end well>");
        return m_process.readAll();
    }

private:
    QProcess m_process;
};

class ProcessNotifyTest : public ::testing::Test
{
protected:
    // A cycle's end written by another process of the machine.
    void runHelper(const QStringList &arguments)
    {
        ASSERT_EQ(kpallex::test::runProcess(QStringLiteral(KPALLEX_XPROCESS_HELPER), arguments,
                                            nullptr, 20000),
                  0);
    }

    QSharedPointer<QSettings> settings = KPallexConfig::createSettingsStore();
    RecordingReply reply;
};

TEST_F(ProcessNotifyTest, StoresTheStateListInTheNotifyValueOfTheProjectsKey)
{
    const ManualClock clock(kNow);
    KPallexProcessNotify notify(&reply, settings);
    notify.saveVersions(600, 12, false, false, -1, false);
    const auto stored =
        kplatform::RegistryKey(kplatform::RegistryHive::CurrentUser, notifyKey()).read("notify");
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->type, kplatform::RegistryType::TextList);
    ASSERT_EQ(stored->texts.size(), 3u);
    const QDateTime next = QDateTime::fromSecsSinceEpoch(kNow + 600);
    EXPECT_EQ(QString::fromStdU16String(stored->texts[0]), next.toString(Qt::TextDate));
    EXPECT_EQ(stored->texts[1], u"12");
    EXPECT_EQ(QString::fromStdU16String(stored->texts[2]).toLongLong(), kNow * 1000);

    QDateTime read;
    notify.nextRequestTime(read);
    EXPECT_EQ(read, next);
}

TEST_F(ProcessNotifyTest, ItsOwnWriteComesBackAsTheStoredTimeButNotAsANewVersion)
{
    KPallexProcessNotify notify(&reply, settings);
    notify.saveVersions(300, 5, false, false, -1, false);
    ASSERT_TRUE(waitUntil([&] { return !reply.nextTimes.isEmpty(); }));
    // The time as its text parses: whole seconds, never the milliseconds held in memory.
    EXPECT_EQ(reply.nextTimes.front().time().msec(), 0);
    QDateTime stored;
    notify.nextRequestTime(stored);
    EXPECT_EQ(reply.nextTimes.front(), stored);
    // The writer holds what it wrote: its own cycle end reloads nothing.
    settle(100);
    EXPECT_EQ(reply.nextTimes.size(), 1);
    EXPECT_TRUE(reply.versions.isEmpty());
}

TEST_F(ProcessNotifyTest, AFailedCycleKeepsTheStampAndALowerVersionIsNotStored)
{
    KPallexProcessNotify notify(&reply, settings);
    notify.saveVersions(300, 5, false, false, -1, false);
    QStringList first;
    notify.readStateList(first);
    ASSERT_EQ(first.size(), 3);
    // Writes closer together than the watch's callback may come as one signal.
    ASSERT_TRUE(waitUntil([&] { return reply.nextTimes.size() == 1; }));
    notify.saveVersions(300, 4, true, false, -1, false);
    QStringList second;
    notify.readStateList(second);
    ASSERT_EQ(second.size(), 3);
    EXPECT_EQ(second.at(1), QStringLiteral("4"));
    EXPECT_EQ(second.at(2), first.at(2));
    ASSERT_TRUE(waitUntil([&] { return reply.nextTimes.size() == 2; }));
    settle(100);
    EXPECT_TRUE(reply.versions.isEmpty());
}

TEST_F(ProcessNotifyTest, SetNextTimeKeepsVersionAndStamp)
{
    ManualClock clock(kNow);
    KPallexProcessNotify notify(&reply, settings);
    notify.saveVersions(300, 7, false, false, -1, false);
    QStringList before;
    notify.readStateList(before);
    clock.advance(5);
    notify.setNextTime(1200, false);
    QStringList after;
    notify.readStateList(after);
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after.mid(1), before.mid(1));
    QDateTime next;
    notify.nextRequestTime(next);
    EXPECT_EQ(next, QDateTime::fromSecsSinceEpoch(kNow + 5 + 1200));
}

TEST_F(ProcessNotifyTest, ANewProcessesFirstWritesKeepTheStoredVersionAndStamp)
{
    runHelper({QStringLiteral("save"), QStringLiteral("900"), QStringLiteral("31")});
    QStringList stored;
    {
        KPallexProcessNotify earlier(&reply, settings);
        earlier.readStateList(stored);
    }
    ASSERT_EQ(stored.size(), 3);

    KPallexProcessNotify notify(&reply, settings);
    notify.setNextTime(600, false);
    QStringList afterNextTime;
    notify.readStateList(afterNextTime);
    EXPECT_EQ(afterNextTime.mid(1), stored.mid(1)) << "a run that ended without ids";

    notify.saveVersions(600, 31, true, false, -1, false);
    QStringList afterFailure;
    notify.readStateList(afterFailure);
    EXPECT_EQ(afterFailure.mid(1), stored.mid(1)) << "a failed run keeps the stored stamp";
    settle(100);
    EXPECT_TRUE(reply.versions.isEmpty()) << "what was stored before the start is no news";
}

TEST_F(ProcessNotifyTest, SettingUserIdAlsoStoresTheLastSignedInUserAndRemovingItKeepsThat)
{
    KPallexProcessNotify notify(&reply, settings);
    notify.initFilters({{QStringLiteral("cid"), QStringLiteral("1")}});
    notify.addFilter(QStringLiteral("user_id"), QStringLiteral("42"));
    QVariantMap filters;
    notify.filters(filters);
    EXPECT_EQ(filters.value(QStringLiteral("user_id")).toString(), QStringLiteral("42"));
    EXPECT_EQ(filters.value(QStringLiteral("latest_login_user_id")).toString(),
              QString::number(lastLoginUserId()));
    notify.removeFilter(QStringLiteral("user_id"));
    filters.clear();
    notify.filters(filters);
    EXPECT_FALSE(filters.contains(QStringLiteral("user_id")));
    EXPECT_TRUE(filters.contains(QStringLiteral("latest_login_user_id")));
    EXPECT_EQ(filters.value(QStringLiteral("cid")).toString(), QStringLiteral("1"));
}

TEST_F(ProcessNotifyTest, FlowControlHasElapsedUntilOneIsMarked)
{
    KPallexProcessNotify notify(&reply, settings);
    EXPECT_TRUE(notify.isFlowControlElapsed(kProject));
    notify.markFlowControlTime(kProject);
    EXPECT_FALSE(notify.isFlowControlElapsed(kProject));
    EXPECT_TRUE(notify.isFlowControlElapsed(kProject + 1));
}

TEST_F(ProcessNotifyTest, WithoutAStoreNothingIsReadOrWrittenAndTheWatchFailureIsKnown)
{
    QWeakPointer<QSettings> gone;
    KPallexProcessNotify notify(&reply, gone);
    EXPECT_FALSE(notify.isWatching());
    QVariantMap filters{{QStringLiteral("kept"), QStringLiteral("yes")}};
    notify.filters(filters);
    EXPECT_EQ(filters.size(), 1);
    QDateTime next = QDateTime::fromSecsSinceEpoch(1);
    notify.nextRequestTime(next);
    EXPECT_EQ(next, QDateTime::fromSecsSinceEpoch(1));
    EXPECT_FALSE(notify.isFlowControlElapsed(kProject));
    notify.saveVersions(300, 5, false, false, -1, false);
    notify.refreshUnwatched();
    EXPECT_TRUE(reply.nextTimes.isEmpty());
    EXPECT_TRUE(reply.versions.isEmpty());
}

TEST_F(ProcessNotifyTest, AnotherProcessesCycleEndReachesThisReply)
{
    KPallexProcessNotify notify(&reply, settings);
    ASSERT_TRUE(notify.isWatching());
    // The other process reads the system clock: its write lies between these two seconds.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    runHelper({QStringLiteral("save"), QStringLiteral("900"), QStringLiteral("31")});
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(waitUntil([&] { return !reply.versions.isEmpty(); }));
    ASSERT_FALSE(reply.nextTimes.isEmpty());
    EXPECT_GE(reply.nextTimes.back().toSecsSinceEpoch(), before + 900);
    EXPECT_LE(reply.nextTimes.back().toSecsSinceEpoch(), after + 900);
    EXPECT_EQ(reply.versions.back().configVersion, 31);
    EXPECT_TRUE(reply.versions.back().stampChanged);
}

TEST_F(ProcessNotifyTest, WritesOutsideTheWatchedKeyWakeNobody)
{
    KPallexProcessNotify notify(&reply, settings);
    WatcherProcess watcher;
    ASSERT_EQ(watcher.nextLine(), QByteArray("ready"));

    runHelper({QStringLiteral("outside")});
    notify.setFilters({{QStringLiteral("cid"), QStringLiteral("2")}});
    notify.addFilter(QStringLiteral("user_id"), QStringLiteral("7"));
    notify.markFlowControlTime(kProject);
    settle(300);
    EXPECT_TRUE(reply.nextTimes.isEmpty());
    EXPECT_TRUE(reply.versions.isEmpty());
    EXPECT_EQ(watcher.finish(), QByteArray());
}

TEST_F(ProcessNotifyTest, AWriteSignalsEveryWatchingProcessTheWriterIncluded)
{
    KPallexProcessNotify notify(&reply, settings);
    WatcherProcess watcher;
    ASSERT_EQ(watcher.nextLine(), QByteArray("ready"));

    notify.saveVersions(600, 3, false, false, -1, false);
    ASSERT_TRUE(waitUntil([&] { return reply.nextTimes.size() == 1; }));
    EXPECT_EQ(watcher.nextLine(), QByteArray("signal"));
    notify.saveVersions(1200, 3, false, false, -1, false);
    ASSERT_TRUE(waitUntil([&] { return reply.nextTimes.size() == 2; }));
    EXPECT_EQ(watcher.nextLine(), QByteArray("signal"));
    settle(100);
    EXPECT_EQ(watcher.finish(), QByteArray());
}

// A failed run that stores the next time another process stored a moment before writes the
// very text that is there: every process still re-arms, the writer too, as nobody else would.
TEST_F(ProcessNotifyTest, AWriteOfTheStoredStateItselfRearmsEveryProcessTheWriterIncluded)
{
    KPallexProcessNotify notify(&reply, settings);
    WatcherProcess watcher;
    ASSERT_EQ(watcher.nextLine(), QByteArray("ready"));
    runHelper({QStringLiteral("save"), QStringLiteral("600"), QStringLiteral("3")});
    ASSERT_TRUE(waitUntil([&] { return reply.nextTimes.size() == 1; }));
    ASSERT_EQ(watcher.nextLine(), QByteArray("signal"));
    QStringList stored;
    notify.readStateList(stored);

    runHelper({QStringLiteral("rewrite")});
    EXPECT_TRUE(waitUntil([&] { return reply.nextTimes.size() == 2; }));
    EXPECT_EQ(watcher.nextLine(), QByteArray("signal"));
    notify.writeState();
    EXPECT_TRUE(waitUntil([&] { return reply.nextTimes.size() == 3; }));
    EXPECT_EQ(watcher.nextLine(), QByteArray("signal"));

    QStringList after;
    notify.readStateList(after);
    EXPECT_EQ(after, stored);
    for (const QDateTime &next : reply.nextTimes)
        EXPECT_EQ(next.toString(Qt::TextDate), stored.front());
    EXPECT_TRUE(reply.versions.size() == 1) << "only the first write brought a new version";
}

} // namespace

namespace {

// Each test case runs in a process of its own, so the language-pack switch that the module
// reads once per process is set before anything asks for it.
class LanguagePackProcessNotifyTest : public ProcessNotifyTest
{
protected:
    void SetUp() override
    {
        kpallex::test::writeHostConfig(
            {QStringLiteral("switches/OrreryLangPackDownloadDefautValue=true")});
    }

    static kplatform::RegistryKey langKey()
    {
        return kplatform::RegistryKey(kplatform::RegistryHive::CurrentUser, notifyKey() + "_lang");
    }
};

TEST_F(LanguagePackProcessNotifyTest, StoresSixElementsUnderNotifyLangAndFiltersUnderFiltersLang)
{
    KPallexProcessNotify notify(&reply, settings);
    notify.saveVersions(600, 5, false, true, 8, true);
    auto stored = langKey().read("notify_lang");
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->texts.size(), 6u);
    EXPECT_EQ(std::vector<std::u16string>(stored->texts.begin() + 3, stored->texts.end()),
              (std::vector<std::u16string>{u"true", u"8", u"true"}));
    EXPECT_FALSE(
        kplatform::RegistryKey(kplatform::RegistryHive::CurrentUser, notifyKey()).read("notify"));

    // Only the next time and the language flag change; langChanged becomes false.
    notify.setNextTime(300, false);
    stored = langKey().read("notify_lang");
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->texts.size(), 6u);
    EXPECT_EQ(stored->texts[1], u"5");
    EXPECT_EQ(std::vector<std::u16string>(stored->texts.begin() + 3, stored->texts.end()),
              (std::vector<std::u16string>{u"false", u"8", u"false"}));

    notify.setFilters({{QStringLiteral("lang"), QStringLiteral("de_DE")}});
    EXPECT_EQ(
        settings->value(QStringLiteral("60/filters_lang")).toMap().value(QStringLiteral("lang")),
        QStringLiteral("de_DE"));
    EXPECT_FALSE(settings->contains(QStringLiteral("60/filters")));
}

TEST_F(LanguagePackProcessNotifyTest, AnotherProcessesLanguageOnlyChangeTakesItsLowerVersion)
{
    KPallexProcessNotify notify(&reply, settings);
    runHelper({QStringLiteral("save-lang"), QStringLiteral("600"), QStringLiteral("9"),
               QStringLiteral("3"), QStringLiteral("false")});
    ASSERT_TRUE(waitUntil([&] { return reply.versions.size() == 1; }));
    EXPECT_EQ(reply.versions.back().configVersion, 9);
    EXPECT_EQ(reply.versions.back().langVersion, 3);

    runHelper({QStringLiteral("save-lang"), QStringLiteral("600"), QStringLiteral("7"),
               QStringLiteral("4"), QStringLiteral("true")});
    ASSERT_TRUE(waitUntil([&] { return reply.versions.size() == 2; }));
    const VersionCall call = reply.versions.back();
    EXPECT_TRUE(call.configChanged);
    EXPECT_TRUE(call.stampChanged);
    EXPECT_EQ(call.configVersion, 7);
    EXPECT_EQ(call.langVersion, 4);
}

} // namespace

namespace {

QString logFile()
{
    return kpallex::test::root() + QStringLiteral("/kpallex.log");
}

QByteArray logText()
{
    QFile file(logFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(ProcessNotifyTest, AWatchThatEndsIsLoggedAndThePollReadsTheStateAndWatchesAgain)
{
    kpallex::test::writeHostConfig({QStringLiteral("files/log=") + logFile()});
    KPallexProcessNotify notify(&reply, settings);
    notify.saveVersions(600, 3, false, false, -1, false);
    ASSERT_TRUE(waitUntil([&] { return reply.nextTimes.size() == 1; }));
    notify.refreshUnwatched(); // still watched: nothing to do
    EXPECT_EQ(reply.nextTimes.size(), 1);

    const QString folder = QFileInfo(settings->fileName()).absolutePath();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(waitUntil([&] { return !notify.isWatching(); }));
    const QByteArray log = logText();
    EXPECT_TRUE(log.contains("Error")) << log.constData();
    EXPECT_TRUE(log.contains("projectId:60, function:KPallexProcessNotify::onNotifierError"))
        << log.constData();
    EXPECT_TRUE(log.contains("detail_error:1")) << log.constData();

    // What another process stores now reaches this one only through the poll. (The removal
    // itself was a change that may still have been signalled before the watch ended.)
    settle(200);
    const int before = reply.nextTimes.size();
    runHelper({QStringLiteral("save"), QStringLiteral("900"), QStringLiteral("8")});
    settle(200);
    EXPECT_EQ(reply.nextTimes.size(), before);
    EXPECT_TRUE(reply.versions.isEmpty());
    notify.refreshUnwatched();
    ASSERT_EQ(reply.nextTimes.size(), before + 1);
    ASSERT_EQ(reply.versions.size(), 1);
    EXPECT_EQ(reply.versions.back().configVersion, 8);

    // The poll set the watch up again on the folder the write brought back.
    EXPECT_TRUE(notify.isWatching());
    runHelper({QStringLiteral("save"), QStringLiteral("900"), QStringLiteral("9")});
    ASSERT_TRUE(waitUntil([&] { return reply.versions.size() == 2; }));
    EXPECT_EQ(reply.versions.back().configVersion, 9);
}

// A project unloaded while another process writes its state: the notifier's watch may be calling
// back on a pool thread at that very moment, and the notifier must not be reached after it is
// gone. Many short lives beside a writer that never pauses.
TEST_F(ProcessNotifyTest, ANotifierDestroyedWhileAnotherProcessWritesIsNeverCalledAfterwards)
{
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedChannels);
    writer.start(QStringLiteral(KPALLEX_XPROCESS_HELPER),
                 {QStringLiteral("save-many"), QStringLiteral("400")});
    ASSERT_TRUE(writer.waitForStarted(10000));
    int rounds = 0;
    int heard = 0;
    for (; rounds < 1000 && writer.state() != QProcess::NotRunning; ++rounds) {
        RecordingReply roundReply;
        auto notify = std::make_unique<KPallexProcessNotify>(&roundReply, settings);
        // Sometimes gone at once, sometimes after a change reached it.
        if (rounds % 2 == 0) {
            waitUntil([&] { return !roundReply.nextTimes.isEmpty(); }, 50);
            heard += roundReply.nextTimes.isEmpty() ? 0 : 1;
        }
        notify.reset();
        QCoreApplication::processEvents(); // a change queued for the gone notifier goes with it
    }
    if (writer.state() != QProcess::NotRunning)
        ASSERT_TRUE(writer.waitForFinished(120000));
    EXPECT_EQ(writer.exitCode(), 0);
    EXPECT_GT(rounds, 10);
    EXPECT_GT(heard, 0) << "no round heard the writer: the race was not run";
}

TEST_F(ProcessNotifyTest, AWatchThatCannotBeSetUpIsLogged)
{
    kpallex::test::writeHostConfig({QStringLiteral("files/log=") + logFile()});
    QWeakPointer<QSettings> gone;
    KPallexProcessNotify notify(&reply, gone);
    EXPECT_FALSE(notify.isWatching());
    const QByteArray log = logText();
    EXPECT_TRUE(log.contains("function:KPallexProcessNotify::onNotifierError")) << log.constData();
    EXPECT_TRUE(log.contains("could not be set up")) << log.constData();
}

} // namespace

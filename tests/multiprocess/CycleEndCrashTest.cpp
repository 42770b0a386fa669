// A host process killed at any moment of a cycle, its end included, leaves nothing that reads as
// a version it is not: every data file holds the document of the version its header names, and
// the shared state names no version newer than the current file.
#include "MultiProcessSupport.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <random>

using namespace multiprocess;

namespace {

// Large enough that writing, checking and moving a file take a while.
constexpr int kPaddingBytes = 256 * 1024;
constexpr int kKillsPerSeed = 6;
// How long the service holds an ids answer back, and the span around a cycle's end in which a
// kill near the end lands (runs differ by some tens of milliseconds).
constexpr int kIdsHoldMs = 300;
constexpr int kBeforeEndMs = 60;
constexpr int kAfterEndMs = 40;

class CycleEndCrash : public MultiProcessTest, public ::testing::WithParamInterface<unsigned>
{
protected:
    void SetUp() override { startMachine(3600); }

    // Publishes a new version before each of a series of fresh processes and kills each during
    // its start or near the end of its cycle, checking after every kill what it left; `version`
    // ends as the newest version published.
    void killDuringCycles(qint64 &version)
    {
        std::mt19937 random(GetParam());
        // A whole run of a fresh process with its ids answer held back, to learn how long a start
        // and its cycle take here and when, after the ids request, the cycle ends.
        QElapsedTimer clock;
        clock.start();
        qint64 cycleEndMs = 0;
        {
            ASSERT_TRUE(publish(++version, kPaddingBytes));
            const qint64 mark = m_machine.lastSeq();
            ASSERT_TRUE(planFault(QStringLiteral("ids"), QStringLiteral("stall"),
                                  {{QStringLiteral("seconds"), kIdsHoldMs / 1000.0}}));
            const auto host = startHost();
            ASSERT_TRUE(waitForRunEnd(*host));
            const QJsonObject ids = heldIdsRequest(mark);
            const qint64 ended =
                logTimeMs(host->pid(), QStringLiteral("KPallexReply::releaseProcessMutex"),
                          QStringLiteral("mutex unlocked"));
            ASSERT_FALSE(ids.isEmpty());
            ASSERT_GT(ended, 0);
            cycleEndMs = ended - ids.value("time").toVariant().toLongLong();
            host->kill();
        }
        const int cycleMs = int(clock.elapsed());
        expectConsistent("after a whole run");

        for (int kill = 0; kill < kKillsPerSeed; ++kill) {
            ASSERT_TRUE(publish(++version, kPaddingBytes));
            const qint64 mark = m_machine.lastSeq();
            const bool atTheEnd = kill % 2 == 1;
            if (atTheEnd) {
                // The ids answer is held back for a while, so that the end of the cycle, which
                // follows it, comes at a time the test knows.
                ASSERT_TRUE(planFault(QStringLiteral("ids"), QStringLiteral("stall"),
                                      {{QStringLiteral("seconds"), kIdsHoldMs / 1000.0}}));
            }
            const auto host = startHost();
            qint64 killAt = QDateTime::currentMSecsSinceEpoch() +
                            std::uniform_int_distribution<int>(0, cycleMs)(random);
            if (atTheEnd) {
                QJsonObject ids;
                ASSERT_TRUE(kpallex::test::waitUntil(
                    [&] { return !(ids = heldIdsRequest(mark)).isEmpty(); }, kWaitMs));
                // Around the moment the whole run ended: its ids file, data files and shared state
                // are written then.
                killAt = ids.value("time").toVariant().toLongLong() + cycleEndMs +
                         std::uniform_int_distribution<int>(-kBeforeEndMs, kAfterEndMs)(random);
            }
            kpallex::test::waitUntil([&] { return QDateTime::currentMSecsSinceEpoch() >= killAt; },
                                     10000);
            host->kill();
            SCOPED_TRACE(::testing::Message()
                         << "killed " << (atTheEnd ? "near the cycle's end" : "during its start")
                         << ", version " << version);
            expectConsistent("after a kill");
            expectFirstDispatchMatches(*host);
        }
    }

    // The ids request the service received after `sinceSeq`; empty before it came.
    QJsonObject heldIdsRequest(qint64 sinceSeq) const
    {
        for (const QJsonObject &entry : m_machine.requestsOf(kProject, sinceSeq)) {
            if (entry.value("kind").toString() == QLatin1String("ids"))
                return entry;
        }
        return QJsonObject();
    }

    // What the files and the shared state say after a kill.
    void expectConsistent(const char *when)
    {
        SCOPED_TRACE(when);
        const StoredFile current = readStoredFile(currentFilePath());
        const StoredFile next = readStoredFile(newFilePath());
        for (const StoredFile *file : {&current, &next}) {
            if (!file->exists)
                continue;
            // Files are written beside and moved into place: none is ever torn.
            EXPECT_TRUE(file->intact) << file->fault.toStdString();
            EXPECT_EQ(file->contentVersion, file->headerVersion);
        }
        const qint64 shared = sharedConfigVersion();
        if (shared > 0) {
            ASSERT_TRUE(current.exists) << "the shared state names version " << shared;
            EXPECT_LE(shared, current.headerVersion);
        }
    }

    // A fresh host's start reads the current file: the version it dispatches is the one the
    // document it hands its watcher names.
    void expectFirstDispatchMatches(const HostProcess &host)
    {
        const QList<qint64> dispatched = dispatchedVersions(host.pid());
        const QList<QJsonObject> notified = host.events(QStringLiteral("notify"), kProject);
        if (dispatched.isEmpty() || notified.isEmpty())
            return;
        const qint64 version = dispatched.first();
        if (version > 0)
            EXPECT_EQ(contentVersion(notified.first()), version) << "host " << host.pid();
    }
};

TEST_P(CycleEndCrash, AProcessKilledDuringItsCyclesLeavesDataThatReadAsTheirOwnVersion)
{
    SCOPED_TRACE(::testing::Message() << "seed " << GetParam());
    qint64 version = 1;
    ASSERT_TRUE(publish(version, kPaddingBytes));
    killDuringCycles(version);
    if (HasFatalFailure())
        return;

    // A process that starts on whatever the kills left ends with the newest version, and holds
    // its document.
    const auto host = startHost();
    EXPECT_TRUE(waitForVersion(*host, version));
    EXPECT_TRUE(waitForRunEnd(*host));
    expectFirstDispatchMatches(*host);
    EXPECT_EQ(contentVersion(askData(*host)), version);
    EXPECT_EQ(lastDispatchedVersion(host->pid()), version);
    EXPECT_TRUE(host->quit());
    expectConsistent("after a clean run");
    EXPECT_EQ(readStoredFile(currentFilePath()).contentVersion, version);
}

TEST_P(CycleEndCrash, AProcessRunningThroughTheKillsEndsOnTheNewestVersion)
{
    SCOPED_TRACE(::testing::Message() << "seed " << GetParam());
    qint64 version = 1;
    ASSERT_TRUE(publish(version, kPaddingBytes));
    const auto survivor = startHost();
    ASSERT_TRUE(waitForVersion(*survivor, version));
    ASSERT_TRUE(waitForRunEnd(*survivor));
    killDuringCycles(version);
    if (HasFatalFailure())
        return;

    // Once a fresh process has run a cycle on what the kills left, the one that lived through
    // them holds the newest version too, whichever moment the last kill hit.
    const auto host = startHost();
    EXPECT_TRUE(waitForRunEnd(*host));
    EXPECT_TRUE(waitForVersion(*survivor, version))
        << "the shared state names version " << sharedConfigVersion() << ", the current file holds "
        << readStoredFile(currentFilePath()).contentVersion;
    EXPECT_EQ(contentVersion(askData(*survivor)), version);
    EXPECT_EQ(lastDispatchedVersion(survivor->pid()), version);
    EXPECT_TRUE(survivor->quit());
    EXPECT_TRUE(host->quit());
}

INSTANTIATE_TEST_SUITE_P(Seeds, CycleEndCrash, ::testing::Values(11u, 23u, 37u, 41u));

// --- a lock file of the settings a killed writer left behind ---

// Qt's settings take a lock file for every write; a writer killed after creating it and before
// filling it in leaves a file that names no owner.
enum class LockedSettings
{
    SharedStore, // the module's settings store, which holds the shared project state
    IdsFile,
};

class LockLeftEmpty : public MultiProcessTest, public ::testing::WithParamInterface<LockedSettings>
{
protected:
    void SetUp() override
    {
        startMachine(3600);
        ASSERT_TRUE(publish(1));
    }

    QString lockPath() const
    {
        return (GetParam() == LockedSettings::SharedStore
                    ? m_machine.settings()->fileName()
                    : m_machine.dataDir() + QStringLiteral("ids_v3_%1.ini").arg(kProject)) +
               QStringLiteral(".lock");
    }
};

TEST_P(LockLeftEmpty, DoesNotHoldUpTheCycleOfTheNextProcess)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(lockPath()).absolutePath()));
    QFile lock(lockPath());
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();

    QElapsedTimer clock;
    clock.start();
    const auto host = startHost();
    EXPECT_TRUE(waitForVersion(*host, 1));
    EXPECT_TRUE(waitForRunEnd(*host));
    // A whole first run takes well under a second here; the lock's owner is dead, not busy.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(host->quit());
}

INSTANTIATE_TEST_SUITE_P(Settings, LockLeftEmpty,
                         ::testing::Values(LockedSettings::SharedStore, LockedSettings::IdsFile),
                         [](const ::testing::TestParamInfo<LockedSettings> &info) {
                             return info.param == LockedSettings::SharedStore ? "SharedStore"
                                                                              : "IdsFile";
                         });

} // namespace

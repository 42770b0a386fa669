// The process that runs a project's cycle killed in the middle of its download: the others, whose
// timers found the project mutex held, take the cycle over within two transfer timeouts, every
// survivor ends on the new version, and the service sees one cycle's requests per cycle.
#include "MultiProcessSupport.h"

#include <QDateTime>

using namespace multiprocess;

namespace {

// Short, from the host configuration, so that the bound is seconds; the interval is far longer,
// so that a survivor that waits for its next due time misses the bound by a wide margin.
constexpr int kTransferTimeoutMs = 3000;
constexpr qint64 kIntervalSecs = 20;
constexpr int kHosts = 8;
// The holder's download: a piece of the body every 2 s, well inside the transfer timeout, so
// that the holder is still receiving when it is killed.
constexpr int kSlowSeconds = 60;
constexpr int kSlowParts = 31;

const QString kMutexTry = QStringLiteral("KPallexReply::waitProcessMutex");
const QString kMutexRelease = QStringLiteral("KPallexReply::releaseProcessMutex");

class HolderTakeover : public MultiProcessTest
{
protected:
    void SetUp() override
    {
        startMachine(kIntervalSecs);
        m_machine.addHostConfig(
            {QStringLiteral("network/transferTimeoutMs=%1").arg(kTransferTimeoutMs)});
        ASSERT_TRUE(publish(1));
    }

    // Every host has tried the mutex at its start, and no process holds it for a cycle.
    bool allStartedAndIdle() const
    {
        for (const auto &host : m_hosts) {
            if (logCount(kMutexTry, QStringLiteral("mutex locked"), host->pid()) == 0)
                return false;
        }
        return logCount(kMutexTry, QStringLiteral("mutex locked 1")) ==
               logCount(kMutexRelease, QStringLiteral("mutex unlocked"));
    }

    QStringList kindsIn(const QList<QJsonObject> &requests) const
    {
        QStringList kinds;
        for (const QJsonObject &entry : requests)
            kinds << entry.value(QLatin1String("kind")).toString();
        return kinds;
    }

    std::vector<std::unique_ptr<HostProcess>> m_hosts;
};

TEST_F(HolderTakeover, ASurvivorTakesOverTheCycleOfAHolderKilledMidDownload)
{
    for (int i = 0; i < kHosts; ++i)
        m_hosts.push_back(startHost());
    for (const auto &host : m_hosts)
        ASSERT_TRUE(waitForVersion(*host, 1)) << "host " << host->pid();
    ASSERT_TRUE(kpallex::test::waitUntil([&] { return allStartedAndIdle(); }, kWaitMs));

    // The next due cycle fetches version 2 as a patch that arrives slowly.
    const qint64 mark = m_machine.lastSeq();
    const qint64 dueMs = QDateTime::fromString(sharedNextTime(), Qt::TextDate).toMSecsSinceEpoch();
    std::vector<int> downloadsBefore;
    for (const auto &host : m_hosts)
        downloadsBefore.push_back(
            logCount(QStringLiteral("KPallexRequester::download"), QString(), host->pid()));
    ASSERT_TRUE(publish(2));
    ASSERT_TRUE(m_machine.plan(kProject, {{QStringLiteral("kind"), QStringLiteral("patch")},
                                          {QStringLiteral("fault"), QStringLiteral("slow")},
                                          {QStringLiteral("seconds"), kSlowSeconds},
                                          {QStringLiteral("parts"), kSlowParts}}));
    ASSERT_TRUE(kpallex::test::waitUntil(
        [&] { return m_machine.kindsOf(kProject, mark).contains(QStringLiteral("patch")); },
        int(kIntervalSecs) * 1000 + kWaitMs));
    size_t holder = m_hosts.size();
    for (size_t i = 0; i < m_hosts.size(); ++i) {
        if (logCount(QStringLiteral("KPallexRequester::download"), QString(), m_hosts[i]->pid()) >
            downloadsBefore[i])
            holder = i;
    }
    ASSERT_LT(holder, m_hosts.size()) << "no host logged the download";
    EXPECT_GT(logCount(QStringLiteral("KPallexReply::onRequestedTimer"),
                       QStringLiteral("start to request"), m_hosts[holder]->pid()),
              0)
        << "the holder runs the cycle of a due time";

    // Every survivor has found the mutex held at the due time and armed its timer for the next
    // try; a timer that fires early finds the due time still ahead, and waits for it first.
    ASSERT_TRUE(kpallex::test::waitUntil(
        [&] {
            for (size_t i = 0; i < m_hosts.size(); ++i) {
                const QList<qint64> lost =
                    logTimesMs(m_hosts[i]->pid(), kMutexTry, QStringLiteral("mutex locked 0"));
                if (i != holder && (lost.isEmpty() || lost.last() < dueMs))
                    return false;
            }
            return true;
        },
        kWaitMs));

    const qint64 killedSeq = m_machine.lastSeq();
    const qint64 killedAtMs = QDateTime::currentMSecsSinceEpoch();
    m_hosts[holder]->kill();

    // The next request comes from a survivor that took the mutex the dead holder left.
    ASSERT_TRUE(
        kpallex::test::waitUntil([&] { return !probesSince(killedSeq).isEmpty(); }, kWaitMs))
        << "no probe after the holder died";
    const QJsonObject takeover = probesSince(killedSeq).first();
    EXPECT_LE(takeover.value("time").toVariant().toLongLong() - killedAtMs, 2 * kTransferTimeoutMs);

    for (size_t i = 0; i < m_hosts.size(); ++i) {
        if (i == holder)
            continue;
        expectToldOfVersion(*m_hosts[i], 2);
    }

    // The survivors' tries while the holder lived reached nobody: the service saw the holder's
    // probe and download, then the one survivor's probe, download and ids request. The next due
    // time lies an interval after the takeover's end.
    QList<QJsonObject> held;
    QList<QJsonObject> takenOver;
    const qint64 takeoverMs = takeover.value("time").toVariant().toLongLong();
    for (const QJsonObject &entry : m_machine.requestsOf(kProject, mark)) {
        if (entry.value("seq").toInt() <= killedSeq)
            held << entry;
        else if (entry.value("time").toVariant().toLongLong() <
                 takeoverMs + (kIntervalSecs - 5) * 1000)
            takenOver << entry;
    }
    EXPECT_EQ(kindsIn(held), QStringList({QStringLiteral("probe"), QStringLiteral("patch")}));
    EXPECT_EQ(kindsIn(takenOver), QStringList({QStringLiteral("probe"), QStringLiteral("patch"),
                                               QStringLiteral("ids")}));
    for (const QJsonObject &entry : takenOver)
        EXPECT_TRUE(entry.value("fault").toString().isEmpty());

    for (size_t i = 0; i < m_hosts.size(); ++i) {
        if (i != holder)
            EXPECT_TRUE(m_hosts[i]->quit()) << "host " << m_hosts[i]->pid();
    }
}

} // namespace

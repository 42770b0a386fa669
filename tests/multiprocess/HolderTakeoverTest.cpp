// The process that runs a project's cycle killed in the middle of its download: the others, which
// wanted a run and found the project mutex held (at a due time, for a pushed message, at their
// start), take the cycle over within two transfer timeouts, every survivor ends on the new
// version, and the service sees one cycle's requests per cycle.
#include "MultiProcessSupport.h"

#include <QDateTime>

#include <iostream>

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
const QString kDownload = QStringLiteral("KPallexRequester::download");

class HolderTakeover : public MultiProcessTest
{
protected:
    void SetUp() override
    {
        startMachine(intervalSecs());
        m_machine.addHostConfig(
            {QStringLiteral("network/transferTimeoutMs=%1").arg(kTransferTimeoutMs)});
        ASSERT_TRUE(publish(1));
    }

    virtual qint64 intervalSecs() const { return kIntervalSecs; }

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

    // All hosts, on version 1 and idle.
    void startHostsOnVersion1()
    {
        for (int i = 0; i < kHosts; ++i)
            m_hosts.push_back(startHost());
        for (const auto &host : m_hosts)
            ASSERT_TRUE(waitForVersion(*host, 1)) << "host " << host->pid();
        ASSERT_TRUE(kpallex::test::waitUntil([&] { return allStartedAndIdle(); }, kWaitMs));
    }

    // Version 2, whose patch arrives slowly on its first download.
    void publishSlowPatch()
    {
        ASSERT_TRUE(publish(2));
        ASSERT_TRUE(m_machine.plan(kProject, {{QStringLiteral("kind"), QStringLiteral("patch")},
                                              {QStringLiteral("fault"), QStringLiteral("slow")},
                                              {QStringLiteral("seconds"), kSlowSeconds},
                                              {QStringLiteral("parts"), kSlowParts}}));
    }

    std::vector<int> downloadCounts() const
    {
        std::vector<int> counts;
        for (const auto &host : m_hosts)
            counts.push_back(logCount(kDownload, QString(), host->pid()));
        return counts;
    }

    // The host that logged a download since the counts were taken; m_hosts.size() when none.
    size_t holderSince(const std::vector<int> &downloadsBefore) const
    {
        for (size_t i = 0; i < m_hosts.size(); ++i) {
            const int before = i < downloadsBefore.size() ? downloadsBefore[i] : 0;
            if (logCount(kDownload, QString(), m_hosts[i]->pid()) > before)
                return i;
        }
        return m_hosts.size();
    }

    // Waits until every host but the holder has found the mutex held at sinceMs or later.
    bool allOthersLostSince(size_t holder, qint64 sinceMs) const
    {
        return kpallex::test::waitUntil(
            [&] {
                for (size_t i = 0; i < m_hosts.size(); ++i) {
                    const QList<qint64> lost =
                        logTimesMs(m_hosts[i]->pid(), kMutexTry, QStringLiteral("mutex locked 0"));
                    if (i != holder && (lost.isEmpty() || lost.last() < sinceMs))
                        return false;
                }
                return true;
            },
            kWaitMs);
    }

    // Kills the holder and waits until every survivor's watcher was told of version 2. The
    // milliseconds that took are printed for the record; -1 when one was not told in time.
    qint64 killHolderAndTimeTheSurvivors(size_t holder, const char *cycle)
    {
        m_killedSeq = m_machine.lastSeq();
        m_killedAtMs = QDateTime::currentMSecsSinceEpoch();
        m_hosts[holder]->kill();
        const bool allTold = kpallex::test::waitUntil(
            [&] {
                for (size_t i = 0; i < m_hosts.size(); ++i) {
                    if (i != holder && !toldOfVersion2(*m_hosts[i]))
                        return false;
                }
                return true;
            },
            kWaitMs);
        const qint64 elapsed = allTold ? QDateTime::currentMSecsSinceEpoch() - m_killedAtMs : -1;
        std::cout << "[ takeover ] " << cycle << ": every survivor had version 2 " << elapsed
                  << " ms after the holder was killed" << std::endl;
        return elapsed;
    }

    static bool toldOfVersion2(const HostProcess &host)
    {
        for (const QJsonObject &event : host.events(QStringLiteral("notify"), kProject)) {
            if (contentVersion(event) == 2)
                return true;
        }
        return false;
    }

    // The survivors' tries while the holder lived reached nobody: the service saw the holder's
    // probe and download, then the one survivor's probe, download and ids request. The next due
    // time lies an interval after the takeover's end. Then the survivors answer with version 2.
    void expectOneCycleOnEachSideOfTheKill(size_t holder, qint64 sinceSeq)
    {
        ASSERT_FALSE(probesSince(m_killedSeq).isEmpty()) << "no probe after the holder died";
        const qint64 takeoverMs =
            probesSince(m_killedSeq).first().value("time").toVariant().toLongLong();
        QList<QJsonObject> held;
        QList<QJsonObject> takenOver;
        for (const QJsonObject &entry : m_machine.requestsOf(kProject, sinceSeq)) {
            if (entry.value("seq").toInt() <= m_killedSeq)
                held << entry;
            else if (entry.value("time").toVariant().toLongLong() <
                     takeoverMs + (intervalSecs() - 5) * 1000)
                takenOver << entry;
        }
        EXPECT_EQ(kindsIn(held), QStringList({QStringLiteral("probe"), QStringLiteral("patch")}));
        EXPECT_EQ(kindsIn(takenOver), QStringList({QStringLiteral("probe"), QStringLiteral("patch"),
                                                   QStringLiteral("ids")}));
        for (const QJsonObject &entry : takenOver)
            EXPECT_TRUE(entry.value("fault").toString().isEmpty());

        for (size_t i = 0; i < m_hosts.size(); ++i) {
            if (i == holder)
                continue;
            expectToldOfVersion(*m_hosts[i], 2);
            EXPECT_TRUE(m_hosts[i]->quit()) << "host " << m_hosts[i]->pid();
        }
    }

    qint64 m_killedSeq = 0;
    qint64 m_killedAtMs = 0;
    std::vector<std::unique_ptr<HostProcess>> m_hosts;
};

TEST_F(HolderTakeover, ASurvivorTakesOverTheCycleOfAHolderKilledMidDownload)
{
    ASSERT_NO_FATAL_FAILURE(startHostsOnVersion1());

    // The next due cycle fetches version 2 as a patch that arrives slowly.
    const qint64 mark = m_machine.lastSeq();
    const qint64 dueMs = QDateTime::fromString(sharedNextTime(), Qt::TextDate).toMSecsSinceEpoch();
    const std::vector<int> downloadsBefore = downloadCounts();
    ASSERT_NO_FATAL_FAILURE(publishSlowPatch());
    ASSERT_TRUE(kpallex::test::waitUntil(
        [&] { return m_machine.kindsOf(kProject, mark).contains(QStringLiteral("patch")); },
        int(kIntervalSecs) * 1000 + kWaitMs));
    const size_t holder = holderSince(downloadsBefore);
    ASSERT_LT(holder, m_hosts.size()) << "no host logged the download";
    EXPECT_GT(logCount(QStringLiteral("KPallexReply::onRequestedTimer"),
                       QStringLiteral("start to request"), m_hosts[holder]->pid()),
              0)
        << "the holder runs the cycle of a due time";

    // Every survivor has found the mutex held at the due time and armed its timer for the next
    // try; a timer that fires early finds the due time still ahead, and waits for it first.
    ASSERT_TRUE(allOthersLostSince(holder, dueMs));

    EXPECT_LE(killHolderAndTimeTheSurvivors(holder, "timed cycle"), 2 * kTransferTimeoutMs);
    // The next request comes from a survivor that took the mutex the dead holder left.
    ASSERT_TRUE(
        kpallex::test::waitUntil([&] { return !probesSince(m_killedSeq).isEmpty(); }, kWaitMs))
        << "no probe after the holder died";
    EXPECT_LE(probesSince(m_killedSeq).first().value("time").toVariant().toLongLong() -
                  m_killedAtMs,
              2 * kTransferTimeoutMs);
    expectOneCycleOnEachSideOfTheKill(holder, mark);
}

// An interval of an hour, after start-up too: only a takeover brings version 2 within the wait.
class HolderTakeoverOfAnyRun : public HolderTakeover
{
protected:
    qint64 intervalSecs() const override { return 3600; }
};

TEST_F(HolderTakeoverOfAnyRun, ASurvivorTakesOverThePushedRunOfAHolderKilledMidDownload)
{
    ASSERT_NO_FATAL_FAILURE(startHostsOnVersion1());

    const qint64 mark = m_machine.lastSeq();
    const std::vector<int> downloadsBefore = downloadCounts();
    ASSERT_NO_FATAL_FAILURE(publishSlowPatch());
    const qint64 pushedMs = QDateTime::currentMSecsSinceEpoch();
    for (const auto &host : m_hosts)
        host->send(QStringLiteral(
            R"(push {"action":"orrery_cmd"} {"op":2,"id":21,"data":{"pid":60,"ver":2}})"));
    ASSERT_TRUE(kpallex::test::waitUntil(
        [&] { return m_machine.kindsOf(kProject, mark).contains(QStringLiteral("patch")); },
        kWaitMs));
    const size_t holder = holderSince(downloadsBefore);
    ASSERT_LT(holder, m_hosts.size()) << "no host logged the download";
    const QList<qint64> taken =
        logTimesMs(m_hosts[holder]->pid(), kMutexTry, QStringLiteral("mutex locked 1"));
    ASSERT_FALSE(taken.isEmpty());
    EXPECT_GE(taken.last(), pushedMs) << "the holder runs the pushed message's cycle";
    // Every survivor has found the mutex held for the message, which stays pending.
    ASSERT_TRUE(allOthersLostSince(holder, pushedMs));

    EXPECT_LE(killHolderAndTimeTheSurvivors(holder, "pushed message"), 2 * kTransferTimeoutMs);
    expectOneCycleOnEachSideOfTheKill(holder, mark);
}

TEST_F(HolderTakeoverOfAnyRun, ASurvivorTakesOverTheStartOfAHolderKilledMidDownload)
{
    // An earlier completed cycle: the stored next time lies an hour ahead.
    {
        const auto first = startHost();
        ASSERT_TRUE(waitForVersion(*first, 1));
        ASSERT_TRUE(waitForRunEnd(*first));
        ASSERT_TRUE(first->quit());
    }
    const qint64 mark = m_machine.lastSeq();
    ASSERT_NO_FATAL_FAILURE(publishSlowPatch());
    const qint64 startedMs = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < kHosts; ++i)
        m_hosts.push_back(startHost());
    ASSERT_TRUE(kpallex::test::waitUntil(
        [&] { return m_machine.kindsOf(kProject, mark).contains(QStringLiteral("patch")); },
        kWaitMs));
    const size_t holder = holderSince({});
    ASSERT_LT(holder, m_hosts.size()) << "no host logged the download";
    ASSERT_TRUE(allOthersLostSince(holder, startedMs));
    for (size_t i = 0; i < m_hosts.size(); ++i)
        EXPECT_EQ(lastDispatchedVersion(m_hosts[i]->pid()), 1) << "host " << m_hosts[i]->pid();

    EXPECT_LE(killHolderAndTimeTheSurvivors(holder, "start-up"), 2 * kTransferTimeoutMs);
    expectOneCycleOnEachSideOfTheKill(holder, mark);
}

} // namespace

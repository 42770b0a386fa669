// Several host processes on one project share one request cycle: the project mutex picks one of
// them per due time, and the others take up what it stored.
#include "MultiProcessSupport.h"

#include <algorithm>

using namespace multiprocess;

namespace {

const QString kTimerExpiry = QStringLiteral("KPallexReply::onRequestedTimer");
const QString kRunStarted = QStringLiteral("start to request");

constexpr qint64 kIntervalSecs = 2;

class SharedCycle : public MultiProcessTest
{
protected:
    void SetUp() override
    {
        startMachine(kIntervalSecs);
        ASSERT_TRUE(publish(1));
    }

    // `count` hosts, each of which has handed version 1 to its watcher.
    void startHosts(int count)
    {
        for (int i = 0; i < count; ++i)
            m_hosts.push_back(startHost());
        for (const auto &host : m_hosts)
            ASSERT_TRUE(waitForVersion(*host, 1)) << "host " << host->pid();
    }

    // Waits until some process has ended a cycle and stored the next due time.
    bool waitForCycleEnd(int timeoutMs = 15000) const
    {
        const QString before = sharedNextTime();
        return kpallex::test::waitUntil([&] { return sharedNextTime() != before; }, timeoutMs);
    }

    std::vector<std::unique_ptr<HostProcess>> m_hosts;
};

TEST_F(SharedCycle, OneProcessProbesForEachDueTimeWhileEveryOneRearmsItsTimer)
{
    startHosts(3);
    // From the end of one cycle on, every probe is one of the polling cycles.
    ASSERT_TRUE(waitForCycleEnd());
    const qint64 mark = m_machine.lastSeq();
    const int runsBefore = logCount(kTimerExpiry, kRunStarted);
    std::vector<int> armedBefore;
    for (const auto &host : m_hosts)
        armedBefore.push_back(logCount(QStringLiteral("KPallexReply::onNextRequestTimeChanged"),
                                       QStringLiteral("update timer with"), host->pid()));

    constexpr int kDueTimes = 3;
    ASSERT_TRUE(kpallex::test::waitUntil([&] { return probesSince(mark).size() >= kDueTimes; },
                                         kDueTimes * kIntervalSecs * 1000 + 10000));
    ASSERT_TRUE(waitForCycleEnd());

    const QList<QJsonObject> probes = probesSince(mark);
    // Two processes running the same due time would probe within moments of each other. Due
    // times lie an interval after a cycle's end, less the milliseconds the stored time drops
    // and what a coarse timer may fire early.
    constexpr qint64 kShortestGapMs = (kIntervalSecs - 1) * 1000 - 200;
    for (int i = 1; i < probes.size(); ++i) {
        const qint64 gap = probes[i].value("time").toVariant().toLongLong() -
                           probes[i - 1].value("time").toVariant().toLongLong();
        EXPECT_GE(gap, kShortestGapMs) << "probes " << i - 1 << " and " << i;
    }
    // Every probe is the run of one timer expiry in one of the processes.
    EXPECT_EQ(logCount(kTimerExpiry, kRunStarted) - runsBefore, probes.size());
    // Every process, not only the one that ran, armed its timer for each new due time.
    for (size_t i = 0; i < m_hosts.size(); ++i)
        EXPECT_GE(logCount(QStringLiteral("KPallexReply::onNextRequestTimeChanged"),
                           QStringLiteral("update timer with"), m_hosts[i]->pid()) -
                      armedBefore[i],
                  kDueTimes)
            << "host " << m_hosts[i]->pid();
    for (const auto &host : m_hosts)
        EXPECT_TRUE(host->quit());
}

TEST_F(SharedCycle, ANewVersionFetchedByOneProcessReachesTheWatchersOfEveryProcess)
{
    startHosts(4);
    const qint64 mark = m_machine.lastSeq();
    ASSERT_TRUE(publish(2));
    for (const auto &host : m_hosts)
        EXPECT_TRUE(waitForVersion(*host, 2)) << "host " << host->pid();

    // One process downloaded it (as a patch of version 1); the others read what it stored.
    const QStringList kinds = m_machine.kindsOf(kProject, mark);
    EXPECT_EQ(kinds.count(QStringLiteral("config")) + kinds.count(QStringLiteral("patch")), 1)
        << kinds.join(QLatin1Char(' ')).toStdString();
    int reloaded = 0;
    for (const auto &host : m_hosts) {
        if (logCount(QStringLiteral("KPallexReply::onVersionChanged"),
                     QStringLiteral("read old file successfully 1"), host->pid()) > 0)
            ++reloaded;
        EXPECT_EQ(contentVersion(askData(*host)), 2) << "host " << host->pid();
        EXPECT_EQ(lastDispatchedVersion(host->pid()), 2) << "host " << host->pid();
    }
    EXPECT_GE(reloaded, int(m_hosts.size()) - 1);
    for (const auto &host : m_hosts)
        EXPECT_TRUE(host->quit());
}

TEST_F(SharedCycle, AVersionWhoseRunFailedAtTheIdsIsTakenUpByTheNextRunOfAnyProcess)
{
    startHosts(3);
    ASSERT_TRUE(waitForCycleEnd());
    const QString storedBefore = sharedNextTime();
    const qint64 mark = m_machine.lastSeq();
    ASSERT_TRUE(publish(2));
    ASSERT_TRUE(planFault(QStringLiteral("ids"), QStringLiteral("503")));
    ASSERT_TRUE(kpallex::test::waitUntil(
        [&] {
            const QList<QJsonObject> requests = m_machine.requestsOf(kProject, mark);
            return std::any_of(requests.begin(), requests.end(), [](const QJsonObject &entry) {
                return entry.value("status").toInt() == 503;
            });
        },
        kWaitMs));
    // The next run's probe waits a while, so that what the failed run left can be looked at.
    ASSERT_TRUE(planFault(QStringLiteral("probe"), QStringLiteral("stall"),
                          {{QStringLiteral("seconds"), 3}}));
    ASSERT_TRUE(
        kpallex::test::waitUntil([&] { return sharedNextTime() != storedBefore; }, kWaitMs));
    // The failed run left its file beside the current one and told nobody of its version.
    EXPECT_EQ(readStoredFile(newFilePath()).contentVersion, 2);
    EXPECT_EQ(readStoredFile(currentFilePath()).contentVersion, 1);
    EXPECT_EQ(sharedConfigVersion(), 1);

    for (const auto &host : m_hosts) {
        expectToldOfVersion(*host, 2);
    }
    // Whichever process ran next took the stored file up instead of fetching it again.
    const QStringList kinds = m_machine.kindsOf(kProject, mark);
    EXPECT_EQ(kinds.count(QStringLiteral("config")) + kinds.count(QStringLiteral("patch")), 1)
        << kinds.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(readStoredFile(currentFilePath()).contentVersion, 2);
    for (const auto &host : m_hosts)
        EXPECT_TRUE(host->quit());
}

// --- the process that holds the mutex killed mid-run ---

enum class HeldAnswer
{
    Probe, // killed before it fetched anything
    Ids,   // killed after it stored the new version's file, before the end of its cycle
};

class HolderKilled : public SharedCycle, public ::testing::WithParamInterface<HeldAnswer>
{
};

TEST_P(HolderKilled, PollingGoesOnAndTheNewVersionReachesEverySurvivor)
{
    const bool heldAtIds = GetParam() == HeldAnswer::Ids;
    const QString held = heldAtIds ? QStringLiteral("ids") : QStringLiteral("probe");
    startHosts(3);
    ASSERT_TRUE(waitForCycleEnd());
    if (heldAtIds)
        ASSERT_TRUE(publish(2));
    // The answer is held back for a while: whoever asked holds the mutex meanwhile.
    ASSERT_TRUE(planFault(held, QStringLiteral("stall"), {{QStringLiteral("seconds"), 20}}));
    std::vector<int> runsBefore;
    for (const auto &host : m_hosts)
        runsBefore.push_back(logCount(kTimerExpiry, kRunStarted, host->pid()));
    size_t holder = m_hosts.size();
    ASSERT_TRUE(kpallex::test::waitUntil(
        [&] {
            for (size_t i = 0; i < m_hosts.size(); ++i) {
                if (logCount(kTimerExpiry, kRunStarted, m_hosts[i]->pid()) > runsBefore[i])
                    holder = i;
            }
            return holder < m_hosts.size();
        },
        kIntervalSecs * 1000 + 10000));
    ASSERT_TRUE(kpallex::test::waitUntil(
        [&] {
            for (const QJsonObject &entry : m_machine.requestsOf(kProject)) {
                if (entry.value("kind").toString() == held &&
                    entry.value("fault").toString() == QLatin1String("stall"))
                    return true;
            }
            return false;
        },
        10000));
    const qint64 killedAt = m_machine.lastSeq();
    m_hosts[holder]->kill();

    // Another process takes the mutex the dead one left and probes again, twice.
    ASSERT_TRUE(
        kpallex::test::waitUntil([&] { return probesSince(killedAt).size() >= 2; }, kWaitMs))
        << "no probe after the holder died";
    int survivorRuns = 0;
    for (size_t i = 0; i < m_hosts.size(); ++i) {
        if (i != holder)
            survivorRuns += logCount(kTimerExpiry, kRunStarted, m_hosts[i]->pid()) - runsBefore[i];
    }
    EXPECT_GE(survivorRuns, 2);

    if (!heldAtIds)
        ASSERT_TRUE(publish(2));
    for (size_t i = 0; i < m_hosts.size(); ++i) {
        if (i == holder)
            continue;
        HostProcess &survivor = *m_hosts[i];
        expectToldOfVersion(survivor, 2);
        EXPECT_TRUE(survivor.quit());
    }
    if (heldAtIds) {
        // The file the dead holder stored is taken up, not fetched again.
        const QStringList kinds = m_machine.kindsOf(kProject, killedAt);
        EXPECT_FALSE(kinds.contains(QStringLiteral("config")) ||
                     kinds.contains(QStringLiteral("patch")))
            << kinds.join(QLatin1Char(' ')).toStdString();
    }
    for (const QJsonObject &entry : m_machine.requestsOf(kProject, killedAt))
        EXPECT_TRUE(entry.value("fault").toString().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(HeldAt, HolderKilled,
                         ::testing::Values(HeldAnswer::Probe, HeldAnswer::Ids),
                         [](const ::testing::TestParamInfo<HeldAnswer> &info) {
                             return info.param == HeldAnswer::Probe ? "Probe" : "Ids";
                         });

} // namespace

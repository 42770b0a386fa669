// Runs that fail in a host process: nothing of theirs is kept, and still every one gives the
// project mutex back and stores when the next run is due, so that the next run (of this
// process or another) can happen.
#include "ExchangeTestSupport.h"

#include <QDateTime>
#include <QFile>

using namespace endtoend;

namespace {

constexpr qint64 kStartUpIntervalSecs = 600;

struct FailedRun
{
    const char *name;
    QJsonObject fault; // planned for every request of its kind; empty: no service at all
    int code;
};

QJsonObject always(const char *kind, const char *fault, const QJsonObject &settings = {})
{
    QJsonObject planned = settings;
    planned.insert(QStringLiteral("kind"), QLatin1String(kind));
    planned.insert(QStringLiteral("fault"), QLatin1String(fault));
    planned.insert(QStringLiteral("times"), 0);
    return planned;
}

void PrintTo(const FailedRun &run, std::ostream *out)
{
    *out << run.name;
}

class ExchangeFailedRuns : public ExchangeTest, public ::testing::WithParamInterface<FailedRun>
{
protected:
    void SetUp() override
    {
        EndToEndMachine::Options options;
        options.randomIntervalSecs = kStartUpIntervalSecs;
        SetUpMachine(options);
    }
};

TEST_P(ExchangeFailedRuns, KeepNothingReleaseTheMutexAndScheduleTheNextRun)
{
    const FailedRun &run = GetParam();
    if (run.fault.isEmpty())
        ASSERT_TRUE(m_machine.service().stop());
    else
        ASSERT_TRUE(m_machine.plan(kProject, run.fault));

    SecondsSpan span;
    const auto first = startHost();
    ASSERT_TRUE(waitForRunEnd(*first));
    EXPECT_EQ(failureCodes(*first, 1), QList<int>{run.code});

    // Nothing of the run became current: no data file, no ids, no new change stamp.
    EXPECT_FALSE(QFile::exists(m_machine.dataDir() + QStringLiteral("old_v3_60")));
    EXPECT_FALSE(QFile::exists(m_machine.dataDir() + QStringLiteral("ids_v3_60.ini")));
    span.close();
    const QStringList state = m_machine.sharedState(kProject);
    ASSERT_EQ(state.size(), 3) << state.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(state[1], QStringLiteral("0"));
    EXPECT_EQ(state[2], QStringLiteral("0"));
    // The next run is due after the start-up interval (whole seconds, local time).
    EXPECT_TRUE(span.holds(QDateTime::fromString(state[0], Qt::TextDate), kStartUpIntervalSecs))
        << state[0].toStdString();

    // The first process is still running, and a second one takes the mutex for its start.
    const auto second = startHost();
    ASSERT_TRUE(m_machine.waitForLog(second->pid(), kProject,
                                     QStringLiteral("KPallexReply::waitProcessMutex")));
    EXPECT_EQ(
        m_machine
            .moduleLog(second->pid(), kProject, QStringLiteral("KPallexReply::waitProcessMutex"))
            .first()
            .context(),
        QStringLiteral("mutex locked 1"));
    EXPECT_TRUE(first->isRunning());
    EXPECT_TRUE(second->quit());
    EXPECT_TRUE(first->quit());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExchangeFailedRuns,
    ::testing::Values(FailedRun{"ConnectionRefused", {}, 18},
                      FailedRun{"ProbeDroppedMidBody", always("probe", "drop"), 18},
                      FailedRun{"DownloadDroppedMidBody", always("config", "drop"), 18},
                      FailedRun{"IdsDroppedMidBody", always("ids", "drop"), 18},
                      FailedRun{"UnavailableProbe", always("probe", "503"), 19},
                      FailedRun{"UnavailableIds", always("ids", "503"), 19},
                      // The service's own error codes are failures as well, never data.
                      FailedRun{"ServiceErrorInTheProbe",
                                always("probe", "code", {{"code", 5000}, {"msg", "busy"}}), 19},
                      FailedRun{"ServiceErrorInTheIds",
                                always("ids", "code", {{"code", 5000}, {"msg", "busy"}}), 19}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

TEST_F(ExchangeTest, AProcessKilledInItsRunLeavesTheMutexToTheNextProcess)
{
    // The first process's download hangs, so it is killed holding the project mutex.
    ASSERT_TRUE(m_machine.plan(kProject, {{QStringLiteral("kind"), QStringLiteral("config")},
                                          {QStringLiteral("fault"), QStringLiteral("stall")},
                                          {QStringLiteral("seconds"), 20}}));
    const auto first = startHost();
    ASSERT_TRUE(kpallex::test::waitUntil(
        [&] { return m_machine.kindsOf(kProject).contains(QStringLiteral("config")); }, 10000));
    ASSERT_EQ(runEnds(*first), 0);
    first->kill();
    EXPECT_FALSE(first->isRunning());

    const auto second = startHost({QStringLiteral("watch 60 102")});
    ASSERT_TRUE(waitForRunEnd(*second));
    EXPECT_TRUE(failureCodes(*second).isEmpty());
    EXPECT_EQ(
        m_machine
            .moduleLog(second->pid(), kProject, QStringLiteral("KPallexReply::waitProcessMutex"))
            .value(0)
            .context(),
        QStringLiteral("mutex locked 1"));
    EXPECT_EQ(second->waitForEvent(QStringLiteral("notify"), kProject).value("module").toInt(),
              102);
    EXPECT_TRUE(second->quit());
}

} // namespace

namespace {

TEST_F(ExchangeTest, AProcessStartingDuringAnotherOnesRunSendsNothingAndTakesUpItsData)
{
    // The first process's download is slow enough for the second to start meanwhile.
    ASSERT_TRUE(m_machine.plan(kProject, {{QStringLiteral("kind"), QStringLiteral("config")},
                                          {QStringLiteral("fault"), QStringLiteral("stall")},
                                          {QStringLiteral("seconds"), 2}}));
    const auto first = startHost();
    ASSERT_TRUE(kpallex::test::waitUntil(
        [&] { return m_machine.kindsOf(kProject).contains(QStringLiteral("config")); }, 10000));
    const auto second = startHost({QStringLiteral("watch 60 102")});
    ASSERT_TRUE(m_machine.waitForLog(second->pid(), kProject,
                                     QStringLiteral("KPallexReply::waitProcessMutex")));
    EXPECT_EQ(
        m_machine
            .moduleLog(second->pid(), kProject, QStringLiteral("KPallexReply::waitProcessMutex"))
            .value(0)
            .context(),
        QStringLiteral("mutex locked 0"));

    ASSERT_TRUE(waitForRunEnd(*first));
    EXPECT_TRUE(failureCodes(*first).isEmpty());
    // The second process hears of the stored data through the shared state and reads them.
    EXPECT_EQ(second->waitForEvent(QStringLiteral("notify"), kProject).value("module").toInt(),
              102);
    EXPECT_EQ(
        m_machine.kindsOf(kProject),
        (QStringList{QStringLiteral("probe"), QStringLiteral("config"), QStringLiteral("ids")}));
    EXPECT_EQ(runEnds(*second), 0);
    EXPECT_TRUE(second->quit());
    EXPECT_TRUE(first->quit());
}

} // namespace

namespace {

class ExchangeRetry : public ExchangeTest
{
protected:
    void SetUp() override
    {
        EndToEndMachine::Options options;
        options.randomIntervalSecs = 2;
        SetUpMachine(options);
    }
};

TEST_F(ExchangeRetry, AFailedRunIsFollowedByTheNextOneAtTheTimeItStored)
{
    ASSERT_TRUE(m_machine.plan(kProject, {{QStringLiteral("kind"), QStringLiteral("probe")},
                                          {QStringLiteral("fault"), QStringLiteral("503")}}));
    const auto host = startHost({QStringLiteral("watch 60 102")});
    ASSERT_TRUE(waitForRunEnd(*host));
    EXPECT_EQ(failureCodes(*host, 1), QList<int>{19});

    // The request timer, armed from the shared state, starts the next run by itself.
    ASSERT_TRUE(waitForRunEnd(*host, 2, 10000));
    EXPECT_EQ(failureCodes(*host), QList<int>{19});
    EXPECT_EQ(m_machine.kindsOf(kProject),
              (QStringList{QStringLiteral("probe"), QStringLiteral("probe"),
                           QStringLiteral("config"), QStringLiteral("ids")}));
    EXPECT_EQ(host->waitForEvent(QStringLiteral("notify"), kProject).value("module").toInt(), 102);
    EXPECT_TRUE(host->quit());
}

} // namespace

namespace {

class ExchangeSharedWindow : public ExchangeTest
{
protected:
    void SetUp() override
    {
        EndToEndMachine::Options options;
        options.requestIntervalSecs = 600;
        SetUpMachine(options);
    }

    // The account change's run of a process, answered 429 with a retry after 120 seconds;
    // whether the process found the flow-control window passed.
    QString rateLimitedRun(HostProcess &host, int run)
    {
        host.send(QStringLiteral("account 60"));
        EXPECT_TRUE(waitForRunEnd(host, run));
        EXPECT_EQ(failureCodes(host, 1), QList<int>{19});
        const auto lines = m_machine.moduleLog(host.pid(), kProject,
                                               QStringLiteral("KPallexRequester::onHttpError"),
                                               QStringLiteral("flowControl is "));
        return lines.isEmpty() ? QString() : lines.last().context();
    }
};

TEST_F(ExchangeSharedWindow, OneProcessStartsTheFlowControlWindowForTheOthers)
{
    const auto first = startHost();
    ASSERT_TRUE(waitForRunEnd(*first));
    const auto second = startHost();
    ASSERT_TRUE(waitForRunEnd(*second));
    ASSERT_TRUE(m_machine.plan(kProject, {{QStringLiteral("kind"), QStringLiteral("ids")},
                                          {QStringLiteral("fault"), QStringLiteral("429")},
                                          {QStringLiteral("retryAfter"), 120},
                                          {QStringLiteral("times"), 0}}));

    EXPECT_EQ(rateLimitedRun(*first, 2), QStringLiteral("flowControl is true"));
    const QDateTime window = m_machine.flowControlTime(kProject);
    ASSERT_TRUE(window.isValid());
    // The second process finds the window the first one started, and keeps its interval.
    SecondsSpan span;
    EXPECT_EQ(rateLimitedRun(*second, 2), QStringLiteral("flowControl is false"));
    span.close();
    EXPECT_TRUE(span.holds(storedNextTime(), 600));
    EXPECT_EQ(m_machine.flowControlTime(kProject), window);
    EXPECT_TRUE(second->quit());
    EXPECT_TRUE(first->quit());
}

} // namespace

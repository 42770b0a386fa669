// A second run of the project, started by each trigger a host process has: what it sends, and
// the rate-limit pass its ids request carries for the run's mode and reason.
#include "ExchangeTestSupport.h"

using namespace endtoend;

namespace {

enum class Trigger
{
    RestartWithSameVersion, // a new host process; the service still offers version 3
    RestartWithNewVersion,  // a new host process after version 5 was published
    PollWithNewVersion,     // the request timer, after version 5 was published
    PushOfSameVersion,      // a pushed forced update naming the local version 3
    PushOfNewVersion,       // a pushed forced update naming version 5, published
    AccountChange,          // the signed-in account changed
};

struct SecondRun
{
    const char *name;
    Trigger trigger;
    QStringList kinds;    // the requests of the second run
    const char *ratePass; // its ids request's "X-Ratelimit-Pass"; null without one
};

void PrintTo(const SecondRun &run, std::ostream *out)
{
    *out << run.name;
}

class ExchangeSecondRuns : public ExchangeTest, public ::testing::WithParamInterface<SecondRun>
{
protected:
    void SetUp() override
    {
        EndToEndMachine::Options options;
        // The request timer is due two seconds after the first run, only where it is the
        // trigger under test.
        if (GetParam().trigger == Trigger::PollWithNewVersion)
            options.randomIntervalSecs = 2;
        SetUpMachine(options);
    }
};

TEST_P(ExchangeSecondRuns, SendWhatTheirModeAndReasonCallFor)
{
    const SecondRun &run = GetParam();
    auto host = startHost();
    ASSERT_TRUE(waitForRunEnd(*host));
    ASSERT_TRUE(failureCodes(*host).isEmpty());
    const qint64 since = m_machine.lastSeq();

    switch (run.trigger) {
    case Trigger::RestartWithNewVersion:
        ASSERT_TRUE(publish(5));
        [[fallthrough]];
    case Trigger::RestartWithSameVersion:
        ASSERT_TRUE(host->quit());
        host = startHost();
        break;
    case Trigger::PollWithNewVersion:
        ASSERT_TRUE(publish(5));
        break;
    case Trigger::PushOfSameVersion:
        host->send(R"(push {"action":"orrery_cmd"} {"op":2,"id":7,"data":{"pid":60,"ver":3}})");
        break;
    case Trigger::PushOfNewVersion:
        ASSERT_TRUE(publish(5));
        host->send(R"(push {"action":"orrery_cmd"} {"op":2,"id":8,"data":{"pid":60,"ver":5}})");
        break;
    case Trigger::AccountChange:
        host->send(QStringLiteral("account 60"));
        break;
    }
    const bool restarted = run.trigger == Trigger::RestartWithNewVersion ||
                           run.trigger == Trigger::RestartWithSameVersion;
    ASSERT_TRUE(waitForRunEnd(*host, restarted ? 1 : 2));
    EXPECT_TRUE(failureCodes(*host).isEmpty());

    const QList<QJsonObject> requests = m_machine.requestsOf(kProject, since);
    EXPECT_EQ(m_machine.kindsOf(kProject, since), run.kinds);
    QStringList passes;
    for (const QJsonObject &request : requests) {
        if (request.value("kind").toString() == QLatin1String("ids"))
            passes << field(request, "headers", "X-Ratelimit-Pass");
    }
    EXPECT_EQ(passes, run.ratePass ? QStringList{QLatin1String(run.ratePass)} : QStringList());
    EXPECT_TRUE(host->quit());
}

const QString kProbe = QStringLiteral("probe");
const QString kPatch = QStringLiteral("patch");
const QString kIds = QStringLiteral("ids");

INSTANTIATE_TEST_SUITE_P(
    Table, ExchangeSecondRuns,
    ::testing::Values(
        // Nothing new and the stored ids still valid: the run ends after its probe.
        SecondRun{"RestartWithTheSameVersion", Trigger::RestartWithSameVersion, {kProbe}, nullptr},
        SecondRun{
            "RestartWithANewVersion", Trigger::RestartWithNewVersion, {kProbe, kPatch, kIds}, "20"},
        SecondRun{"PollWithANewVersion", Trigger::PollWithNewVersion, {kProbe, kPatch, kIds}, "0"},
        SecondRun{"PushOfTheSameVersion", Trigger::PushOfSameVersion, {kIds}, "15"},
        SecondRun{"PushOfANewVersion", Trigger::PushOfNewVersion, {kProbe, kPatch, kIds}, "15"},
        SecondRun{"AccountChange", Trigger::AccountChange, {kProbe, kIds}, "5"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

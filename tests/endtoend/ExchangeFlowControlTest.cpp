// A 429 answer to the ids request in a host process: the retry header shortens the next
// interval once per flow-control window, and the window's start is stored for every process.
#include "ExchangeTestSupport.h"

#include <QDateTime>
#include <QThread>

using namespace endtoend;

namespace {

constexpr qint64 kIntervalSecs = 600;

class ExchangeFlowControl : public ExchangeTest
{
protected:
    void SetUp() override { SetUpWindow(86400); }

    void SetUpWindow(qint64 flowControlSecs)
    {
        EndToEndMachine::Options options;
        options.requestIntervalSecs = kIntervalSecs;
        options.flowControlSecs = flowControlSecs;
        SetUpMachine(options);
    }

    // The first run succeeds; the requests of that kind after it are answered 429 with this
    // header.
    void startWithRateLimit(const QJsonValue &retryAfter, int times = 0,
                            const QString &kind = QStringLiteral("ids"))
    {
        m_host = startHost();
        ASSERT_TRUE(waitForRunEnd(*m_host));
        ASSERT_TRUE(failureCodes(*m_host).isEmpty());
        QJsonObject fault{{QStringLiteral("kind"), kind},
                          {QStringLiteral("fault"), QStringLiteral("429")},
                          {QStringLiteral("times"), times}};
        if (!retryAfter.isUndefined())
            fault.insert(QStringLiteral("retryAfter"), retryAfter);
        ASSERT_TRUE(m_machine.plan(kProject, fault));
    }

    // An account change runs the probe and the ids request; the run fails with the 429.
    // Whether the shared state then names the next run delaySecs after the run's end.
    ::testing::AssertionResult accountChangeRunIsNextIn(int run, qint64 delaySecs)
    {
        SecondsSpan span;
        m_host->send(QStringLiteral("account 60"));
        EXPECT_TRUE(waitForRunEnd(*m_host, run));
        EXPECT_EQ(failureCodes(*m_host, run - 1).value(run - 2), 19);
        span.close();
        return span.holds(storedNextTime(), delaySecs);
    }

    // The text the failed run's error carries.
    QString lastErrorText() const
    {
        const auto lines = m_machine.moduleLog(m_host->pid(), kProject,
                                               QStringLiteral("KPallexRequester::onHttpError"));
        for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
            const int at = line->message.indexOf(QStringLiteral("detail_error_text:"));
            if (at >= 0)
                return line->message.mid(at + 18);
        }
        return QString();
    }

    std::unique_ptr<HostProcess> m_host;
};

struct RetryHeader
{
    const char *name;
    QJsonValue value; // undefined: no header
    qint64 nextInSecs;
    bool windowStarts;
    const char *note;
};

void PrintTo(const RetryHeader &header, std::ostream *out)
{
    *out << header.name;
}

class ExchangeRetryHeaders : public ExchangeFlowControl,
                             public ::testing::WithParamInterface<RetryHeader>
{
};

TEST_P(ExchangeRetryHeaders, SetTheNextIntervalOnlyWhenTheyHoldSecondsOutsideTheWindow)
{
    const RetryHeader &header = GetParam();
    startWithRateLimit(header.value);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    EXPECT_TRUE(accountChangeRunIsNextIn(2, header.nextInSecs));
    EXPECT_EQ(lastErrorText(), QLatin1String(header.note));

    const QDateTime window = m_machine.flowControlTime(kProject);
    EXPECT_EQ(window.isValid(), header.windowStarts) << window.toString().toStdString();
    if (header.windowStarts)
        EXPECT_GE(window, before);
    EXPECT_TRUE(m_host->quit());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExchangeRetryHeaders,
    ::testing::Values(RetryHeader{"Seconds", 120, 120, true, "value of X-Retry-After is 120"},
                      RetryHeader{"MoreThanTheInterval", 5000, kIntervalSecs, true,
                                  "value of X-Retry-After is 5000"},
                      // Zero seconds is taken, and the end of the run replaces it by the interval.
                      RetryHeader{"Zero", 0, kIntervalSecs, true, "value of X-Retry-After is 0"},
                      RetryHeader{"Negative", -5, kIntervalSecs, false,
                                  "value of X-Retry-After is -5"},
                      RetryHeader{"Text", QStringLiteral("soon"), kIntervalSecs, false,
                                  "value of X-Retry-After is of invalid type - soon"},
                      RetryHeader{"Missing", QJsonValue(QJsonValue::Undefined), kIntervalSecs,
                                  false, "X-Retry-After is missing"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ExchangeFlowControl, ASecond429InsideTheWindowKeepsTheIntervalAndTheWindow)
{
    startWithRateLimit(120);
    EXPECT_TRUE(accountChangeRunIsNextIn(2, 120));
    const QDateTime window = m_machine.flowControlTime(kProject);
    ASSERT_TRUE(window.isValid());

    EXPECT_TRUE(accountChangeRunIsNextIn(3, kIntervalSecs));
    EXPECT_EQ(m_machine.flowControlTime(kProject), window);
    EXPECT_TRUE(m_host->quit());
}

TEST_F(ExchangeFlowControl, A429ToTheProbeIsAnOrdinaryHttpError)
{
    startWithRateLimit(120, 0, QStringLiteral("probe"));
    EXPECT_TRUE(accountChangeRunIsNextIn(2, kIntervalSecs));
    EXPECT_EQ(lastErrorText(), QString());
    EXPECT_FALSE(m_machine.flowControlTime(kProject).isValid());
    EXPECT_TRUE(m_host->quit());
}

class ExchangeShortFlowControl : public ExchangeFlowControl
{
protected:
    void SetUp() override { SetUpWindow(1); }
};

TEST_F(ExchangeShortFlowControl, A429AfterTheWindowShortensAgainAndStartsANewWindow)
{
    startWithRateLimit(120);
    EXPECT_TRUE(accountChangeRunIsNextIn(2, 120));
    const QDateTime window = m_machine.flowControlTime(kProject);
    ASSERT_TRUE(window.isValid());

    // More than the window's second, in whole seconds as the store keeps the time.
    QThread::msleep(2100);
    EXPECT_TRUE(accountChangeRunIsNextIn(3, 120));
    EXPECT_GT(m_machine.flowControlTime(kProject), window);
    EXPECT_TRUE(m_host->quit());
}

} // namespace

namespace {

constexpr qint64 kStartUpSecs = 900;

class ExchangeStartUpFlowControl : public ExchangeTest
{
protected:
    void SetUp() override
    {
        EndToEndMachine::Options options;
        options.requestIntervalSecs = kIntervalSecs;
        options.randomIntervalSecs = kStartUpSecs;
        SetUpMachine(options);
    }
};

TEST_F(ExchangeStartUpFlowControl, AFailedStartUpRunTakesTheStartUpIntervalWhateverTheHeaderSays)
{
    ASSERT_TRUE(m_machine.plan(kProject, {{QStringLiteral("kind"), QStringLiteral("ids")},
                                          {QStringLiteral("fault"), QStringLiteral("429")},
                                          {QStringLiteral("retryAfter"), 120}}));
    SecondsSpan span;
    const auto host = startHost();
    ASSERT_TRUE(waitForRunEnd(*host));
    EXPECT_EQ(failureCodes(*host, 1), QList<int>{19});
    span.close();
    EXPECT_TRUE(span.holds(storedNextTime(), kStartUpSecs));
    // The window starts all the same, for every process of the machine.
    EXPECT_TRUE(m_machine.flowControlTime(kProject).isValid());
    EXPECT_TRUE(host->quit());
}

} // namespace

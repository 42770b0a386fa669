// How runs fail: HTTP errors, the flow control that a 429 to the ids request sets off, and the
// next interval every end of a run names.
#include "../exchange/ProtocolFixtures.h"
#include "../store/ManualClock.h"
#include "RequesterTestSupport.h"
#include "foundation/KPallexConfig.h"

#include <gtest/gtest.h>

using namespace requestertest;

namespace {

const QString kRetryAfter = QStringLiteral("X-Retry-After");

class KPallexRequesterFlowControl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        h.owner.notify = std::make_unique<KPallexProcessNotify>(&h.owner, h.settings.toWeakRef());
    }

    // One run that starts at the ids request and gets a 429 with the given retry header.
    const Finished &
    runInto429(const QVariant &retryAfter,
               RequestParams::RequestMode mode = RequestParams::RequestMode::Polling)
    {
        const std::size_t before = h.owner.finished.size();
        EXPECT_TRUE(h.start(RequestParams::StartPoint::Ids, mode));
        QVariantMap headers;
        if (retryAfter.isValid())
            headers.insert(QStringLiteral("x-retry-after"), retryAfter);
        h.answer(429, QByteArray(), headers);
        EXPECT_EQ(h.owner.finished.size(), before + 1);
        return h.owner.finished.back();
    }

    QDateTime storedFlowControlTime()
    {
        h.settings->sync();
        for (const QString &key : h.settings->allKeys()) {
            if (key.contains(QStringLiteral("FlowControl"), Qt::CaseInsensitive))
                return h.settings->value(key).toDateTime();
        }
        return QDateTime();
    }

    RequesterHarness h;
};

TEST_F(KPallexRequesterFlowControl, A429ShortensTheIntervalOnceInsideTheWindow)
{
    const Finished &first = runInto429(600);
    EXPECT_EQ(first.interval, 600);
    EXPECT_EQ(first.error.code(), KPallexError::HttpError);
    EXPECT_EQ(first.error.detail(), 429);
    EXPECT_EQ(first.error.text(), QStringLiteral("value of X-Retry-After is 600"));
    const QDateTime marked = storedFlowControlTime();
    EXPECT_TRUE(marked.isValid());

    const Finished &second = runInto429(600);
    EXPECT_EQ(second.interval, replytest::kInterval) << "the window has not passed";
    EXPECT_EQ(storedFlowControlTime(), marked) << "no new window";
    EXPECT_TRUE(h.requester->isIdle());
}

TEST_F(KPallexRequesterFlowControl, TheWindowEndsOnlyWhenMoreThanItsDurationHasPassed)
{
    struct Case
    {
        qint64 secondsAfterTheWindowStarted;
        qint64 interval;
        bool windowMoves;
    };
    const qint64 duration = KPallexConfig::flowControlDuration();
    ManualClock clock(QDateTime::currentSecsSinceEpoch());
    ASSERT_EQ(runInto429(600).interval, 600);
    const qint64 started = clock.secsSinceEpoch();
    ASSERT_EQ(storedFlowControlTime().toSecsSinceEpoch(), started);
    for (const Case &c :
         {Case{duration, replytest::kInterval, false}, Case{duration + 1, 600, true}}) {
        clock.set(started + c.secondsAfterTheWindowStarted);
        EXPECT_EQ(runInto429(600).interval, c.interval) << c.secondsAfterTheWindowStarted;
        EXPECT_EQ(storedFlowControlTime().toSecsSinceEpoch(),
                  c.windowMoves ? clock.secsSinceEpoch() : started)
            << c.secondsAfterTheWindowStarted;
    }
}

TEST_F(KPallexRequesterFlowControl, ARetryOfZeroStartsTheWindowButKeepsTheItemsInterval)
{
    EXPECT_EQ(runInto429(0).interval, replytest::kInterval);
    EXPECT_TRUE(storedFlowControlTime().isValid());
}

TEST_F(KPallexRequesterFlowControl, AnInvalidRetryValueLeavesTheInterval)
{
    struct Case
    {
        QVariant value;
        QString text;
    };
    for (const Case &c : {Case{-5, QStringLiteral("value of X-Retry-After is -5")},
                          Case{QStringLiteral("soon"),
                               QStringLiteral("value of X-Retry-After is of invalid type - soon")},
                          Case{QVariant(), QStringLiteral("X-Retry-After is missing")}}) {
        const Finished &end = runInto429(c.value);
        EXPECT_EQ(end.interval, replytest::kInterval);
        EXPECT_EQ(end.error.text(), c.text);
    }
    EXPECT_FALSE(storedFlowControlTime().isValid());
}

TEST_F(KPallexRequesterFlowControl, AFailedStartUpRunGetsARandomInterval)
{
    const qint64 interval = runInto429(600, RequestParams::RequestMode::StartUp).interval;
    EXPECT_GE(interval, 1800);
    EXPECT_LT(interval, 3600);
}

TEST_F(KPallexRequesterFlowControl, A429ToTheProbeIsAnOrdinaryHttpError)
{
    ASSERT_TRUE(h.start());
    h.answer(429, QByteArray(), {{kRetryAfter, 600}});
    ASSERT_EQ(h.owner.finished.size(), 1u);
    EXPECT_EQ(h.owner.finished[0].interval, replytest::kInterval);
    EXPECT_EQ(h.owner.finished[0].error.code(), KPallexError::HttpError);
    EXPECT_TRUE(h.owner.finished[0].error.text().isEmpty());
    EXPECT_FALSE(storedFlowControlTime().isValid());
}

TEST(KPallexRequesterFailure, AnHttpErrorWithoutSharedStateStillEndsTheRun)
{
    RequesterHarness h;
    ASSERT_TRUE(h.start());
    h.answer(503, QByteArray());
    ASSERT_EQ(h.owner.finished.size(), 1u);
    EXPECT_EQ(h.owner.finished[0].error.code(), KPallexError::HttpError);
    EXPECT_EQ(h.owner.finished[0].error.detail(), 503);
    EXPECT_TRUE(h.requester->isIdle());
}

TEST(KPallexRequesterFailure, AFailedRunHandsTheOwnerItsFiltersAndEarlierIds)
{
    RequesterHarness h;
    const QVariantMap filters{{QStringLiteral("lang"), QStringLiteral("de_DE")}};
    ASSERT_TRUE(
        h.start(RequestParams::StartPoint::Ids, RequestParams::RequestMode::Polling, 4, filters));
    exchangetest::IdsAnswer answer;
    answer.ids = QList<qint64>{3};
    h.answer(200, exchangetest::encodeIds(1, answer), {});
    ASSERT_TRUE(
        h.start(RequestParams::StartPoint::Ids, RequestParams::RequestMode::Polling, 4, filters));
    h.answer(500, QByteArray());
    ASSERT_EQ(h.owner.finished.size(), 2u);
    EXPECT_EQ(h.owner.finished[1].ids, QList<qint64>{3});
    EXPECT_EQ(h.owner.finished[1].filters, filters);
    EXPECT_FALSE(h.owner.finished[1].hasData);
}

TEST(KPallexRequesterFailure, RetryHeaderParsing)
{
    qint64 value = -1;
    QString note;
    EXPECT_TRUE(
        parseRetryAfter({{QStringLiteral("X-RETRY-AFTER"), QStringLiteral("30")}}, &value, &note));
    EXPECT_EQ(value, 30);
    EXPECT_EQ(note, QStringLiteral("value of X-Retry-After is 30"));
}

} // namespace

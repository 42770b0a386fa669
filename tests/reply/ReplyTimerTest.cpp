// The request timer: armed from the shared next time, cut to the timer's range, and armed as a
// fallback by a process that did not get the project mutex.
#include "ReplyTestSupport.h"
#include "exchange/KPallexRequester.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>

using namespace replytest;

namespace {

struct DelayCase
{
    qint64 dueMinusNowMs;
    int expected;
};

void PrintTo(const DelayCase &c, std::ostream *os)
{
    *os << "due in " << c.dueMinusNowMs << " ms";
}

class RequestTimerDelay : public ::testing::TestWithParam<DelayCase>
{
};

TEST_P(RequestTimerDelay, IsTheTimeLeftWithinTheTimersRange)
{
    const qint64 now = 1798000000000;
    EXPECT_EQ(KPallexReply::timerDelay(now + GetParam().dueMinusNowMs, now), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RequestTimerDelay,
    ::testing::Values(DelayCase{-3600000, 0}, DelayCase{0, 0}, DelayCase{1500, 1500},
                      DelayCase{qint64(INT_MAX), INT_MAX},
                      // 40 days ahead: a clock set back since the time was stored.
                      DelayCase{40LL * 86400 * 1000, INT_MAX}, DelayCase{-(qint64(1) << 52), 0}));

// A reply that started while another process held the mutex: loaded, idle, fallback armed.
class ReplyTimer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reply = harness.makeReply();
        harness.storeNextRequestTime(stored);
        ASSERT_TRUE(otherProcess.tryLock(0));
        reply->start();
        ASSERT_FALSE(reply->isRequesting());
        otherProcess.unlock();
    }

    int interval() const { return reply->requestTimer()->interval(); }

    ReplyHarness harness;
    QDateTime stored = atSecond(harness.nowMs + 60000);
    std::unique_ptr<KPallexReply> reply;
    KPallexMutex otherProcess{projectMutexName()};
};

TEST_F(ReplyTimer, LosingTheMutexAtStartArmsForTheStoredTime)
{
    EXPECT_TRUE(reply->requestTimer()->isActive());
    EXPECT_TRUE(reply->requestTimer()->isSingleShot());
    EXPECT_EQ(interval(), 60000);
    EXPECT_EQ(reply->nextRequestTime(), stored);
    EXPECT_EQ(reply->serial(), 1);
}

TEST_F(ReplyTimer, ArmsForANotifiedTimeAndCountsEachArm)
{
    const QDateTime next = atSecond(harness.nowMs + 5000);
    reply->onNextRequestTimeChanged(next);
    EXPECT_EQ(interval(), 5000);
    EXPECT_EQ(reply->nextRequestTime(), next);
    EXPECT_EQ(reply->serial(), 2);
}

TEST_F(ReplyTimer, ATimeInThePastArmsAtOnce)
{
    reply->onNextRequestTimeChanged(atSecond(harness.nowMs - 10000));
    EXPECT_TRUE(reply->requestTimer()->isActive());
    EXPECT_EQ(interval(), 0);
}

TEST_F(ReplyTimer, ATimeBeyondTheTimersRangeIsCutToIt)
{
    reply->onNextRequestTimeChanged(atSecond(harness.nowMs + 40LL * 86400 * 1000));
    EXPECT_TRUE(reply->requestTimer()->isActive());
    EXPECT_EQ(interval(), INT_MAX);
}

TEST_F(ReplyTimer, KeepsTheArmedTimeInWholeSecondsSoTheExpiryRequests)
{
    // The stored text carries no milliseconds; a time that does must not make the expiry skip.
    const QDateTime precise = QDateTime::fromMSecsSinceEpoch(harness.nowMs + 5123);
    reply->onNextRequestTimeChanged(precise);
    EXPECT_EQ(reply->nextRequestTime(), atSecond(harness.nowMs + 5000));
    EXPECT_EQ(interval(), 5123);

    harness.storeNextRequestTime(atSecond(harness.nowMs + 5000));
    harness.nowMs += 5123;
    reply->onRequestedTimer();
    EXPECT_TRUE(reply->isRequesting());
    EXPECT_EQ(reply->requester()->requestMode(), RequestParams::RequestMode::Polling);
}

TEST_F(ReplyTimer, LosingTheMutexAtExpiryArmsTheFallbackAgain)
{
    harness.nowMs += 60000;
    ASSERT_TRUE(otherProcess.tryLock(0));
    reply->onRequestedTimer();
    EXPECT_FALSE(reply->isRequesting());
    // The stored time is now past: the fallback waits one interval for the holder to store.
    EXPECT_EQ(interval(), kInterval * 1000);
    EXPECT_EQ(reply->nextRequestTime(), stored);
    EXPECT_EQ(reply->serial(), 2);

    // The holder died without storing anything: the fallback's expiry runs the cycle here.
    otherProcess.unlock();
    harness.nowMs += kInterval * 1000;
    reply->onRequestedTimer();
    EXPECT_TRUE(reply->isRequesting());
    EXPECT_TRUE(reply->holdsProcessMutex());
}

TEST_F(ReplyTimer, ALaterStoredTimeReplacesTheFallback)
{
    const QDateTime next = atSecond(harness.nowMs + 10000);
    reply->onNextRequestTimeChanged(next);
    EXPECT_EQ(interval(), 10000);
    EXPECT_EQ(reply->nextRequestTime(), next);
}

TEST_F(ReplyTimer, SkipsAnExpiryWhenAnotherProcessStoredANewTime)
{
    harness.nowMs += 60000;
    stored = atSecond(harness.nowMs + 3600000);
    harness.storeNextRequestTime(stored);
    reply->onRequestedTimer();
    EXPECT_FALSE(reply->isRequesting());
    EXPECT_FALSE(reply->holdsProcessMutex());
    EXPECT_TRUE(otherProcess.tryLock(0));
    // Armed for the time now stored, so polling goes on even without a change notification.
    EXPECT_EQ(interval(), 3600000);
    EXPECT_EQ(reply->nextRequestTime(), stored);
}

struct FallbackCase
{
    const char *name;
    std::optional<qint64> storedInMs; // relative to now; none: nothing stored
    int expectedInterval;
};

void PrintTo(const FallbackCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReplyFallback : public ::testing::TestWithParam<FallbackCase>
{
};

TEST_P(ReplyFallback, ArmsForTheStoredTimeOrOneIntervalFromNow)
{
    ReplyHarness harness;
    auto reply = harness.makeReply();
    const FallbackCase &c = GetParam();
    const QDateTime stored = c.storedInMs ? atSecond(harness.nowMs + *c.storedInMs) : QDateTime();
    if (c.storedInMs)
        harness.storeNextRequestTime(stored);
    KPallexMutex otherProcess(projectMutexName());
    ASSERT_TRUE(otherProcess.tryLock(0));
    reply->start();
    ASSERT_TRUE(reply->requestTimer()->isActive());
    EXPECT_EQ(reply->requestTimer()->interval(), c.expectedInterval);
    EXPECT_EQ(reply->nextRequestTime(), stored);
}

INSTANTIATE_TEST_SUITE_P(Table, ReplyFallback,
                         ::testing::Values(FallbackCase{"StoredAhead", 90000, 90000},
                                           FallbackCase{"StoredPast", -90000, kInterval * 1000},
                                           FallbackCase{"NothingStored", {}, kInterval * 1000}),
                         [](const ::testing::TestParamInfo<FallbackCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(ReplyTimerWhileRequesting, IgnoresANotifiedTime)
{
    ReplyHarness harness;
    auto reply = harness.makeReply();
    reply->start();
    ASSERT_TRUE(reply->isRequesting());
    reply->onNextRequestTimeChanged(atSecond(harness.nowMs + 5000));
    EXPECT_FALSE(reply->requestTimer()->isActive());
    EXPECT_TRUE(reply->nextRequestTime().isNull());
    EXPECT_EQ(reply->serial(), 0);
}

TEST(ReplyTimerFromStoredText, ComparesWithTheTimeTheStoreGivesBack)
{
    ReplyHarness harness;
    const QDateTime stored = atSecond(QDateTime::currentMSecsSinceEpoch() + 60000);
    harness.storeNextRequestTime(stored);
    auto reply = harness.makeSharedStateReply();
    KPallexMutex otherProcess(projectMutexName());
    ASSERT_TRUE(otherProcess.tryLock(0));
    reply->start();
    otherProcess.unlock();
    EXPECT_EQ(reply->nextRequestTime(), stored);

    // A notification carrying the time with milliseconds arms for the same whole second.
    reply->onNextRequestTimeChanged(stored.addMSecs(456));
    EXPECT_EQ(reply->nextRequestTime(), stored);
    reply->onRequestedTimer();
    EXPECT_TRUE(reply->isRequesting());
    EXPECT_EQ(reply->requester()->requestMode(), RequestParams::RequestMode::Polling);
}

} // namespace

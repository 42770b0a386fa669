// The request timer: armed from the shared next time, cut to the timer's range, and armed to try
// the project mutex again by a process that did not get it.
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

struct WindowCase
{
    qint64 transferTimeoutMs;
    qint64 intervalMs;
    KPallexReply::RetryWindow expected;
};

void PrintTo(const WindowCase &c, std::ostream *os)
{
    *os << "timeout " << c.transferTimeoutMs << " ms, interval " << c.intervalMs << " ms";
}

class MutexRetryWindow : public ::testing::TestWithParam<WindowCase>
{
};

TEST_P(MutexRetryWindow, IsOneTransferTimeoutAndAnEighthWithinTheInterval)
{
    const KPallexReply::RetryWindow window =
        KPallexReply::mutexRetryWindow(GetParam().transferTimeoutMs, GetParam().intervalMs);
    EXPECT_EQ(window.shortest, GetParam().expected.shortest);
    EXPECT_EQ(window.longest, GetParam().expected.longest);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MutexRetryWindow,
    ::testing::Values(
        WindowCase{60000, 3600000, {60000, 67500}}, WindowCase{3000, 20000, {3000, 3375}},
        // A holder cannot outlast the interval the old fallback waited.
        WindowCase{60000, 2000, {2000, 2250}},
        // The spread stays inside the timer's range.
        WindowCase{qint64(INT_MAX), 40LL * 86400 * 1000, {INT_MAX / 2, INT_MAX / 2 + INT_MAX / 16}},
        WindowCase{1, 1000, {1, 1}}));

constexpr int kTransferTimeoutMs = 4000;

// A reply that started while another process held the mutex: loaded, idle, armed to try again,
// with the network add-on's transfer timeout set in the host configuration.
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
    // Armed to try the mutex again: within a transfer timeout and its spread, for the time that
    // was due.
    void expectRetryArmed(qint64 serial) const
    {
        EXPECT_TRUE(reply->requestTimer()->isActive());
        EXPECT_GE(interval(), kTransferTimeoutMs);
        EXPECT_LE(interval(), kTransferTimeoutMs + kTransferTimeoutMs / 8);
        EXPECT_EQ(reply->nextRequestTime(), stored);
        EXPECT_EQ(reply->serial(), serial);
    }

    ReplyHarness harness{{QStringLiteral("network/transferTimeoutMs=%1").arg(kTransferTimeoutMs)}};
    QDateTime stored = atSecond(harness.nowMs + 60000);
    std::unique_ptr<KPallexReply> reply;
    KPallexMutex otherProcess{projectMutexName()};
};

TEST_F(ReplyTimer, LosingTheMutexAtStartTriesAgainWithinATransferTimeoutBeforeTheStoredTime)
{
    EXPECT_TRUE(reply->requestTimer()->isSingleShot());
    expectRetryArmed(1);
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

TEST_F(ReplyTimer, LosingTheMutexAtExpiryTriesAgainWithinATransferTimeoutAndSendsNothing)
{
    // The cycle the holder ran at this process's start ended, storing the time that is due.
    reply->onNextRequestTimeChanged(stored);
    harness.nowMs += 60000;
    ASSERT_TRUE(otherProcess.tryLock(0));
    reply->onRequestedTimer();
    EXPECT_FALSE(reply->isRequesting());
    expectRetryArmed(3);

    // The holder is still at work: another local try, armed again.
    harness.nowMs += interval();
    reply->onRequestedTimer();
    EXPECT_FALSE(reply->isRequesting());
    expectRetryArmed(4);
    EXPECT_TRUE(harness.network->sent.empty());

    // The holder died without storing anything: the next try runs the cycle at once.
    otherProcess.unlock();
    harness.nowMs += interval();
    reply->onRequestedTimer();
    EXPECT_TRUE(reply->isRequesting());
    EXPECT_TRUE(reply->holdsProcessMutex());
    EXPECT_EQ(reply->requester()->requestMode(), RequestParams::RequestMode::Polling);
    EXPECT_EQ(harness.network->sent.size(), 1u);
}

TEST_F(ReplyTimer, ATryThatFindsTheHoldersNewTimeRunsNoCycle)
{
    harness.nowMs += 60000;
    ASSERT_TRUE(otherProcess.tryLock(0));
    reply->onRequestedTimer();
    expectRetryArmed(2);

    // The holder ends its cycle: it stores the next time, then gives the mutex back. The try
    // comes before the change notification does.
    const QDateTime next = atSecond(harness.nowMs + 3600000);
    harness.storeNextRequestTime(next);
    otherProcess.unlock();
    harness.nowMs += 2000;
    reply->onRequestedTimer();
    EXPECT_FALSE(reply->isRequesting());
    EXPECT_FALSE(reply->holdsProcessMutex());
    EXPECT_TRUE(harness.network->sent.empty());
    EXPECT_EQ(interval(), 3600000 - 2000);
    EXPECT_EQ(reply->nextRequestTime(), next);
}

TEST_F(ReplyTimer, AHolderThatStoredItsTimeButStillHoldsTheMutexIsWaitedForUntilThen)
{
    harness.nowMs += 60000;
    const QDateTime next = atSecond(harness.nowMs + 3600000);
    harness.storeNextRequestTime(next);
    ASSERT_TRUE(otherProcess.tryLock(0));
    reply->onRequestedTimer();
    EXPECT_FALSE(reply->isRequesting());
    EXPECT_EQ(interval(), 3600000);
    EXPECT_EQ(reply->nextRequestTime(), next);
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
    qint64 intervalSecs;
    int shortest; // the interval the timer is armed with lies in [shortest, longest]
    int longest;
};

void PrintTo(const FallbackCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReplyFallback : public ::testing::TestWithParam<FallbackCase>
{
};

TEST_P(ReplyFallback, ArmsATryWithinATransferTimeoutWhateverTheStoredTime)
{
    ReplyHarness harness;
    const FallbackCase &c = GetParam();
    auto reply = harness.makeReply(c.intervalSecs);
    const QDateTime stored = c.storedInMs ? atSecond(harness.nowMs + *c.storedInMs) : QDateTime();
    if (c.storedInMs)
        harness.storeNextRequestTime(stored);
    KPallexMutex otherProcess(projectMutexName());
    ASSERT_TRUE(otherProcess.tryLock(0));
    reply->start();
    ASSERT_TRUE(reply->requestTimer()->isActive());
    EXPECT_GE(reply->requestTimer()->interval(), c.shortest);
    EXPECT_LE(reply->requestTimer()->interval(), c.longest);
    EXPECT_EQ(reply->nextRequestTime(), stored);
}

// Without a transfer timeout in the host configuration the add-on's default of 60 s holds.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyFallback,
    ::testing::Values(FallbackCase{"StoredAhead", 90000, kInterval, 60000, 67500},
                      FallbackCase{"StoredAnHourAhead", 3600000, kInterval, 60000, 67500},
                      FallbackCase{"StoredPast", -90000, kInterval, 60000, 67500},
                      FallbackCase{"NothingStored", {}, kInterval, 60000, 67500},
                      FallbackCase{"IntervalShorterThanTheTimeout", -90000, 20, 20000, 22500}),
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

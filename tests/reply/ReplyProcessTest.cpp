// Two host processes on one project: the project mutex picks the one that runs a due cycle, and
// the other keeps a timer armed so that a holder that dies does not stop the polling or keep the
// run that the other wanted from it.
#include "ReplyTestSupport.h"
#include "exchange/KPallexRequester.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

using namespace replytest;

namespace {

class HelperProcess
{
public:
    explicit HelperProcess(const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(KPALLEX_REPLY_HELPER), arguments);
    }
    ~HelperProcess() { kill(); }

    // The helper's next line ("ready 1", "ran 0", ...), empty when none came in time.
    QByteArray readLine(int timeoutMs = 20000)
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(timeoutMs))
                return {};
        }
        return m_process.readLine().trimmed();
    }
    // kill -9: the helper releases nothing itself.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(20000);
    }

private:
    QProcess m_process;
};

void runEventLoopFor(qint64 ms)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(qMax<qint64>(0, ms)), &loop, &QEventLoop::quit);
    loop.exec();
}

// The first whole second at least leadMs from now.
QDateTime wholeSecondAhead(qint64 leadMs)
{
    return QDateTime::fromSecsSinceEpoch((QDateTime::currentMSecsSinceEpoch() + leadMs) / 1000 + 1);
}

TEST(ReplyAcrossProcesses, ExactlyOneProcessRunsTheCycleAtTheDueTime)
{
    ReplyHarness harness;
    const QDateTime due = wholeSecondAhead(3000);
    harness.storeNextRequestTime(due);

    // Both processes start while a third holds the mutex; its cycle ends, storing the due time,
    // which arms both for it.
    KPallexMutex thirdProcess(projectMutexName());
    ASSERT_TRUE(thirdProcess.tryLock(0));
    auto reply = harness.makeSharedStateReply();
    reply->start();
    ASSERT_FALSE(reply->isRequesting());
    const qint64 untilAfterDue =
        due.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch() + 1000;
    HelperProcess helper({QStringLiteral("race"), QString::number(untilAfterDue)});
    ASSERT_EQ(helper.readLine(), "ready 0");
    const qint64 armsBefore = reply->serial();
    harness.storeNextRequestTime(due);
    thirdProcess.unlock();
    for (int i = 0; i < 100 && reply->serial() == armsBefore; ++i)
        runEventLoopFor(10);
    ASSERT_EQ(reply->nextRequestTime(), due);
    ASSERT_GT(due.toMSecsSinceEpoch(), QDateTime::currentMSecsSinceEpoch()) << "too late to race";

    runEventLoopFor(untilAfterDue);
    const QByteArray helperResult = helper.readLine();
    ASSERT_TRUE(helperResult.startsWith("ran ")) << helperResult.constData();
    const bool helperRan = helperResult == "ran 1";
    EXPECT_NE(reply->isRequesting(), helperRan) << "exactly one process runs the cycle";
    if (reply->isRequesting()) {
        EXPECT_EQ(reply->requester()->requestMode(), RequestParams::RequestMode::Polling);
    } else {
        // The loser keeps a timer armed for when the winner's cycle should have ended.
        EXPECT_TRUE(reply->requestTimer()->isActive());
    }
}

TEST(ReplyAcrossProcesses, AHolderKilledMidRunLetsTheOtherRunWithinATransferTimeout)
{
    constexpr int kTransferTimeoutMs = 1000;
    ReplyHarness harness({QStringLiteral("network/transferTimeoutMs=%1").arg(kTransferTimeoutMs)});
    // The holder took the mutex at the stored time, which is now past, and dies before storing
    // the next one.
    harness.storeNextRequestTime(
        QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 5));
    HelperProcess holder({QStringLiteral("hold")});
    ASSERT_EQ(holder.readLine(), "ready 1");

    auto reply = harness.makeSharedStateReply();
    reply->start();
    ASSERT_FALSE(reply->isRequesting());
    ASSERT_TRUE(reply->requestTimer()->isActive());
    EXPECT_GE(reply->requestTimer()->interval(), kTransferTimeoutMs);
    EXPECT_LE(reply->requestTimer()->interval(), kTransferTimeoutMs + kTransferTimeoutMs / 8);

    holder.kill();
    for (int i = 0; i < 100 && !reply->isRequesting(); ++i)
        runEventLoopFor(50);
    EXPECT_TRUE(reply->isRequesting());
    EXPECT_TRUE(reply->holdsProcessMutex());
    // The run it wanted at its start.
    EXPECT_EQ(reply->requester()->requestMode(), RequestParams::RequestMode::StartUp);
}

TEST(ReplyAcrossProcesses,
     AProcessThatLosesTheStartTriesAgainWithinATransferTimeoutNotAtTheStoredTime)
{
    ReplyHarness harness;
    // An earlier cycle stored a time far ahead; the holder may die before it stores the next.
    const QDateTime due = wholeSecondAhead(3600000);
    harness.storeNextRequestTime(due);
    HelperProcess holder({QStringLiteral("hold")});
    ASSERT_EQ(holder.readLine(), "ready 1");

    auto reply = harness.makeSharedStateReply();
    reply->start();
    EXPECT_FALSE(reply->isRequesting());
    EXPECT_FALSE(reply->holdsProcessMutex());
    EXPECT_EQ(reply->nextRequestTime(), due);
    // The add-on's default transfer timeout of 60 s, and its spread.
    EXPECT_GE(reply->requestTimer()->interval(), 60000);
    EXPECT_LE(reply->requestTimer()->interval(), 67500);
}

TEST(ReplyAcrossProcesses, ATimeStoredLaterReplacesTheFallback)
{
    ReplyHarness harness;
    harness.storeNextRequestTime(wholeSecondAhead(30000));
    HelperProcess holder({QStringLiteral("hold")});
    ASSERT_EQ(holder.readLine(), "ready 1");
    auto reply = harness.makeSharedStateReply();
    reply->start();
    ASSERT_FALSE(reply->isRequesting());
    const qint64 armsBefore = reply->serial();

    // The holder's cycle ends and stores its next time; the watch brings it to this process.
    const QDateTime next = wholeSecondAhead(600000);
    harness.storeNextRequestTime(next);
    for (int i = 0; i < 100 && reply->nextRequestTime() != next; ++i)
        runEventLoopFor(50);
    EXPECT_EQ(reply->nextRequestTime(), next);
    EXPECT_GT(reply->serial(), armsBefore);
    EXPECT_NEAR(reply->requestTimer()->interval(),
                next.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch(), 6000);
}

} // namespace

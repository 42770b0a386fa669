// What each trigger hands the requester, and what it leaves behind on the project mutex.
#include "ReplyTestSupport.h"
#include "engine/ForcedUpdateMessage.h"
#include "exchange/KPallexRequester.h"

#include <gtest/gtest.h>

using namespace replytest;

namespace {

enum class Trigger
{
    StartUp,
    Timer,
    Message,
    AccountChange,
};

struct TriggerCase
{
    const char *name;
    Trigger trigger;
    qint64 messageVersion; // Message only
    bool busy;             // the requester is still in another run
    bool expectRun;
    RequestParams::RequestMode mode;
    RequestParams::StartPoint startPoint;
    qint64 msgConfigVersion;
    bool withFilters;
    qint32 category;
};

constexpr qint64 kLocalVersion = 7;
using Mode = RequestParams::RequestMode;
using Point = RequestParams::StartPoint;

const TriggerCase kCases[] = {
    {"StartUpProbesFromTheStoredVersion", Trigger::StartUp, 0, false, true, Mode::StartUp,
     Point::Probe, 0, false, 0},
    {"TimerPollsFromTheReadVersion", Trigger::Timer, 0, false, true, Mode::Polling, Point::Probe, 0,
     false, 0},
    {"NewerMessageProbes", Trigger::Message, 9, false, true, Mode::MessageDriven, Point::Probe, 9,
     false, 2},
    {"MessageOfTheLocalVersionAsksForIdsWithStoredFilters", Trigger::Message, kLocalVersion, false,
     true, Mode::MessageDriven, Point::Ids, kLocalVersion, true, 2},
    {"OlderMessageStaysPending", Trigger::Message, 5, false, false, Mode::Polling, Point::Probe, 0,
     false, 0},
    {"AccountChangeProbes", Trigger::AccountChange, 0, false, true, Mode::AccountChanged,
     Point::Probe, 0, false, 0},
    {"BusyRequesterRefusesStartUp", Trigger::StartUp, 0, true, false, Mode::Polling, Point::Probe,
     0, false, 0},
    {"BusyRequesterRefusesTimer", Trigger::Timer, 0, true, false, Mode::Polling, Point::Probe, 0,
     false, 0},
    {"BusyRequesterRefusesMessage", Trigger::Message, 9, true, false, Mode::Polling, Point::Probe,
     0, false, 0},
    {"BusyRequesterRefusesAccountChange", Trigger::AccountChange, 0, true, false, Mode::Polling,
     Point::Probe, 0, false, 0},
};

void PrintTo(const TriggerCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReplyTriggers : public ::testing::TestWithParam<TriggerCase>
{
};

TEST_P(ReplyTriggers, HandTheRequesterTheirParametersUnderTheProjectMutex)
{
    const TriggerCase &c = GetParam();
    ReplyHarness harness;
    ASSERT_TRUE(writeCurrentData(kLocalVersion));
    auto reply = harness.makeReply();
    const QVariantMap filters{{QStringLiteral("lang"), QStringLiteral("de_DE")}};
    harness.storeFilters(filters);
    harness.storeNextRequestTime(atSecond(harness.nowMs + 60000));
    KPallexMutex otherProcess(projectMutexName());

    // Every trigger but the start finds the project loaded and idle: another process held the
    // mutex while this one started, and its cycle has ended since.
    if (c.trigger != Trigger::StartUp) {
        ASSERT_TRUE(otherProcess.tryLock(0));
        reply->start();
        ASSERT_FALSE(reply->isRequesting());
        otherProcess.unlock();
        reply->onNextRequestTimeChanged(atSecond(harness.nowMs + 60000));
    }
    RequestParams earlierRun;
    earlierRun.m_projectId = kProjectId;
    if (c.busy)
        ASSERT_TRUE(reply->requester()->request(earlierRun));

    switch (c.trigger) {
    case Trigger::StartUp:
        reply->start();
        break;
    case Trigger::Timer:
        reply->onRequestedTimer();
        break;
    case Trigger::Message:
        reply->receiveMessage(QSharedPointer<ForcedUpdateMessage>::create(
            static_cast<int>(PushMessage::Category::ForcedUpdate), kProjectId, c.messageVersion));
        break;
    case Trigger::AccountChange:
        reply->handleAccountChangedRequest();
        break;
    }

    EXPECT_EQ(reply->isRequesting(), c.expectRun);
    EXPECT_EQ(reply->holdsProcessMutex(), c.expectRun);
    EXPECT_EQ(otherProcess.tryLock(0), !c.expectRun) << "another process's try";
    otherProcess.unlock();
    if (c.trigger == Trigger::Message)
        EXPECT_EQ(reply->pendingMessage().isNull(), c.expectRun);
    if (!c.expectRun) {
        if (c.busy) {
            // The run in flight is untouched, and polling goes on without this trigger's run.
            EXPECT_EQ(reply->requester()->requestMode(), Mode::Polling);
            EXPECT_EQ(reply->requester()->params().m_configVersion, 0);
            ASSERT_NE(reply->requestTimer(), nullptr);
            EXPECT_TRUE(reply->requestTimer()->isActive());
        }
        return;
    }
    const RequestParams &sent = reply->requester()->params();
    EXPECT_EQ(sent.m_projectId, kProjectId);
    EXPECT_EQ(sent.m_requestMode, c.mode);
    EXPECT_EQ(sent.m_startPoint, c.startPoint);
    EXPECT_EQ(sent.m_configVersion, kLocalVersion);
    EXPECT_EQ(sent.m_msgConfigVersion, c.msgConfigVersion);
    EXPECT_EQ(sent.m_filters, c.withFilters ? filters : QVariantMap());
    EXPECT_EQ(sent.m_category, c.category);
    EXPECT_EQ(sent.m_langVersion, 0);
    EXPECT_EQ(reply->requester()->state(),
              c.startPoint == Point::Ids ? RequesterState::RequestingIds : RequesterState::Probing);
    if (c.trigger == Trigger::Message)
        EXPECT_FALSE(reply->requestTimer()->isActive()) << "a pushed message's run stops the timer";
}

INSTANTIATE_TEST_SUITE_P(Table, ReplyTriggers, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TriggerCase> &info) {
                             return std::string(info.param.name);
                         });

// A run wanted while another process held the mutex, after a cycle that stored its next time an
// hour ahead: the process tries the mutex again within a transfer timeout, runs what it wanted
// when the holder died before its end, and leaves it to a holder that ends.
struct TakeoverCase
{
    const char *name;
    Trigger trigger;
    Mode taken; // the run the try starts once the holder is gone
};

void PrintTo(const TakeoverCase &c, std::ostream *os)
{
    *os << c.name;
}

constexpr int kTransferTimeoutMs = 3000;

class ReplyTakeover : public ::testing::TestWithParam<TakeoverCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(writeCurrentData(kLocalVersion));
        harness.storeNextRequestTime(stored);
        reply = harness.makeReply();
        ASSERT_TRUE(otherProcess.tryLock(0));
        const Trigger trigger = GetParam().trigger;
        if (trigger != Trigger::StartUp) {
            // Loaded while the holder ran an earlier cycle, whose end stored the time.
            reply->start();
            reply->onNextRequestTimeChanged(stored);
        }
        switch (trigger) {
        case Trigger::StartUp:
            reply->start();
            break;
        case Trigger::Timer:
            harness.nowMs = stored.toMSecsSinceEpoch();
            reply->onRequestedTimer();
            break;
        case Trigger::Message:
            reply->receiveMessage(QSharedPointer<ForcedUpdateMessage>::create(
                static_cast<int>(PushMessage::Category::ForcedUpdate), kProjectId, 9));
            break;
        case Trigger::AccountChange:
            reply->handleAccountChangedRequest();
            break;
        }
        ASSERT_FALSE(reply->isRequesting());
        ASSERT_TRUE(reply->requestTimer()->isActive());
        EXPECT_GE(interval(), kTransferTimeoutMs);
        EXPECT_LE(interval(), kTransferTimeoutMs + kTransferTimeoutMs / 8);
        EXPECT_EQ(reply->nextRequestTime(), stored);
    }

    int interval() const { return reply->requestTimer()->interval(); }

    ReplyHarness harness{{QStringLiteral("network/transferTimeoutMs=%1").arg(kTransferTimeoutMs)}};
    const QDateTime stored = atSecond(harness.nowMs + 3600000);
    std::unique_ptr<KPallexReply> reply;
    KPallexMutex otherProcess{projectMutexName()};
};

TEST_P(ReplyTakeover, RunsTheWantedRunWhenTheHolderDiesBeforeItsEnd)
{
    // Still held at the first try: tried again, nothing sent.
    harness.nowMs += interval();
    reply->onRequestedTimer();
    EXPECT_FALSE(reply->isRequesting());
    EXPECT_LE(interval(), kTransferTimeoutMs + kTransferTimeoutMs / 8);
    EXPECT_TRUE(harness.network->sent.empty());

    otherProcess.unlock();
    harness.nowMs += interval();
    reply->onRequestedTimer();
    ASSERT_TRUE(reply->isRequesting());
    EXPECT_TRUE(reply->holdsProcessMutex());
    EXPECT_EQ(reply->requester()->requestMode(), GetParam().taken);
    EXPECT_EQ(reply->requester()->params().m_startPoint, Point::Probe);
    EXPECT_TRUE(reply->pendingMessage().isNull());
    EXPECT_FALSE(reply->isAccountChangedPending());
    EXPECT_EQ(harness.network->sent.size(), 1u);
}

TEST_P(ReplyTakeover, LeavesTheWantedRunToAHolderThatEnds)
{
    const QDateTime next = atSecond(harness.nowMs + 1800000);
    harness.storeNextRequestTime(next);
    reply->onNextRequestTimeChanged(next);
    otherProcess.unlock();
    EXPECT_EQ(interval(), next.toMSecsSinceEpoch() - harness.nowMs);
    EXPECT_EQ(reply->nextRequestTime(), next);

    harness.nowMs = next.toMSecsSinceEpoch();
    reply->onRequestedTimer();
    ASSERT_TRUE(reply->isRequesting());
    // The next due cycle; a pushed message stays pending for it.
    EXPECT_EQ(reply->requester()->requestMode(),
              GetParam().trigger == Trigger::Message ? Mode::MessageDriven : Mode::Polling);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplyTakeover,
    ::testing::Values(TakeoverCase{"StartUp", Trigger::StartUp, Mode::StartUp},
                      TakeoverCase{"Timer", Trigger::Timer, Mode::Polling},
                      TakeoverCase{"PushedMessage", Trigger::Message, Mode::MessageDriven},
                      TakeoverCase{"AccountChange", Trigger::AccountChange, Mode::AccountChanged}),
    [](const ::testing::TestParamInfo<TakeoverCase> &info) {
        return std::string(info.param.name);
    });

// The start-up probe names the version whose document the process holds once it started.
struct StartVersionCase
{
    const char *name;
    bool newFile;      // a new file of version kLocalVersion + 1 beside the current one
    bool spoilNew;     // its last byte changed
    bool spoilCurrent; // the current file's last byte changed
    qint64 probed;
    QByteArray held;
};

void PrintTo(const StartVersionCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReplyStartVersion : public ::testing::TestWithParam<StartVersionCase>
{
};

TEST_P(ReplyStartVersion, ProbesWithTheVersionItHolds)
{
    const StartVersionCase &c = GetParam();
    ReplyHarness harness;
    ASSERT_TRUE(writeCurrentData(kLocalVersion, 2, "current"));
    if (c.newFile)
        ASSERT_TRUE(writeData(DataFileKind::Config, kLocalVersion + 1, false, 2, "fetched"));
    auto reply = harness.makeReply();
    if (c.spoilNew)
        ASSERT_TRUE(spoilLastByte(reply->publicData()->newFilePath(DataFileKind::Config)));
    if (c.spoilCurrent)
        ASSERT_TRUE(spoilLastByte(reply->publicData()->currentFilePath(DataFileKind::Config)));
    reply->start();
    ASSERT_TRUE(reply->isRequesting());
    EXPECT_EQ(reply->requester()->params().m_configVersion, c.probed);
    EXPECT_EQ(reply->publicData()->data(), c.held);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplyStartVersion,
    ::testing::Values(
        StartVersionCase{"CurrentFile", false, false, false, kLocalVersion, "current"},
        StartVersionCase{"NewFileOfAnEarlierRun", true, false, false, kLocalVersion + 1, "fetched"},
        StartVersionCase{"SpoiltNewFile", true, true, false, kLocalVersion, "current"},
        // Nothing held: the service is asked for the whole document instead of "unchanged".
        StartVersionCase{"SpoiltCurrentFile", false, false, true, 0, QByteArray()}),
    [](const ::testing::TestParamInfo<StartVersionCase> &info) {
        return std::string(info.param.name);
    });

class ReplyTriggerEdges : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(writeCurrentData(kLocalVersion));
        reply = harness.makeReply();
    }

    QSharedPointer<ForcedUpdateMessage> message(qint64 version)
    {
        return QSharedPointer<ForcedUpdateMessage>::create(
            static_cast<int>(PushMessage::Category::ForcedUpdate), kProjectId, version);
    }

    ReplyHarness harness;
    std::unique_ptr<KPallexReply> reply;
};

TEST_F(ReplyTriggerEdges, KeepsTheHighestPendingMessageWhileARunIsUnderWay)
{
    reply->start();
    ASSERT_TRUE(reply->isRequesting());
    reply->receiveMessage(message(9));
    reply->receiveMessage(message(8));
    ASSERT_FALSE(reply->pendingMessage().isNull());
    EXPECT_EQ(reply->pendingMessage()->configVersion(), 9);
    const auto equal = message(9);
    reply->receiveMessage(equal);
    EXPECT_EQ(reply->pendingMessage(), equal);
}

TEST_F(ReplyTriggerEdges, AMessageBeforeTheFirstLoadWaitsForTheEndOfTheFirstRun)
{
    reply->receiveMessage(message(9));
    EXPECT_FALSE(reply->isRequesting());
    reply->start();
    ASSERT_TRUE(reply->isRequesting());
    EXPECT_EQ(reply->requester()->requestMode(), Mode::StartUp);
    ASSERT_FALSE(reply->pendingMessage().isNull());

    // The end of the run: the requester is idle again before the reply hears of it.
    reply->requester()->finish();
    reply->finishRun();
    EXPECT_TRUE(reply->isRequesting());
    EXPECT_TRUE(reply->holdsProcessMutex());
    EXPECT_EQ(reply->requester()->requestMode(), Mode::MessageDriven);
    EXPECT_EQ(reply->requester()->params().m_msgConfigVersion, 9);
    EXPECT_TRUE(reply->pendingMessage().isNull());
}

TEST_F(ReplyTriggerEdges, AMessageThatLosesTheMutexStaysPendingAndIdle)
{
    KPallexMutex otherProcess(projectMutexName());
    ASSERT_TRUE(otherProcess.tryLock(0));
    reply->start();
    reply->receiveMessage(message(9));
    EXPECT_FALSE(reply->isRequesting());
    EXPECT_FALSE(reply->pendingMessage().isNull());
    EXPECT_TRUE(reply->requestTimer()->isActive());
}

TEST_F(ReplyTriggerEdges, ATimerExpiryDuringARunLeavesTheMutexAlone)
{
    reply->start();
    ASSERT_TRUE(reply->holdsProcessMutex());
    const auto modeBefore = reply->requester()->requestMode();
    reply->onRequestedTimer();
    EXPECT_TRUE(reply->holdsProcessMutex());
    EXPECT_EQ(reply->requester()->requestMode(), modeBefore);
}

TEST_F(ReplyTriggerEdges, AnAccountChangeDuringARunIsHandledWhenItEnds)
{
    reply->start();
    reply->handleAccountChangedRequest();
    EXPECT_TRUE(reply->isAccountChangedPending());
    EXPECT_EQ(reply->requester()->requestMode(), Mode::StartUp);

    reply->requester()->finish();
    reply->finishRun();
    EXPECT_FALSE(reply->isAccountChangedPending());
    EXPECT_EQ(reply->requester()->requestMode(), Mode::AccountChanged);
    EXPECT_TRUE(reply->holdsProcessMutex());
}

TEST_F(ReplyTriggerEdges, AnAccountChangeWhileAnotherProcessRunsIsLeftToTheRetry)
{
    KPallexMutex otherProcess(projectMutexName());
    ASSERT_TRUE(otherProcess.tryLock(0));
    reply->start();
    reply->handleAccountChangedRequest();
    // Not pending: the end of another process's cycle does not reach this process's own end.
    EXPECT_FALSE(reply->isAccountChangedPending());
    EXPECT_FALSE(reply->isRequesting());
    EXPECT_TRUE(reply->requestTimer()->isActive());
}

TEST_F(ReplyTriggerEdges, AnAccountChangeIsIgnoredWhenTheSettingTurnsItOff)
{
    harness.settings->setValue(QStringLiteral("EnableAccountChangedRequest"), false);
    reply->start();
    reply->requester()->finish();
    reply->finishRun();
    reply->handleAccountChangedRequest();
    EXPECT_FALSE(reply->isRequesting());
    EXPECT_FALSE(reply->holdsProcessMutex());
}

} // namespace

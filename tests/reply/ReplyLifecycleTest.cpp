// What building, starting and destroying a reply does to disk, the requester and the mutex.
#include "ReplyTestSupport.h"
#include "exchange/KPallexRequester.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace replytest;

namespace {

TEST(ReplyLifecycle, ConstructionTouchesNoFileAndSendsNothing)
{
    ReplyHarness harness;
    auto reply = harness.makeReply();
    EXPECT_FALSE(QDir(KPallexUtils::dataDir()).exists()) << "nothing is written";
    EXPECT_TRUE(reply->requester()->isIdle());
    EXPECT_EQ(reply->requestTimer(), nullptr);
    EXPECT_FALSE(reply->holdsProcessMutex());
    EXPECT_TRUE(harness.finishedWith.empty());
    ASSERT_NE(reply->publicData(), nullptr);
    ASSERT_NE(reply->idsData(), nullptr);
    EXPECT_EQ(reply->i18nData(false), nullptr) << "no language stores outside language-pack mode";
    EXPECT_EQ(reply->currentI18nData(), nullptr);
    EXPECT_EQ(reply->item().id(), kProjectId);
}

TEST(ReplyLifecycle, StartReportsTheLocalDataBeforeItsFirstRun)
{
    ReplyHarness harness;
    auto reply = harness.makeReply();
    std::vector<std::pair<int, bool>> cacheLoaded;
    // Connected before start(), which emits the signal before it returns; a later connection would
    // miss it. Without a context object the lambda runs directly in the emitting call.
    QObject::connect(
        reply.get(), &KPallexReplyHandler::projectCacheLoaded,
        [&](int projectId, bool hasData) { cacheLoaded.emplace_back(projectId, hasData); });
    reply->start();
    ASSERT_EQ(cacheLoaded.size(), 1u);
    EXPECT_EQ(cacheLoaded[0], std::make_pair(int(kProjectId), false));
    // This single entry comes from the local load. The fake network keeps the request in flight,
    // so the run itself has reported nothing yet.
    EXPECT_EQ(harness.finishedWith, std::vector<bool>{false});
    EXPECT_TRUE(reply->isRequesting());
    EXPECT_EQ(reply->requester()->params().m_configVersion, 0) << "neither file exists";
}

TEST(ReplyLifecycle, ADestroyedReplyFreesTheMutexItHeld)
{
    ReplyHarness harness;
    auto reply = harness.makeReply();
    reply->start();
    ASSERT_TRUE(reply->holdsProcessMutex());
    // A second lock object on the same name conflicts as another process would, and a timeout of 0
    // makes tryLock answer without waiting.
    KPallexMutex otherProcess(projectMutexName());
    EXPECT_FALSE(otherProcess.tryLock(0));
    // The run is still in flight, so nothing but the destruction of the reply can give the mutex
    // back here.
    reply.reset();
    EXPECT_TRUE(otherProcess.tryLock(0));
}

TEST(ReplyLifecycle, ForwardsTheNetworkCallbacksToItsRequester)
{
    ReplyHarness harness;
    auto reply = harness.makeReply();
    // Nothing is in flight: the callbacks reach the requester, which has nothing to do.
    reply->onNetworkReadyRead(nullptr);
    reply->onNetworkFinished(nullptr);
    EXPECT_TRUE(reply->requester()->isIdle());
    // Callbacks that arrive with no request in flight must not be counted as a probe or as its
    // result.
    EXPECT_FALSE(reply->hasProbed());
    EXPECT_FALSE(reply->hasProbeResult());
}

} // namespace

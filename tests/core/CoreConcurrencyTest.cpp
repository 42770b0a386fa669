// The worker core on its own thread: the host's real network add-on answering through the
// worker's event loop, host-thread look-ups while the worker adds projects, and the end of the
// worker with a request in flight.
#include "../network/LoopbackHttpServer.h"
#include "CoreFakes.h"
#include "TestEnvironment.h"

#include <platform/HappensBefore.h>

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <thread>

namespace {

// Every project gets the same 3600 interval and keys; only the id tells the items of these tests
// apart.
KPallexItem item(qint64 projectId)
{
    return KPallexItem(projectId, 3600, "skv", "skvTest", "responseKey", "responseKeyT", "fileKey",
                       "iv", "application/x-protobuf");
}

// Polls from the calling thread without running an event loop, so the condition may read only what
// both threads can share, such as CallLog. The condition is checked before the clock, so a result
// that is already there passes even with a timeout of 0.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QThread::msleep(5);
    }
    return true;
}

class CoreOnWorker : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A QObject can be pushed to another thread only from the one it lives in, so the move is
        // made here, and later calls to the core go through the worker's event loop.
        core->moveToThread(&worker);
        worker.start();
    }

    void TearDown() override
    {
        // The core is deleted on the thread it lives in, and the blocking call returns only once
        // that is done, before the loop is told to quit. A test that gave the core away leaves
        // null here.
        if (core)
            onWorker([this] { delete core; });
        worker.quit();
        worker.wait();
    }

    void onWorker(const std::function<void()> &work)
    {
        // Blocks until the worker has run the work, which is why lambdas may capture locals by
        // reference. It needs a running worker loop and would deadlock if called on the worker
        // itself.
        QMetaObject::invokeMethod(core, kplatform::handedOver(this, work),
                                  Qt::BlockingQueuedConnection);
        kplatform::takeOver(this);
    }

    void addProject(qint64 id)
    {
        // Queued: the call returns before the reply exists. A later onWorker() from this thread is
        // queued behind it, so it finds the project added.
        QMetaObject::invokeMethod(core, "addRequestOnThread", Qt::QueuedConnection,
                                  Q_ARG(KPallexItem, item(id)));
    }

    // Sends a GET through the network manager the core handed to its replies.
    void sendFor(qint64 projectId, const QString &url)
    {
        onWorker([&] {
            const auto network = core->networkHandedOver.toStrongRef();
            ASSERT_TRUE(network);
            INetworkRequest *request = network->createRequest(QString());
            request->setOperation(INetworkRequest::Get);
            request->setUrl(QUrl(url));
            request->setProperties({{"projectId", projectId}});
            network->send(request);
        });
    }

    CallLog log;
    QThread worker;
    TestCore *core = new TestCore(&log);
};

TEST(KPallexCoreNetworkLoading, LoadsTheHostsAddonThroughTheHostRuntime)
{
    INetworkManager *manager = KPallexCore::loadNetworkManager();
    ASSERT_NE(manager, nullptr);
    manager->release();
}

TEST(KPallexCoreNetworkLoading, DeliversNoManagerWhenTheAddonIsMissing)
{
    kpallex::test::writeHostConfig(
        {"dirs/frameworks=" + kpallex::test::makeDir("empty-frameworks")});
    EXPECT_EQ(KPallexCore::loadNetworkManager(), nullptr);
}

TEST_F(CoreOnWorker, RoutesTheAddonsAnswersToTheProjectOnTheWorker)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    core->setNetworkLoader(&KPallexCore::loadNetworkManager);
    addProject(60);
    addProject(128);
    sendFor(128, server.url("/status/429"));
    ASSERT_TRUE(
        waitUntil([&] { return !log.callsStartingWith("128.onNetworkFinished").isEmpty(); }));

    const QStringList network = log.calls().filter("onNetwork");
    // Every byte before the one end, all for project 128.
    ASSERT_GE(network.size(), 2);
    // One entry is the finish and the rest must be ready-reads; with the check on the last entry
    // this also rules out a second finish.
    EXPECT_EQ(network.filter("128.onNetworkReadyRead").size(), network.size() - 1);
    EXPECT_EQ(network.last(), "128.onNetworkFinished");
    // Projects were added in the order 60, 128, so index 1 is the reply for 128.
    onWorker([&] { EXPECT_EQ(core->replies[1]->networkThread.load(), &worker); });
}

TEST_F(CoreOnWorker, SendsNothingBackAfterTheWorkerEndsWithARequestInFlight)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    core->setNetworkLoader(&KPallexCore::loadNetworkManager);
    addProject(60);
    sendFor(60, server.url("/slow?ms=400"));
    // As at shutdown: the core goes on the worker when its loop ends.
    QObject::connect(&worker, &QThread::finished, core, &QObject::deleteLater);
    // With null here TearDown skips its blocking call, which would wait forever on a loop that has
    // ended.
    core = nullptr;
    worker.quit();
    ASSERT_TRUE(worker.wait(4000));
    // Waits past the 400 ms named in the URL, so an answer that still got through would be in the
    // log by now.
    QThread::msleep(600);
    EXPECT_TRUE(log.calls().filter("onNetwork").isEmpty());
    EXPECT_EQ(log.callsStartingWith("60.destroyed").size(), 1);
}

TEST_F(CoreOnWorker, AnswersHostLookUpsWhileTheWorkerAddsProjects)
{
    constexpr int kProjects = 300;
    for (qint64 id = 1; id <= kProjects; ++id)
        addProject(id);
    int answered = 0;
    QElapsedTimer waited;
    waited.start();
    // Each pass counts afresh from 0, asking from the host thread while the queued additions run.
    // A project not yet added answers "none"; the loop ends when one pass finds all 300.
    while (answered < kProjects && waited.elapsed() < 10000) {
        answered = 0;
        for (qint64 id = 1; id <= kProjects; ++id)
            answered += core->getTranslation(id, "k", "none") == "translated k";
    }
    EXPECT_EQ(answered, kProjects);
}

} // namespace

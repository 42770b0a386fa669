// The getters on the host thread while the worker keeps swapping the project's data in: every
// answer is a whole copy of one state, and the locks (manager, core map, reply) keep the two
// threads apart.
#include "ManagerHarness.h"

#include <KPallexData.h>
#include <KPallexDataEx.h>

#include <gtest/gtest.h>

using namespace callstest;

namespace {

constexpr int kRounds = 300;

TEST(ManagerGetters, AnswerWholeCopiesWhileTheWorkerReloadsAndWatchesChange)
{
    useProject();
    ASSERT_TRUE(storeData(3, QStringLiteral("first")));
    ManagerHarness harness;
    ASSERT_TRUE(harness.initAndLoad());
    KPallexManagerImpl *manager = harness.manager;
    WatchReceiver receiver;

    for (int round = 0; round < kRounds; ++round) {
        if (round % 10 == 0) {
            // Each start re-reads the cache and swaps a new tree in under the reply's mutex.
            emit manager->startRequestOnThread(kProject);
            harness.watch(receiver);
            manager->addFilter(kProject, QStringLiteral("company_id"), QString::number(round));
            harness.unwatch(receiver);
        }
        const QSharedPointer<KPallexData> group = manager->getData(kProject, kGroup);
        ASSERT_TRUE(group);
        ASSERT_EQ(group->children().size(), 1);
        const QSharedPointer<KPallexDataEx> ex = manager->getDataEx(kProject, kWatched);
        ASSERT_TRUE(ex);
        ASSERT_EQ(ex->data()->id(), kWatched);
        EXPECT_EQ(manager->getTranslation("key", kProject, "fallback"), QStringLiteral("fallback"));
        if (round % 3 == 0)
            QCoreApplication::processEvents();
    }
    EXPECT_TRUE(waitUntil([&] { return harness.cacheLoads >= 1 + kRounds / 10; }, 10000));
}

} // namespace

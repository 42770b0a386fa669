// The manager's calls on the host thread, through the interface the host uses, against the real
// worker core and the project's reply.
#include "ManagerHarness.h"

#include <KPallexData.h>
#include <KPallexDataEx.h>

#include <gtest/gtest.h>

using namespace callstest;

namespace {

using Notices = QList<QPair<qint64, qint64>>;

class ManagerCalls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useProject();
        ASSERT_TRUE(storeData(3, QStringLiteral("first")));
    }
};

TEST_F(ManagerCalls, AWatchHearsOfStoredDataOnceAndOfUnchangedDataNever)
{
    ManagerHarness harness;
    ASSERT_TRUE(harness.initAndLoad());
    WatchReceiver first;
    harness.watch(first);
    ASSERT_TRUE(waitUntil([&] { return first.count() == 1; }));
    EXPECT_EQ(first.notices(), (Notices{{kProject, kWatched}}));

    WatchReceiver second;
    harness.watch(second);
    ASSERT_TRUE(harness.reload());
    settle();
    EXPECT_EQ(first.count(), 1);
    EXPECT_EQ(second.count(), 0) << "nothing changed since the module's last notice";
}

TEST_F(ManagerCalls, RemovingOneReceiverOfAModuleLeavesTheOtherWatching)
{
    ManagerHarness harness;
    ASSERT_TRUE(harness.initAndLoad());
    WatchReceiver removed;
    WatchReceiver kept;
    harness.watch(removed);
    harness.watch(kept);
    harness.unwatch(removed);
    ASSERT_TRUE(waitUntil([&] { return removed.count() == 1; }));

    // New data in the cache reach every receiver still connected, and only those.
    ASSERT_TRUE(storeData(4, QStringLiteral("second")));
    ASSERT_TRUE(harness.reload());
    ASSERT_TRUE(waitUntil([&] { return kept.count() == 1; }));
    settle();
    EXPECT_EQ(kept.notices(), (Notices{{kProject, kWatched}}));
    EXPECT_EQ(removed.count(), 1);
}

TEST_F(ManagerCalls, GettersAnswerEffectiveCopiesOfTheCache)
{
    ManagerHarness harness;
    ASSERT_TRUE(harness.initAndLoad());
    const QSharedPointer<KPallexData> group = harness.manager->getData(kProject, kGroup);
    ASSERT_TRUE(group);
    EXPECT_TRUE(group->findById(kWatched));
    EXPECT_TRUE(harness.manager->getData(kGroup)) << "project 60 is the default";
    const QSharedPointer<KPallexDataEx> ex = harness.manager->getDataEx(kProject, kWatched);
    ASSERT_TRUE(ex);
    EXPECT_EQ(ex->data()->id(), kWatched);
    EXPECT_FALSE(harness.manager->getData(kProject, 999));
    EXPECT_FALSE(harness.manager->getData(128, kGroup)) << "a project without a reply";
    EXPECT_EQ(harness.manager->getTranslation("key", 128, "fallback"), QStringLiteral("fallback"));
    EXPECT_TRUE(harness.manager->getTranslations("key", 128).isEmpty());
}

TEST_F(ManagerCalls, CallsBeforeInitAreDroppedWithoutACrash)
{
    ManagerHarness harness;
    WatchReceiver early;
    harness.watch(early);
    harness.unwatch(early);
    harness.watch(early);
    harness.manager->addFilter(kProject, QStringLiteral("company_id"), QStringLiteral("k1"));
    harness.manager->removeFilter(kProject, QStringLiteral("company_id"));
    harness.manager->pushMessage({{"action", "orrery_cmd"}}, QByteArray("{}"));
    harness.manager->pushMessageList({});
    harness.manager->requestAccountChanged(kProject);
    EXPECT_FALSE(harness.manager->getData(kProject, kGroup));
    EXPECT_FALSE(harness.manager->getDataEx(kProject, kGroup));
    EXPECT_EQ(harness.manager->getTranslation("key", kProject, "fallback"),
              QStringLiteral("fallback"));
    EXPECT_TRUE(harness.manager->getTranslations("key", kProject).isEmpty());
    EXPECT_FALSE(harness.manager->isInited(kProject));

    ASSERT_TRUE(harness.initAndLoad());
    WatchReceiver late;
    harness.watch(late);
    ASSERT_TRUE(waitUntil([&] { return late.count() == 1; }));
    settle();
    EXPECT_EQ(early.count(), 0) << "its watch was never queued";
}

struct FilterCase
{
    const char *name;
    bool add;
    const char *key;
    bool handedOver;
};

void PrintTo(const FilterCase &c, std::ostream *out)
{
    *out << c.name;
}

class ManagerFilters : public ::testing::TestWithParam<FilterCase>
{
};

TEST_P(ManagerFilters, RefusesCoreFieldsOnTheHostThread)
{
    useProject();
    KPallexManagerImpl *manager = KPallexManagerImpl::instance();
    int handedOver = 0;
    QObject counter;
    QObject::connect(
        manager, &KPallexManagerImpl::addFilterOnThread, &counter,
        [&](qint64, const QString &, const QVariant &) { ++handedOver; }, Qt::DirectConnection);
    QObject::connect(
        manager, &KPallexManagerImpl::removeFilterOnThread, &counter,
        [&](qint64, const QString &) { ++handedOver; }, Qt::DirectConnection);
    const FilterCase &c = GetParam();
    if (c.add)
        manager->addFilter(kProject, QString::fromLatin1(c.key), QStringLiteral("x"));
    else
        manager->removeFilter(QString::fromLatin1(c.key));
    EXPECT_EQ(handedOver, c.handedOver ? 1 : 0);
    const QByteArray refusal = QStringLiteral("projectId:60, function:KPallexManagerImpl::%1, "
                                              "context:changing %2 is not permitted")
                                   .arg(c.add ? "addFilter" : "removeFilter", c.key)
                                   .toUtf8();
    EXPECT_EQ(logText().contains(refusal), !c.handedOver) << logText().constData();
}

const FilterCase filterCases[] = {
    {"AddHdid", true, "hdid", false},
    {"AddCid", true, "cid", false},
    {"AddDeviceType", true, "device_type", false},
    {"AddCompanyId", true, "company_id", true},
    {"AddUserId", true, "user_id", true},
    {"RemoveVersion", false, "version", false},
    {"RemoveOsname", false, "osname", false},
    {"RemoveLang", false, "lang", true},
    {"RemoveCustom", false, "team", true},
};

INSTANTIATE_TEST_SUITE_P(Manager, ManagerFilters, ::testing::ValuesIn(filterCases),
                         [](const ::testing::TestParamInfo<FilterCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(ManagerWatches, AnInitFinishedWatchIsMadeOnceAndCalledAgainForAStartedProject)
{
    useProject();
    KPallexManagerImpl *manager = KPallexManagerImpl::instance();
    WatchReceiver receiver;
    const QString slot = QString::fromLatin1(SLOT(onInited(qint64)));
    manager->addInitFinishedWatch(kProject, &receiver, slot);
    ASSERT_TRUE(QMetaObject::invokeMethod(manager, "onInitFinished", Q_ARG(qint64, kProject)));
    ASSERT_TRUE(waitUntil([&] { return receiver.initedCount() == 1; }));

    manager->addInitFinishedWatch(kProject, &receiver, slot);
    ASSERT_TRUE(waitUntil([&] { return receiver.initedCount() == 2; }));
    settle();
    EXPECT_EQ(receiver.initedCount(), 2) << "one connection, called once per emission";
    manager->addInitFinishedWatch(kProject, nullptr, slot);
}

TEST(ManagerWatches, ACacheLoadedWatchNeedsAContextAndACallback)
{
    KPallexManagerImpl *manager = KPallexManagerImpl::instance();
    QObject context;
    EXPECT_FALSE(manager->addProjectCacheLoadedWatch(nullptr, [](int, bool) {}));
    EXPECT_FALSE(manager->addProjectCacheLoadedWatch(&context, {}));
    EXPECT_TRUE(manager->addProjectCacheLoadedWatch(&context, [](int, bool) {}));
}

} // namespace

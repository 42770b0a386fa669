// A project's watches and filters as the core hands them to its reply, on the reply's own thread.
#include "../exchange/ProtocolFixtures.h"
#include "../reply/ReplyTestSupport.h"
#include "WatchReceiver.h"
#include "engine/KPallexNotify.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

using namespace replytest;
using callstest::kReceiverSlot;
using callstest::WatchReceiver;
using exchangetest::GroupEntry;
using exchangetest::ModuleEntry;

namespace {

constexpr int kJson = 1;
constexpr qint64 kWatched = 101;
constexpr qint64 kAbsent = 555;
constexpr qint64 kLongAgo = 1'000'000'000;
constexpr qint64 kFarAhead = 4'000'000'000;

QByteArray documentWith(const QString &watchedName)
{
    return exchangetest::encodeDocument(
        kJson,
        {GroupEntry{
            10, "outer", {}, {{kWatched, watchedName, kLongAgo, kFarAhead, false, {}}}, {}}});
}

// A tree as a later run would bring it: the watched module under a new name.
KPallexDataImpl changedTree()
{
    auto module = QSharedPointer<KPallexDataImpl>::create();
    module->setData(kWatched, QStringLiteral("changed"), kLongAgo, kFarAhead, {}, false);
    auto group = QSharedPointer<KPallexDataImpl>::create(10, QStringLiteral("outer"));
    group->addChild(module);
    KPallexDataImpl root(kProjectId, QString());
    root.addChild(group);
    return root;
}

// A filter map in a form that compares and prints by its texts.
std::map<std::string, std::string> texts(const QVariantMap &filters)
{
    std::map<std::string, std::string> out;
    for (auto it = filters.cbegin(); it != filters.cend(); ++it)
        out[it.key().toStdString()] = it.value().toString().toStdString();
    return out;
}

class ReplyWatches : public ::testing::Test
{
protected:
    explicit ReplyWatches(const QStringList &hostConfig = {callstest::logFileConfig()})
        : harness(hostConfig)
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(writeCurrentData(3, kJson, documentWith(QStringLiteral("first"))));
        reply = harness.makeReply();
        reply->start();
    }

    void watch(WatchReceiver &receiver, qint64 moduleId = kWatched)
    {
        reply->addWatch(moduleId, QPointer<QObject>(&receiver), kReceiverSlot);
    }

    void unwatch(WatchReceiver &receiver, qint64 moduleId = kWatched)
    {
        reply->removeWatch(moduleId, QPointer<QObject>(&receiver), kReceiverSlot);
    }

    void deliverChange()
    {
        KPallexDataImpl tree = changedTree();
        reply->notifyForChild(reply->watchers().value(kWatched), kWatched, tree);
    }

    ReplyHarness harness;
    std::unique_ptr<KPallexReply> reply;
};

TEST_F(ReplyWatches, AWatchOnAModuleWithDataSignalsItsReceiverAtOnce)
{
    WatchReceiver first;
    watch(first);
    EXPECT_EQ(first.notices(), (QList<QPair<qint64, qint64>>{{kProjectId, kWatched}}));

    WatchReceiver second;
    watch(second);
    EXPECT_EQ(second.count(), 0) << "the module's data have not changed since its last notice";
    EXPECT_EQ(first.count(), 1);
}

TEST_F(ReplyWatches, AWatchOnAModuleAbsentFromTheTreeSignalsNobody)
{
    WatchReceiver receiver;
    watch(receiver, kAbsent);
    EXPECT_EQ(receiver.count(), 0);
    EXPECT_TRUE(reply->watchers().contains(kAbsent));
}

TEST_F(ReplyWatches, AWatchWithAReceiverThatIsGoneRegistersNothing)
{
    QPointer<QObject> gone;
    {
        WatchReceiver receiver;
        gone = &receiver;
    }
    reply->addWatch(kWatched, gone, kReceiverSlot);
    EXPECT_TRUE(reply->watchers().isEmpty());
}

TEST_F(ReplyWatches, AWatchWhoseSlotDoesNotExistKeepsNoNotifier)
{
    WatchReceiver receiver;
    reply->addWatch(kWatched, QPointer<QObject>(&receiver), QStringLiteral("1noSuchSlot()"));
    EXPECT_TRUE(reply->watchers().isEmpty());

    watch(receiver);
    EXPECT_EQ(receiver.count(), 1) << "the first real receiver still hears of the stored data";
}

TEST_F(ReplyWatches, RemovingOneReceiverKeepsTheOthersOfTheModuleNotified)
{
    WatchReceiver removed;
    WatchReceiver kept;
    watch(removed);
    watch(kept);
    unwatch(removed);
    ASSERT_TRUE(reply->watchers().contains(kWatched));

    deliverChange();
    EXPECT_EQ(kept.count(), 1);
    EXPECT_EQ(removed.count(), 1) << "only its notice from before the removal";
}

TEST_F(ReplyWatches, RemovingTheLastReceiverDropsTheModulesNotifier)
{
    WatchReceiver receiver;
    watch(receiver);
    unwatch(receiver);
    EXPECT_FALSE(reply->watchers().contains(kWatched));

    watch(receiver);
    EXPECT_EQ(receiver.count(), 2) << "a new notifier announces the data again";
}

TEST_F(ReplyWatches, AReceiverThatWentLeavesTheNotifierToTheNextRemoval)
{
    WatchReceiver kept;
    watch(kept);
    {
        WatchReceiver gone;
        watch(gone);
    }
    unwatch(kept);
    EXPECT_FALSE(reply->watchers().contains(kWatched));
}

TEST_F(ReplyWatches, RemovalsThatFindNothingChangeNothing)
{
    WatchReceiver receiver;
    watch(receiver);
    WatchReceiver stranger;
    unwatch(stranger, kAbsent);
    unwatch(stranger);
    reply->removeWatch(kWatched, QPointer<QObject>(), kReceiverSlot);
    ASSERT_TRUE(reply->watchers().contains(kWatched));

    deliverChange();
    EXPECT_EQ(receiver.count(), 2);
    EXPECT_EQ(stranger.count(), 0);
}

TEST_F(ReplyWatches, RemovalsAreLoggedAndWatchesOnlyUnderTheDebugSwitch)
{
    WatchReceiver receiver;
    watch(receiver);
    unwatch(receiver, kAbsent);
    reply->removeWatch(kWatched, QPointer<QObject>(), kReceiverSlot);
    unwatch(receiver);

    const QByteArray log = callstest::logText();
    const QByteArray tag = "projectId:60, function:KPallexReply::removeWatch, context:";
    EXPECT_TRUE(log.contains(tag + "module ID: 555; slot name: " + kReceiverSlot.toLatin1()))
        << log.constData();
    EXPECT_TRUE(log.contains(tag + "disconnected 0")) << log.constData();
    EXPECT_TRUE(log.contains(tag + "dangling pointer or null pointer occurred")) << log.constData();
    EXPECT_TRUE(log.contains(tag + "disconnected 1")) << log.constData();
    EXPECT_FALSE(log.contains("KPallexReply::addWatch")) << log.constData();
    EXPECT_FALSE(log.contains("KPallexNotify::notify")) << log.constData();
}

class ReplyWatchesDebugLog : public ReplyWatches
{
protected:
    ReplyWatchesDebugLog()
        : ReplyWatches({callstest::logFileConfig(),
                        QStringLiteral("cloud/doverozoda/common/KpallexEnableDebugLog=true")})
    {
    }
};

TEST_F(ReplyWatchesDebugLog, WatchesAndTheirNoticesAreLogged)
{
    WatchReceiver receiver;
    watch(receiver);
    watch(receiver, kAbsent);
    WatchReceiver second;
    watch(second);

    const QByteArray log = callstest::logText();
    EXPECT_TRUE(
        log.contains("function:KPallexReply::addWatch, context:module ID: 101; slot name: " +
                     kReceiverSlot.toLatin1()))
        << log.constData();
    EXPECT_TRUE(log.contains("function:KPallexNotify::notify, context:data 101 updated"))
        << log.constData();
    EXPECT_TRUE(log.contains("function:KPallexReply::notifyForChild, context:data 555 not found"))
        << log.constData();
    EXPECT_TRUE(log.contains("context:project 60 data 101 hasn't been updated, no need to notify"))
        << log.constData();
}

TEST_F(ReplyWatches, FiltersGoToTheSharedState)
{
    reply->initFilters({{"cid", "c"}, {"lang", "en_US"}});
    reply->addFilter(QStringLiteral("user_id"), QStringLiteral("u7"));
    reply->addFilter(QStringLiteral("company_id"), QStringLiteral("k1"));
    reply->removeFilter(QStringLiteral("lang"));
    reply->removeFilter(QStringLiteral("not_there"));

    QVariantMap loaded;
    reply->loadFilters(loaded);
    // A user id brings the host's last signed-in user along.
    ASSERT_TRUE(loaded.contains(QStringLiteral("latest_login_user_id")));
    const std::map<std::string, std::string> expected{
        {"cid", "c"},
        {"user_id", "u7"},
        {"latest_login_user_id", loaded.value("latest_login_user_id").toString().toStdString()},
        {"company_id", "k1"}};
    EXPECT_EQ(texts(loaded), expected);

    // Another process's reply on the same project reads the same map.
    auto other = harness.makeReply();
    QVariantMap seenByOther;
    other->loadFilters(seenByOther);
    EXPECT_EQ(texts(seenByOther), expected);
}

} // namespace

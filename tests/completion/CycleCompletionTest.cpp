// How a run ends: what it stores, what it tells the other processes, when it asks for the ids,
// and whom it notifies.
#include "../store/ManualClock.h"
#include "CompletionTestSupport.h"
#include "engine/ForcedUpdateMessage.h"
#include "engine/KPallexNotify.h"
#include "engine/PushMessage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

using namespace completiontest;

namespace {

class CycleCompletion : public ::testing::Test
{
protected:
    // Starts the reply's start-up run; its probe is in flight.
    void startReply()
    {
        reply = h.makeReply();
        reply->start();
        ASSERT_TRUE(reply->isRequesting());
        ASSERT_EQ(h.network->sent.size(), 1u);
    }

    // A finished run with new data: the download, then the ids request answered.
    void runWithNewData(qint64 version, const QByteArray &doc)
    {
        const size_t before = h.network->sent.size();
        h.deliver(*reply, version, doc);
        ASSERT_EQ(h.network->sent.size(), before + 2) << "the download and the ids request";
        EXPECT_EQ(reply->requester()->state(), RequesterState::RequestingIds);
        h.answerIds(*reply, version, {7, 9});
    }

    // Stored data the process starts from: the current file and the ids of its version.
    static void storeCurrent(qint64 version, const QVariantMap &idsFilters = kFilters)
    {
        ASSERT_TRUE(replytest::writeCurrentData(version, kJson, document(false)));
        ASSERT_TRUE(CompletionHarness::storeIds(version, idsFilters));
    }

    CompletionHarness h;
    std::unique_ptr<KPallexReply> reply;
};

TEST_F(CycleCompletion, ARunWithNewDataEndsAndStoresWhatItBrought)
{
    startReply();
    runWithNewData(5, document(true));

    EXPECT_FALSE(reply->isRequesting());
    EXPECT_FALSE(reply->holdsProcessMutex());
    EXPECT_TRUE(CompletionHarness::mutexIsFree()) << "another process may run the next cycle";
    EXPECT_TRUE(reply->requester()->isIdle());
    EXPECT_EQ(CompletionHarness::currentFileVersion(), 5);
    QList<qulonglong> ids;
    EXPECT_EQ(CompletionHarness::storedIds(5, &ids), IdsReadStatus::Valid);
    EXPECT_EQ(ids, (QList<qulonglong>{7, 9}));
    const SharedState state = h.sharedState(*reply);
    EXPECT_EQ(state.configVersion, 5);
    EXPECT_GT(state.changeStamp, 0) << "a new stamp makes every process reload";
    EXPECT_TRUE(state.next.isValid());
    ASSERT_FALSE(h.finishedWith.empty());
    EXPECT_TRUE(h.finishedWith.back()) << "the run's tree has the document's group";
    const QSharedPointer<KPallexData> module = reply->getData(kWatchedModule);
    ASSERT_TRUE(module);
    EXPECT_EQ(module->id(), kWatchedModule) << "the new tree is swapped in";
}

TEST_F(CycleCompletion, UnchangedDataWithValidIdsEndsWithoutAnIdsRequest)
{
    storeCurrent(4);
    h.storeSharedState(4, 77);
    startReply();
    const size_t finishedBefore = h.finishedWith.size();
    h.answerUnchanged(*reply);

    EXPECT_EQ(h.network->sent.size(), 1u) << "no ids request";
    EXPECT_FALSE(reply->isRequesting());
    EXPECT_TRUE(CompletionHarness::mutexIsFree());
    EXPECT_TRUE(reply->requester()->isIdle());
    const SharedState state = h.sharedState(*reply);
    EXPECT_EQ(state.configVersion, 4);
    EXPECT_EQ(state.changeStamp, 77) << "nothing new for the other processes to read";
    // A start-up run draws its next time between 1800 and 3600 seconds from now.
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_GE(state.next, now.addSecs(1800 - 5));
    EXPECT_LE(state.next, now.addSecs(3600 + 5));
    EXPECT_EQ(h.finishedWith.size(), finishedBefore) << "no completion without an ids request";
}

TEST_F(CycleCompletion, AFailedIdsStepStoresNothingAndPublishesNoNewVersion)
{
    storeCurrent(4);
    startReply();
    h.deliver(*reply, 5, document(true));
    ASSERT_EQ(reply->requester()->state(), RequesterState::RequestingIds);
    h.answer(*reply, 500, QByteArray());

    EXPECT_FALSE(reply->isRequesting());
    EXPECT_TRUE(CompletionHarness::mutexIsFree());
    EXPECT_EQ(CompletionHarness::currentFileVersion(), 4) << "the current file stays";
    EXPECT_NE(CompletionHarness::storedIds(5), IdsReadStatus::Valid);
    const SharedState state = h.sharedState(*reply);
    EXPECT_EQ(state.configVersion, 4) << "only the version that is on disk";
    EXPECT_EQ(state.changeStamp, 0);
    EXPECT_TRUE(state.next.isValid());
}

TEST_F(CycleCompletion, AFailedRunLeavesTheNewerFileForTheNextRunToPromote)
{
    storeCurrent(4);
    startReply();
    h.deliver(*reply, 5, document(true));
    h.answer(*reply, 500, QByteArray());
    ASSERT_EQ(CompletionHarness::currentFileVersion(), 4);

    // The next run starts from the newer file left beside the current one; the service has
    // nothing newer, and the run's end promotes the file.
    reply->handleAccountChangedRequest();
    ASSERT_TRUE(reply->isRequesting());
    EXPECT_EQ(reply->requester()->params().m_configVersion, 5);
    h.answerUnchanged(*reply);
    ASSERT_EQ(reply->requester()->state(), RequesterState::RequestingIds);
    h.answerIds(*reply, 5, {7});
    EXPECT_EQ(CompletionHarness::currentFileVersion(), 5);
    EXPECT_EQ(h.sharedState(*reply).configVersion, 5);
}

TEST_F(CycleCompletion, AnUnchangedProbeDeletesANewFileLeftBehind)
{
    storeCurrent(4);
    ASSERT_TRUE(replytest::writeData(DataFileKind::Config, 4, false, kJson, document(true)));
    startReply();
    KPallexPublicData store(KPallexUtils::dataDir(), static_cast<int>(kProjectId));
    ASSERT_TRUE(QFileInfo::exists(store.newFilePath(DataFileKind::Config)));
    h.answerUnchanged(*reply);
    ASSERT_FALSE(reply->isRequesting());
    EXPECT_FALSE(QFileInfo::exists(store.newFilePath(DataFileKind::Config)));
    EXPECT_EQ(CompletionHarness::currentFileVersion(), 4);
}

TEST_F(CycleCompletion, KeepsAnEncryptedJsonCopyOnlyWhenTheSettingIsOn)
{
    const QString copy = KPallexUtils::dataDir() + QStringLiteral("kpallex_60_5.data");
    for (const bool on : {false, true}) {
        QFile::remove(copy);
        h.settings->setValue(QStringLiteral("EnableSaveCryptJsonData"), on);
        h.settings->sync();
        h.network->sent.clear();
        startReply();
        runWithNewData(5, document(true));
        ASSERT_FALSE(reply->isRequesting());
        QFile file(copy);
        ASSERT_EQ(file.exists(), on);
        if (!on) {
            reply.reset();
            continue;
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray json = KPallexAes::decrypt(replytest::kFileKey.toLatin1(),
                                                    replytest::kIv.toLatin1(), file.readAll());
        EXPECT_TRUE(json.contains("101")) << json.constData();
    }
}

TEST_F(CycleCompletion, AFailedReplaceWritesNoIdsAndKeepsTheNewFile)
{
    // A directory where the current file goes makes every replace fail.
    KPallexPublicData store(KPallexUtils::dataDir(), static_cast<int>(kProjectId));
    const QString current = store.currentFilePath(DataFileKind::Config);
    ASSERT_TRUE(QDir().mkpath(current + QStringLiteral("/blocked")));
    startReply();
    runWithNewData(5, document(true));

    EXPECT_FALSE(reply->isRequesting());
    EXPECT_TRUE(CompletionHarness::mutexIsFree());
    EXPECT_NE(CompletionHarness::storedIds(5), IdsReadStatus::Valid)
        << "ids would vouch for a file that never became current";
    EXPECT_TRUE(QFileInfo(store.newFilePath(DataFileKind::Config)).isFile())
        << "the only copy of the newer data stays for the next run";
    const SharedState state = h.sharedState(*reply);
    EXPECT_NE(state.configVersion, 5);
    EXPECT_EQ(state.changeStamp, 0);
    ASSERT_FALSE(h.finishedWith.empty());
    EXPECT_FALSE(reply->getData(kWatchedModule)) << "nothing dispatched";
}

// Whether an unchanged probe asks for the ids, by what the ids file holds.
struct IdsCase
{
    const char *name;
    // 0: no ids stored; a lower version than the current file's is dropped at start.
    qint64 idsVersion;
    QVariantMap idsFilters;
    bool requestsIds;
};

// The reason an ids request carries, as the service's rate limiter reads it.
struct SentReason
{
    int flowControlType = -1;
    int rateLimitPass = -1;
    bool operator==(const SentReason &o) const
    {
        return flowControlType == o.flowControlType && rateLimitPass == o.rateLimitPass;
    }
};

void PrintTo(const SentReason &r, std::ostream *os)
{
    *os << "{flowControlType " << r.flowControlType << ", X-Ratelimit-Pass " << r.rateLimitPass
        << "}";
}

SentReason sentReason(const kpallex::test::FakeNetworkRequest *request)
{
    return {request->props.value(QStringLiteral("flowControlType")).toInt(),
            request->headers.value(QStringLiteral("X-Ratelimit-Pass")).toInt()};
}

void PrintTo(const IdsCase &c, std::ostream *os)
{
    *os << c.name;
}

class IdsDecision : public CycleCompletion, public ::testing::WithParamInterface<IdsCase>
{
};

TEST_P(IdsDecision, AnUnchangedProbeAsksForTheIdsUnlessTheStoredOnesFit)
{
    const IdsCase &c = GetParam();
    ASSERT_TRUE(replytest::writeCurrentData(4, kJson, document(false)));
    if (c.idsVersion > 0)
        ASSERT_TRUE(CompletionHarness::storeIds(c.idsVersion, c.idsFilters));
    startReply();
    h.answerUnchanged(*reply);
    EXPECT_EQ(h.network->sent.size(), c.requestsIds ? 2u : 1u);
    EXPECT_EQ(reply->isRequesting(), c.requestsIds);
    EXPECT_EQ(CompletionHarness::mutexIsFree(), !c.requestsIds);
    if (c.requestsIds)
        EXPECT_EQ(sentReason(h.network->last()), (SentReason{4, 20})) << "any reason at start-up";
}

INSTANTIATE_TEST_SUITE_P(
    StoredIds, IdsDecision,
    ::testing::Values(
        IdsCase{"ValidForTheseFilters", 4, kFilters, false}, IdsCase{"None", 0, {}, true},
        IdsCase{"OfAnotherVersion", 5, kFilters, true},
        IdsCase{"ForOtherFilters", 4, {{QStringLiteral("lang"), QStringLiteral("fr")}}, true}),
    [](const ::testing::TestParamInfo<IdsCase> &info) { return std::string(info.param.name); });

TEST_F(CycleCompletion, AnAccountChangeAsksForTheIdsEvenWhenTheyFit)
{
    storeCurrent(4);
    startReply();
    h.answerUnchanged(*reply);
    ASSERT_FALSE(reply->isRequesting());
    reply->handleAccountChangedRequest();
    ASSERT_TRUE(reply->isRequesting());
    h.answerUnchanged(*reply);
    EXPECT_EQ(reply->requester()->state(), RequesterState::RequestingIds);
    EXPECT_EQ(sentReason(h.network->last()), (SentReason{2, 5}));
}

TEST_F(CycleCompletion, MissingDataAtStartAsksForTheIds)
{
    startReply();
    h.answerUnchanged(*reply);
    EXPECT_EQ(reply->requester()->state(), RequesterState::RequestingIds);
    EXPECT_EQ(sentReason(h.network->last()), (SentReason{0, 10}));
}

class CycleCompletionWatched : public CycleCompletion
{
protected:
    void SetUp() override
    {
        storeCurrent(4);
        startReply();
        reply->addWatch(kWatchedModule, &receiver, QString::fromLatin1(SLOT(stop())));
        notifier = reply->watchers().value(kWatchedModule);
        ASSERT_TRUE(notifier);
        QObject::connect(notifier.data(), &KPallexNotify::onNotify, [this] { ++notices; });
    }

    QTimer receiver;
    QSharedPointer<KPallexNotify> notifier;
    int notices = 0;
};

TEST_F(CycleCompletionWatched, IsNotifiedOncePerRealChange)
{
    runWithNewData(5, document(true));
    EXPECT_EQ(notices, 1) << "the module's value changed";

    reply->notifyAll();
    EXPECT_EQ(notices, 1) << "the poll timer finds nothing new";

    reply->handleAccountChangedRequest();
    ASSERT_TRUE(reply->isRequesting());
    runWithNewData(6, document(true));
    EXPECT_EQ(notices, 1) << "a new version with the same module is no news";

    reply->handleAccountChangedRequest();
    runWithNewData(7, document(false));
    EXPECT_EQ(notices, 2);
}

TEST_F(CycleCompletionWatched, APushedMessageStartsTheNextRunAndTheLastOneIsStillDispatched)
{
    h.deliver(*reply, 5, document(true));
    ASSERT_EQ(reply->requester()->state(), RequesterState::RequestingIds);
    reply->receiveMessage(QSharedPointer<ForcedUpdateMessage>::create(
        static_cast<int>(PushMessage::Category::ForcedUpdate), kProjectId, 9));
    const size_t sent = h.network->sent.size();
    h.answerIds(*reply, 5, {7});

    EXPECT_TRUE(reply->isRequesting()) << "the message's run started at the end of the last";
    EXPECT_EQ(reply->requester()->params().m_requestMode,
              RequestParams::RequestMode::MessageDriven);
    EXPECT_EQ(h.network->sent.size(), sent + 1) << "its probe";
    EXPECT_EQ(CompletionHarness::currentFileVersion(), 5);
    EXPECT_EQ(CompletionHarness::storedIds(5), IdsReadStatus::Valid);
    EXPECT_EQ(notices, 1) << "the last run's data reached the watcher";
    EXPECT_TRUE(reply->getData(kWatchedModule));
}

TEST_F(CycleCompletionWatched, AFailedRunNotifiesNobodyAndKeepsTheTree)
{
    h.deliver(*reply, 5, document(true));
    h.answer(*reply, 500, QByteArray());
    EXPECT_EQ(notices, 0);
    const QSharedPointer<KPallexData> module = reply->getData(kWatchedModule);
    ASSERT_TRUE(module) << "the stored tree still answers";
}

TEST_F(CycleCompletionWatched, AModuleThatVanishedIsReportedOnce)
{
    const QByteArray withoutModule = exchangetest::encodeDocument(
        kJson,
        {exchangetest::GroupEntry{
            10, "group", {}, {{202, "other", kLongAgo, kFarAhead, false, {{"flag", true}}}}, {}}});
    runWithNewData(5, withoutModule);
    EXPECT_EQ(notices, 1);
    EXPECT_FALSE(reply->getData(kWatchedModule));
    reply->notifyAll();
    EXPECT_EQ(notices, 1);
}

TEST_F(CycleCompletionWatched, AMovedWindowAloneIsKeptAndItsEdgeReachesTheWatcher)
{
    runWithNewData(5, document(true));
    ASSERT_EQ(notices, 1);

    // The same module, effective now as before, but its window now ends soon: no news today,
    // and the poll timer must still find the end of the new window.
    ManualClock clock(kLongAgo + 100);
    const exchangetest::ModuleEntry closing{kWatchedModule, "watched", kLongAgo,
                                            kLongAgo + 200, false,     {{"flag", true}}};
    reply->handleAccountChangedRequest();
    runWithNewData(6, exchangetest::encodeDocument(
                          kJson, {exchangetest::GroupEntry{10, "group", {}, {closing}, {}}}));
    EXPECT_EQ(notices, 1);
    reply->notifyAll();
    EXPECT_EQ(notices, 1) << "still effective";

    clock.set(kLongAgo + 300);
    reply->notifyAll();
    EXPECT_EQ(notices, 2) << "the window closed";
    const QSharedPointer<KPallexData> group = reply->getData(10);
    ASSERT_TRUE(group);
    EXPECT_TRUE(group->children().isEmpty()) << "an expired module is left out of its group";
}

} // namespace

// A process that did not run the cycle learns of it through the shared state: it reloads what
// the other process stored and tells its own watchers. The two processes are two replies of one
// project here, each with its own stores and its own view of the shared state; the project
// mutex, the data files and the settings store are the ones every process shares.
#include "CompletionTestSupport.h"
#include "engine/KPallexNotify.h"
#include "exchange/KPallexValue.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace completiontest;

namespace {

constexpr qint64 kFilteredModule = 102;

// The watched module, and a module that only the ids of the run make part of the tree.
QByteArray documentWithFiltered(bool flag)
{
    const exchangetest::ModuleEntry watched{kWatchedModule, "watched", kLongAgo,
                                            kFarAhead,      false,     {{"flag", flag}}};
    const exchangetest::ModuleEntry filtered{kFilteredModule, "filtered", kLongAgo,
                                             kFarAhead,       true,       {{"flag", true}}};
    return exchangetest::encodeDocument(
        kJson, {exchangetest::GroupEntry{10, "group", {}, {watched, filtered}, {}}});
}

class VersionChange : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(replytest::writeCurrentData(4, kJson, documentWithFiltered(false)));
        ASSERT_TRUE(CompletionHarness::storeIds(4, kFilters));
        // The writer takes the project mutex with its start-up run; the reader, started
        // after it, only loads the cache.
        writer = h.makeReply();
        writer->start();
        ASSERT_TRUE(writer->isRequesting());
        reader = h.makeReply();
        reader->start();
        ASSERT_FALSE(reader->isRequesting());
        // Counted from after the watch, which told the receiver of the cached module.
        watch(kWatchedModule, watchedNotices);
        watch(kFilteredModule, filteredNotices);
        ASSERT_TRUE(reader->getData(kWatchedModule));
        ASSERT_FALSE(reader->getData(kFilteredModule)) << "not targeted by the stored ids";
    }

    void watch(qint64 module, int &notices)
    {
        reader->addWatch(module, &receiver, QString::fromLatin1(SLOT(stop())));
        QObject::connect(reader->watchers().value(module).data(), &KPallexNotify::onNotify,
                         [&notices] { ++notices; });
    }

    // The writer's cycle with a new document, ended by the ids answer.
    void writerRuns(qint64 version, const QByteArray &doc, const QList<qint64> &ids)
    {
        h.deliver(*writer, version, doc);
        ASSERT_EQ(writer->requester()->state(), RequesterState::RequestingIds);
        h.answerIds(*writer, version, ids);
        ASSERT_FALSE(writer->isRequesting());
    }

    // What the reader's registry watch signals when the shared state changes (from a pool
    // thread, queued; here on the reader's own thread).
    void readerSeesSharedState() { emit reader->processNotify()->changed(); }

    bool readerFlag()
    {
        const QSharedPointer<KPallexData> module = reader->getData(kWatchedModule);
        const QSharedPointer<KPallexValue> flag =
            module ? module->values().value(QStringLiteral("flag")) : nullptr;
        return flag && flag->boolValue();
    }

    CompletionHarness h;
    std::unique_ptr<KPallexReply> writer;
    std::unique_ptr<KPallexReply> reader;
    QTimer receiver;
    int watchedNotices = 0;
    int filteredNotices = 0;
};

TEST_F(VersionChange, AnotherProcessesCycleReachesThisProcessesWatchersOnce)
{
    writerRuns(5, documentWithFiltered(true), {7});
    const size_t callbacks = h.finishedWith.size();
    readerSeesSharedState();
    EXPECT_EQ(watchedNotices, 1);
    EXPECT_TRUE(readerFlag()) << "the getters answer with the reloaded data";
    EXPECT_EQ(reader->publicData()->newDataVersion(), 5);
    EXPECT_EQ(h.finishedWith.size(), callbacks + 1);

    readerSeesSharedState();
    EXPECT_EQ(watchedNotices, 1) << "the same state again is no news";
}

TEST_F(VersionChange, ANewVersionWhoseIdsNameAFilteredModuleBringsItToTheReader)
{
    // The reader resolves the new file while it checks it: with the ids stored for the new
    // version, not those it held.
    writerRuns(5, documentWithFiltered(true), {kFilteredModule});
    readerSeesSharedState();
    EXPECT_TRUE(reader->getData(kFilteredModule));
    EXPECT_EQ(filteredNotices, 1);
    EXPECT_EQ(watchedNotices, 1);
    EXPECT_TRUE(readerFlag());
}

TEST_F(VersionChange, NewIdsForTheSameVersionReachTheWatchersWithoutNewFiles)
{
    writerRuns(5, documentWithFiltered(false), {7});
    readerSeesSharedState();
    ASSERT_EQ(filteredNotices, 0);

    // An account change elsewhere: the same document, now with the filtered module targeted.
    writer->handleAccountChangedRequest();
    ASSERT_TRUE(writer->isRequesting());
    h.answerUnchanged(*writer);
    ASSERT_EQ(writer->requester()->state(), RequesterState::RequestingIds);
    h.answerIds(*writer, 5, {kFilteredModule});
    readerSeesSharedState();
    EXPECT_EQ(filteredNotices, 1);
    EXPECT_TRUE(reader->getData(kFilteredModule));
    EXPECT_EQ(watchedNotices, 0) << "the watched module did not change";
}

TEST_F(VersionChange, DataACrashedProcessLeftCurrentButUntoldAreToldByTheNextRun)
{
    h.answerUnchanged(*writer);
    ASSERT_FALSE(writer->isRequesting());
    // A process killed after its new file became current and its ids were stored, before it
    // wrote the shared state.
    ASSERT_TRUE(replytest::writeCurrentData(5, kJson, documentWithFiltered(true)));
    ASSERT_TRUE(CompletionHarness::storeIds(5, kFilters));

    const auto next = h.makeReply();
    next->start();
    ASSERT_TRUE(next->isRequesting());
    h.answerUnchanged(*next);
    ASSERT_FALSE(next->isRequesting()) << "its ids fit the version it found";
    EXPECT_EQ(h.sharedState(*next).configVersion, 5);

    readerSeesSharedState();
    EXPECT_EQ(watchedNotices, 1);
    EXPECT_TRUE(readerFlag());
}

TEST_F(VersionChange, AFailedCycleElsewhereChangesNothingHere)
{
    h.deliver(*writer, 5, documentWithFiltered(true));
    h.answer(*writer, 500, QByteArray());
    ASSERT_FALSE(writer->isRequesting());
    readerSeesSharedState();
    EXPECT_EQ(watchedNotices, 0);
    EXPECT_FALSE(readerFlag());
    EXPECT_EQ(reader->publicData()->newDataVersion(), 4)
        << "the new file beside the current one is not current";
}

TEST_F(VersionChange, AnUnreadableFileKeepsWhatTheProcessHas)
{
    writerRuns(5, documentWithFiltered(true), {7});
    ASSERT_TRUE(
        replytest::spoilLastByte(reader->publicData()->currentFilePath(DataFileKind::Config)));

    readerSeesSharedState();
    EXPECT_EQ(watchedNotices, 0);
    EXPECT_FALSE(readerFlag()) << "the tree of the last good read stays";
    EXPECT_EQ(reader->publicData()->newDataVersion(), 4);
}

} // namespace

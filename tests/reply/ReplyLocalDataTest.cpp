// The first local load at start and the getters that read its result.
#include "../exchange/ProtocolFixtures.h"
#include "ReplyTestSupport.h"
#include "exchange/KPallexRequester.h"

#include <QFile>
#include <QtEndian>
#include <tolk/tolk.h>

#include <gtest/gtest.h>

using namespace replytest;
using exchangetest::GroupEntry;
using exchangetest::ModuleEntry;

namespace {

// Given both to the encoder and to the stored file, so that the load decodes the document in the
// format it was written in.
constexpr int kJson = 1;
// Times in seconds since the epoch. The harness clock, 1798000000 in seconds, lies between the
// two, so an entry spanning them is effective.
constexpr qint64 kLongAgo = 1'000'000'000;
constexpr qint64 kFarAhead = 4'000'000'000;

QByteArray storedDocument()
{
    const ModuleEntry effective{101, "on", kLongAgo, kFarAhead, false, {{"flag", true}}};
    // Its time ends one second after it began, long before the harness clock.
    const ModuleEntry expired{102, "off", kLongAgo, kLongAgo + 1, false, {{"flag", false}}};
    const GroupEntry subgroup{11, "sub", {}, {{111, "inner", kLongAgo, kFarAhead, false, {}}}, {}};
    // The expired module is placed ahead of the effective one on purpose: a getter that took the
    // first module without checking its time would return 102 instead of 101.
    return exchangetest::encodeDocument(
        kJson, {GroupEntry{10, "outer", {subgroup}, {expired, effective}, {}}});
}

class ReplyLocalData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The file has to be in place before start(), which does the local load.
        ASSERT_TRUE(writeCurrentData(3, kJson, storedDocument()));
        reply = harness.makeReply();
        QObject::connect(
            reply.get(), &KPallexReplyHandler::projectCacheLoaded,
            [this](int projectId, bool hasData) { cacheLoaded.emplace_back(projectId, hasData); });
        reply->start();
    }

    // Declared before the reply and therefore destroyed after it, because the reply's clock and
    // finish callback point into the harness.
    ReplyHarness harness;
    std::unique_ptr<KPallexReply> reply;
    std::vector<std::pair<int, bool>> cacheLoaded;
};

TEST_F(ReplyLocalData, StartReportsTheStoredDataBeforeItsFirstRun)
{
    EXPECT_EQ(cacheLoaded, (std::vector<std::pair<int, bool>>{{int(kProjectId), true}}));
    EXPECT_EQ(harness.finishedWith, std::vector<bool>{true});
    EXPECT_EQ(reply->requester()->params().m_configVersion, 3);
}

TEST_F(ReplyLocalData, GetDataGivesOnlyTheModulesEffectiveNow)
{
    const QSharedPointer<KPallexData> group = reply->getData(10);
    ASSERT_TRUE(group);
    EXPECT_TRUE(group->isGroup());
    EXPECT_TRUE(group->findById(101));
    EXPECT_FALSE(group->findById(102));
    // 111 sits in subgroup 11, so the lookup has to descend below the group's own modules.
    EXPECT_TRUE(group->findById(111));
    EXPECT_FALSE(reply->getData(999));
}

TEST_F(ReplyLocalData, GetDataExByWeightTakesTheFirstModuleOfTheGroup)
{
    const QSharedPointer<KPallexDataEx> first = reply->getDataExByWeight(10);
    ASSERT_TRUE(first);
    // The subgroup comes first and is passed over; the expired module is not in the group as
    // getData gives it.
    EXPECT_EQ(first->data()->id(), 101);
    EXPECT_FALSE(reply->getDataExByWeight(999));

    const QSharedPointer<KPallexDataEx> ex = reply->getDataEx(10);
    ASSERT_TRUE(ex);
    // Unlike the getter by weight, this one wraps the group itself, with the expired module left
    // out as well.
    EXPECT_EQ(ex->data()->id(), 10);
    EXPECT_FALSE(ex->data()->findById(102));
}

TEST_F(ReplyLocalData, AMissingTranslationGivesTheDefaultText)
{
    EXPECT_EQ(reply->getTranslation(QStringLiteral("missing"), QStringLiteral("fallback")),
              QStringLiteral("fallback"));
    EXPECT_TRUE(reply->getTranslations(QStringLiteral("missing")).isEmpty());
}

} // namespace

TEST(ReplyLocalDataPerformance, TheFirstLocalLoadIsBracketedByItsMarkerWhileTheToolRecords)
{
    const QString perfLog = kpallex::test::root() + QStringLiteral("/perf.log");
    ReplyHarness harness({QStringLiteral("files/perf=") + perfLog});
    ASSERT_TRUE(writeCurrentData(3, kJson, storedDocument()));
    std::unique_ptr<KPallexReply> reply = harness.makeReply();
    // Recording covers start() alone, and it is switched off before the assertions: one that fails
    // leaves the test at once and would leave the process-wide flag on for later tests.
    PerfProxy::g_perfToolEnabled = true;
    reply->start();
    PerfProxy::g_perfToolEnabled = false;

    QFile file(perfLog);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList marks;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // Keeps the third and fourth tab-separated fields, the begin or end word and the marker's
        // name. The empty piece after the last newline has a single field and is dropped.
        if (fields.size() == 4)
            marks << QString::fromUtf8(fields.at(2) + ' ' + fields.at(3));
    }
    // The first mark opens the load and the last closes it: everything else runs inside.
    ASSERT_FALSE(marks.isEmpty());
    EXPECT_EQ(marks.first(), QStringLiteral("begin KPallexReply::read"));
    EXPECT_EQ(marks.count(QStringLiteral("begin KPallexReply::read")), 1);
    EXPECT_EQ(marks.count(QStringLiteral("end KPallexReply::read")), 1);
}

TEST(ReplyLocalDataSizeCheck, ANewFileOverTheLimitDoesNotKeepTheCurrentDataFromLoading)
{
    ReplyHarness harness;
    ASSERT_TRUE(writeCurrentData(3, kJson, storedDocument()));
    // A header whose payload claims more than the 20 MiB limit, as a damaged new file may.
    KPallexPublicData store(KPallexUtils::dataDir(), static_cast<int>(kProjectId));
    // Written by hand at the path where the store looks for its new file, since the usual helper
    // would produce a well-formed one.
    QFile newFile(store.newFilePath(DataFileKind::Config));
    ASSERT_TRUE(newFile.open(QIODevice::WriteOnly));
    QByteArray header(32, '\0');
    qToLittleEndian<quint32>(2, header.data());
    qToLittleEndian<qint64>(4, header.data() + 8);
    // 20 MiB is 20 * 1024 * 1024 = 20971520 bytes, so this claims exactly one byte too many. No
    // payload follows; the claimed size alone has to be enough for the file to be passed over.
    qToLittleEndian<quint32>(20971521, header.data() + 24);
    newFile.write(header);
    // Closing flushes the buffered header to disk before the reply reads the file.
    newFile.close();

    auto reply = harness.makeReply();
    reply->start();
    EXPECT_EQ(harness.finishedWith, std::vector<bool>{true});
    EXPECT_TRUE(reply->getData(101));
    // The version comes from the current file, not from the 4 in the oversized one's header.
    EXPECT_EQ(reply->publicData()->newDataVersion(), 3);
}

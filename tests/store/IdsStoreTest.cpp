/*
 * Tests the store that keeps module id lists on disk, in one INI file per project with one group
 * per set of filters, named by the MD5 of the filters. setIdsData() writes a group, and
 * readIdsDataForFilters() returns a status and leaves what it found in the store object for ids(),
 * filters(), version() and deadline(). The later tests cover groups written by another process and
 * the clean-up of old groups, oversized files and leftovers, including behaviour when a lock or
 * semaphore holder is alive or killed.
 */
#include "HelperProcess.h"
#include "ManualClock.h"
#include "StoreHost.h"
#include "StoreTestData.h"
#include "foundation/KPallexUtils.h"
#include "store/KPallexModuleIdListData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using storetest::kProject;

namespace {

constexpr qint64 kNow = 1'700'000'000;
// In seconds, counted from the moment of writing: a group written at kNow has the deadline kNow +
// 100.
constexpr qint64 kLifetime = 100;

using Ids = QList<qulonglong>;

const QVariantMap kFilters{{"cid", "c1"}, {"lang", "en_US"}, {"version", "12.1"}};

class IdsStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useOwnOfficeHome();
        // Starts each test without an ids file, so groups written by an earlier test cannot be
        // found.
        QDir(dataDir()).removeRecursively();
        m_owned = std::make_unique<KPallexModuleIdListData>(dataDir(), kProject);
    }

    QString dataDir() const { return KPallexUtils::dataDir(); }
    QString idsPath() const { return dataDir() + KPallexUtils::idsFileName().arg(kProject); }
    // Lists the group names by reading the INI file directly, independent of the store's own
    // look-up.
    QStringList groups() const { return QSettings(idsPath(), QSettings::IniFormat).childGroups(); }

    bool write(KPallexModuleIdListData &store, const QVariantMap &filters, const Ids &ids,
               qint64 version, KPallexError *error = nullptr)
    {
        return store.setIdsData(filters, ids, version, kLifetime, error);
    }

    ManualClock m_clock{kNow};
    // Made once the office home is set: the store takes its folder when it is built.
    std::unique_ptr<KPallexModuleIdListData> m_owned;
    KPallexModuleIdListData &store() { return *m_owned; }
};

} // namespace

TEST_F(IdsStore, ReadStatusFollowsVersionIdsAndLifetime)
{
    struct Case
    {
        const char *what;
        std::function<void(KPallexModuleIdListData &)> setup;
        qint64 readVersion;
        qint64 secondsLater;
        IdsReadStatus status;
        Ids ids;
    };
    const auto written = [&](const Ids &ids) {
        // Captures ids by value, because the returned function runs later, in the loop, when the
        // argument of written() is gone.
        return [this, ids](KPallexModuleIdListData &store) { write(store, kFilters, ids, 5); };
    };
    const Case cases[] = {
        {"no group", [](KPallexModuleIdListData &) {}, 5, 0, IdsReadStatus::NotFound, {}},
        {"fresh group", written({1, 2, 3}), 5, 0, IdsReadStatus::Valid, {1, 2, 3}},
        {"at the deadline", written({1, 2, 3}), 5, kLifetime, IdsReadStatus::Valid, {1, 2, 3}},
        {"a second after", written({1, 2, 3}), 5, kLifetime + 1, IdsReadStatus::Expired, {1, 2, 3}},
        {"other version", written({1, 2, 3}), 6, 0, IdsReadStatus::VersionMismatch, {1, 2, 3}},
        {"other version, expired too",
         written({1, 2, 3}),
         6,
         kLifetime + 1,
         IdsReadStatus::VersionMismatch,
         {1, 2, 3}},
        {"empty answer", written({}), 5, 0, IdsReadStatus::Valid, {}},
        {"empty answer, expired", written({}), 5, kLifetime + 1, IdsReadStatus::Expired, {}},
        {"group without ids",
         [this](KPallexModuleIdListData &) {
             // Writes version and deadline but no ids entry, which the store's own write does not
             // produce. It must read as Empty, unlike a stored empty list, which is a Valid
             // answer.
             QSettings ini(idsPath(), QSettings::IniFormat);
             ini.setValue(KPallexUtils::filtersMd5(kFilters) + "/version", 5);
             ini.setValue(KPallexUtils::filtersMd5(kFilters) + "/deadline",
                          QDateTime::fromSecsSinceEpoch(kNow + kLifetime));
         },
         5,
         0,
         IdsReadStatus::Empty,
         {}},
    };
    for (const Case &c : cases) {
        QFile::remove(idsPath());
        // The previous case may have moved the clock, and the deadline is worked out during setup,
        // so the reset has to come first.
        m_clock.set(kNow);
        {
            KPallexModuleIdListData writer(dataDir(), kProject);
            c.setup(writer);
        }
        // A new object does the reading, so the ids can only come from what the writer stored, not
        // from the writer's own state.
        KPallexModuleIdListData store(dataDir(), kProject);
        // What an earlier read left behind must not survive a read that finds a group.
        write(store, {{"other", "set"}}, {77, 78}, 1);
        // Moves on only after writing. With a lifetime of 100, a read at +100 is still Valid and
        // one at +101 is Expired.
        m_clock.advance(c.secondsLater);
        // The version is judged before the deadline: a group that is both outdated and expired
        // reports VersionMismatch.
        EXPECT_EQ(store.readIdsDataForFilters(c.readVersion, kFilters), c.status) << c.what;
        if (c.status == IdsReadStatus::NotFound) {
            EXPECT_EQ(store.ids(), (Ids{77, 78})) << c.what << ": the store is unchanged";
            EXPECT_EQ(store.version(), 1) << c.what;
            continue;
        }
        // Expired and mismatched groups are loaded as well, so a caller must go by the status, not
        // by whether ids are there.
        EXPECT_EQ(store.ids(), c.ids) << c.what;
        // An Empty group clears the filters, although its version and deadline are still taken
        // over.
        EXPECT_EQ(store.filters(), c.status == IdsReadStatus::Empty ? QVariantMap() : kFilters)
            << c.what;
        EXPECT_EQ(store.version(), 5) << c.what;
        EXPECT_EQ(store.deadline(), QDateTime::fromSecsSinceEpoch(kNow + kLifetime)) << c.what;
    }
}

TEST_F(IdsStore, EachFilterSetHasOneGroupOverwrittenInPlace)
{
    QVariantMap reordered;
    reordered.insert("version", "12.1");
    reordered.insert("lang", "en_US");
    reordered.insert("cid", "c1");
    ASSERT_TRUE(write(store(), kFilters, {1}, 5));
    // Equal filters lead to the same group whatever order they were inserted in, so this write
    // replaces ids 1 with 2 and version 5 with 6.
    ASSERT_TRUE(write(store(), reordered, {2}, 6));
    EXPECT_EQ(groups(), QStringList{KPallexUtils::filtersMd5(kFilters)});

    QVariantMap changed = kFilters;
    // One changed value is enough for a group of its own, and the first group stays.
    changed.insert("lang", "de_DE");
    ASSERT_TRUE(write(store(), changed, {3}, 6));
    EXPECT_EQ(groups().size(), 2);

    KPallexModuleIdListData reader(dataDir(), kProject);
    EXPECT_EQ(reader.readIdsDataForFilters(6, kFilters), IdsReadStatus::Valid);
    EXPECT_EQ(reader.ids(), Ids{2});
    EXPECT_EQ(reader.readIdsDataForFilters(6, changed), IdsReadStatus::Valid);
    EXPECT_EQ(reader.ids(), Ids{3});
}

TEST_F(IdsStore, RefusesToStoreWithoutFilters)
{
    KPallexError error;
    // Only the missing filters matter here: an empty id list with filters is stored, as the "empty
    // answer" case shows.
    EXPECT_FALSE(write(store(), {}, {1, 2}, 5, &error));
    EXPECT_EQ(error.code(), KPallexError::IdsDataError);
    EXPECT_EQ(error.text(), QStringLiteral("ids or filters is empty"));
    EXPECT_FALSE(QFileInfo::exists(idsPath()));
}

TEST_F(IdsStore, FindsTheGroupAnotherProcessWroteForEqualFilters)
{
    // The reader opened the file before the other process wrote its group.
    EXPECT_EQ(store().readIdsDataForFilters(5, kFilters), IdsReadStatus::NotFound);
    // The last id is the largest unsigned 64-bit number, so a conversion through a signed or
    // smaller type would show.
    ASSERT_EQ(runHelper({QStringLiteral("write-ids"), dataDir(), QStringLiteral("5"),
                         QStringLiteral(R"({"cid":"c1","lang":"en_US","version":"12.1"})"),
                         QStringLiteral("11,12,18446744073709551615")}),
              0);

    QVariantMap other = kFilters;
    other.insert("cid", "c2");
    store().findIdsGroupByFilters(5, other);
    EXPECT_TRUE(store().ids().isEmpty()) << "no group of equal filters: nothing is read";

    // What a look-up would load is told without loading it.
    EXPECT_EQ(store().idsMatching(kFilters), (Ids{11, 12, Q_UINT64_C(18446744073709551615)}));
    // Without a matching group, idsMatching() answers with the ids the store currently holds, here
    // none.
    EXPECT_EQ(store().idsMatching(other), store().ids());
    EXPECT_TRUE(store().ids().isEmpty());
    EXPECT_NE(store().version(), 5);

    store().findIdsGroupByFilters(5, kFilters);
    EXPECT_EQ(store().ids(), (Ids{11, 12, Q_UINT64_C(18446744073709551615)}));
    EXPECT_EQ(store().filters(), kFilters);
    EXPECT_EQ(store().version(), 5);
}

TEST_F(IdsStore, DropsGroupsOfOlderVersions)
{
    const QVariantMap a{{"cid", "a"}}, b{{"cid", "b"}}, c{{"cid", "c"}};
    ASSERT_TRUE(write(store(), a, {1}, 3));
    ASSERT_TRUE(write(store(), b, {2}, 5));
    ASSERT_TRUE(write(store(), c, {3}, 7));
    // The limit itself is kept: version 3 goes, while 5 and 7 stay.
    store().removeOlderIdsGroups(5);

    QStringList expected{KPallexUtils::filtersMd5(b), KPallexUtils::filtersMd5(c)};
    QStringList actual = groups();
    // Group names are hashes, so their order in the file has nothing to do with a, b, c. Both
    // lists are sorted before comparing.
    expected.sort();
    actual.sort();
    EXPECT_EQ(actual, expected);
}

TEST_F(IdsStore, CleanUpDeletesAnOversizedFileAndLeftoversOnly)
{
    const QString name = KPallexUtils::idsFileName().arg(kProject);
    // A file of exactly the size limit stays, and one byte more deletes it. Files whose names
    // continue after this project's ids file name go at any size, even empty, while those of
    // project 61 or with another name stay even when oversized.
    struct Case
    {
        const char *file;
        qint64 size;
        bool kept;
    } const cases[] = {
        {"ids_v3_60.ini", KPallexModuleIdListData::kMaxIdsFileSize, true},
        {"ids_v3_60.ini", KPallexModuleIdListData::kMaxIdsFileSize + 1, false},
        {"ids_v3_60.ini.aB3dEf", 10, false},
        {"ids_v3_60.inix", 0, false},
        {"ids_v3_61.ini", KPallexModuleIdListData::kMaxIdsFileSize + 1, true},
        {"old_v3_60", KPallexModuleIdListData::kMaxIdsFileSize + 1, true},
    };
    ASSERT_EQ(name, QStringLiteral("ids_v3_60.ini"));
    for (const Case &c : cases) {
        QDir(dataDir()).removeRecursively();
        QDir().mkpath(dataDir());
        QFile file(dataDir() + c.file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Sets the size without writing real content, since the clean-up is to decide by name and
        // size.
        ASSERT_TRUE(file.resize(c.size));
        file.close();

        store().removeInvalidIdsFile();
        EXPECT_EQ(QFileInfo::exists(dataDir() + c.file), c.kept) << c.file << " " << c.size;
        // The clean-up must not leave a lock file of its own behind.
        EXPECT_FALSE(QFileInfo::exists(idsPath() + QStringLiteral(".lock")));
    }
}

TEST_F(IdsStore, CleanUpLeavesALiveWriterAlone)
{
    QDir().mkpath(dataDir());
    const QString leftover = idsPath() + QStringLiteral(".Xy12Zw");
    // The unnamed QFile closes at the end of the statement, leaving an empty file on disk.
    QFile(leftover).open(QIODevice::WriteOnly);
    HelperProcess writer({QStringLiteral("hold-settings-lock"), idsPath() + QStringLiteral(".lock"),
                          QStringLiteral("60000")});
    // Without this wait the clean-up could run before the helper holds the lock.
    ASSERT_TRUE(writer.waitReady());

    store().removeInvalidIdsFile();
    EXPECT_TRUE(QFileInfo::exists(idsPath() + QStringLiteral(".lock")));
    EXPECT_TRUE(QFileInfo::exists(leftover)) << "it may be the live writer's temporary file";

    // The killed helper cannot remove its lock file, so the next clean-up has to notice that the
    // owner is dead.
    writer.kill();
    store().removeInvalidIdsFile();
    EXPECT_FALSE(QFileInfo::exists(leftover)) << "the writer is gone, so the file is a leftover";
}

TEST_F(IdsStore, CleanUpGoesOnWhenTheSemaphoreHolderDied)
{
    QDir().mkpath(dataDir());
    const QString leftover = idsPath() + QStringLiteral(".Xy12Zw");
    QFile(leftover).open(QIODevice::WriteOnly);
    HelperProcess holder({QStringLiteral("hold-semaphore"), KPallexUtils::idsSemaphoreName(),
                          QStringLiteral("60000")});
    ASSERT_TRUE(holder.waitReady());
    // The semaphore is never released by its holder, so the clean-up must neither wait for it
    // without end nor give up its work.
    holder.kill();

    store().removeInvalidIdsFile();
    EXPECT_FALSE(QFileInfo::exists(leftover));
}

TEST_F(IdsStore, AGroupStaysReadableAfterTheCleanUpDeletedTheFile)
{
    ASSERT_TRUE(write(store(), kFilters, {1}, 5));
    QFile file(idsPath());
    ASSERT_TRUE(file.open(QIODevice::Append));
    // The newlines alone reach the limit, and the group already in the file pushes it over. They
    // are only blank lines to an INI reader, so it is the size that gets the file deleted.
    ASSERT_TRUE(file.write(QByteArray(KPallexModuleIdListData::kMaxIdsFileSize, '\n')) > 0);
    file.close();
    store().removeInvalidIdsFile();
    ASSERT_FALSE(QFileInfo::exists(idsPath()));

    // This same object wrote the group earlier, so it must notice that the file is gone and not
    // answer from memory.
    EXPECT_EQ(store().readIdsDataForFilters(5, kFilters), IdsReadStatus::NotFound);
    // Writing afterwards has to create the file again, with just this one group.
    ASSERT_TRUE(write(store(), kFilters, {2}, 5));
    EXPECT_EQ(groups(), QStringList{KPallexUtils::filtersMd5(kFilters)});
}

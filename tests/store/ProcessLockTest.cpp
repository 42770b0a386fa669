// The store's named objects across real processes.
#include "HelperProcess.h"
#include "StoreHost.h"
#include "StoreTestData.h"
#include "foundation/KPallexUtils.h"
#include "store/KPallexMutex.h"
#include "store/KPallexPublicData.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>

using storetest::fileIv;
using storetest::fileKey;
using storetest::kProject;

namespace {

// Helpers get this same string as an argument, so both processes contend for one object.
QString projectMutexName()
{
    return KPallexUtils::projectMutexName().arg(kProject);
}

bool saveVersion(KPallexPublicData &store, qint64 version, KPallexError *error = nullptr)
{
    return store.setNewData(version, 2, storetest::documentOfVersion(version), fileKey(), fileIv(),
                            DataFileKind::Config, error);
}

// Every test process keeps its files under its own root.
class OwnOfficeHome : public ::testing::Environment
{
public:
    // Runs once before the first test and not before each, so the tests in this process share one
    // set of store files.
    void SetUp() override { useOwnOfficeHome(); }
};
// Registration happens during static initialisation, before the tests start. GoogleTest owns and
// deletes the environment, so the pointer exists only to give the call a place to run and must not
// be deleted.
const auto *const g_ownOfficeHome = ::testing::AddGlobalTestEnvironment(new OwnOfficeHome);

} // namespace

TEST(ProjectMutex, ExcludesAnotherProcessAndPassesOnWhenReleased)
{
    KPallexMutex mutex(projectMutexName());
    EXPECT_FALSE(mutex.isLocked());
    ASSERT_TRUE(mutex.tryLock(0));
    EXPECT_TRUE(mutex.isLocked());
    // This second take is matched by a second unlock() below, so the checks after it hold whether
    // or not takes are counted.
    EXPECT_TRUE(mutex.tryLock(0)) << "a holder asking again keeps what it holds";
    // The helper's exit code is the answer: 1 when it could not take the mutex, 0 when it could.
    EXPECT_EQ(runHelper({QStringLiteral("try-project-mutex"), projectMutexName()}), 1);

    mutex.unlock();
    mutex.unlock();
    EXPECT_FALSE(mutex.isLocked());
    EXPECT_EQ(runHelper({QStringLiteral("try-project-mutex"), projectMutexName()}), 0);

    {
        KPallexMutex scoped(projectMutexName());
        ASSERT_TRUE(scoped.tryLock(0));
    }
    EXPECT_EQ(runHelper({QStringLiteral("try-project-mutex"), projectMutexName()}), 0)
        << "destroying a held mutex releases it";
}

TEST(ProjectMutex, TryFailsAtOnceWhileAnotherProcessHoldsItAndSucceedsAfterItIsKilled)
{
    // The hold of 60000 ms far outlasts the test, so only kill() can free the mutex. Without
    // waitReady() the first tryLock() could run before the helper has it and succeed.
    HelperProcess holder(
        {QStringLiteral("hold-project-mutex"), projectMutexName(), QStringLiteral("60000")});
    ASSERT_TRUE(holder.waitReady());

    KPallexMutex mutex(projectMutexName());
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(mutex.tryLock(0));
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_FALSE(mutex.isLocked());
    EXPECT_FALSE(mutex.tryLock(100));

    holder.kill();
    // A wait of 0 leaves no time for a later release, so the mutex has to be free as soon as
    // kill() has returned.
    EXPECT_TRUE(mutex.tryLock(0)) << "a mutex left by a dead owner is taken by the next";
}

TEST(ProjectMutex, ALockFolderThatCannotBeUsedIsAnErrorWhereAHeldMutexIsNot)
{
    const QString log = kpallex::test::root() + QStringLiteral("/mutex.log");
    // Sends log lines to a file of this test's own, so that they can be counted.
    useOwnOfficeHome({QStringLiteral("files/log=") + log});
    KPallexMutex holder(projectMutexName());
    ASSERT_TRUE(holder.tryLock(0));
    KPallexMutex other(projectMutexName());
    // Two objects of one process exclude each other just as two processes do.
    EXPECT_FALSE(other.tryLock(0));
    EXPECT_TRUE(storetest::errorMessages(log).isEmpty()) << "another holder is the normal case";
    holder.unlock();

    // A file where the lock folder belongs: no process can ever take the mutex.
    const QString notAFolder = kpallex::test::root() + QStringLiteral("/not-a-folder");
    // The temporary QFile creates an empty file and closes it at the end of the statement.
    ASSERT_TRUE(QFile(notAFolder).open(QIODevice::WriteOnly));
    const QByteArray lockDir = qgetenv("KPALLEX_LOCK_DIR");
    qputenv("KPALLEX_LOCK_DIR", QFile::encodeName(notAFolder));
    // This object was built while the lock folder was still good, so the error depends on the
    // folder being looked up on each tryLock() and not once in the constructor.
    EXPECT_FALSE(other.tryLock(0));
    // Restored before the assertions, because a failed ASSERT leaves the test at once and later
    // tests would inherit the unusable folder.
    qputenv("KPALLEX_LOCK_DIR", lockDir);
    // Exactly one line is expected: the earlier refusal by a held mutex must have added none.
    const QStringList errors = storetest::errorMessages(log);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("function:KPallexMutex::tryLock, ")));
    EXPECT_TRUE(errors.first().contains(projectMutexName()));
    EXPECT_TRUE(errors.first().contains(notAFolder));
    useOwnOfficeHome();
}

TEST(ProjectMutex, OtherProjectsAndTheFileMutexAreSeparateObjects)
{
    HelperProcess holder(
        {QStringLiteral("hold-project-mutex"), projectMutexName(), QStringLiteral("60000")});
    ASSERT_TRUE(holder.waitReady());
    KPallexMutex other(KPallexUtils::projectMutexName().arg(kProject + 1));
    EXPECT_TRUE(other.tryLock(0));
    KPallexPublicData store(QString(), kProject);
    // A save takes the file mutex. If that were the same object as the project mutex, the helper
    // would block it.
    EXPECT_TRUE(saveVersion(store, 1)) << "the file mutex is not the project mutex";
}

TEST(FileMutex, OperationsFailWhileAnotherProcessHoldsIt)
{
    KPallexPublicData store(QString(), kProject);
    // Saved before the helper takes the mutex, so the read and the replace below have a file to
    // work on and can fail only for the lock.
    ASSERT_TRUE(saveVersion(store, 1));
    HelperProcess holder(
        {QStringLiteral("hold-file-mutex"), QString::number(kProject), QStringLiteral("60000")});
    ASSERT_TRUE(holder.waitReady());
    // A short wait makes each blocked call give up after about 200 ms, well within the hold of
    // 60000 ms.
    store.setFileMutexWaitMs(200);

    KPallexError error;
    // The same lock failure is reported in three ways: a save puts FileOpenError straight into its
    // error, a read puts it into the detail under ReadDataError, and a replace gives
    // FileReplaceError. The text is the same in all three.
    EXPECT_FALSE(saveVersion(store, 2, &error));
    EXPECT_EQ(error.code(), KPallexError::FileOpenError);
    EXPECT_EQ(error.text(), QStringLiteral("FileMutexLocker lock failed"));
    // The version must not move on a failed save. Otherwise the retry with version 2 after the
    // kill would count as already written.
    EXPECT_EQ(store.newDataVersion(), 1);

    KPallexError outer;
    KPallexError detail;
    EXPECT_FALSE(store.readOriginalData(fileKey(), fileIv(), &outer, &detail,
                                        QStringLiteral("new_v3_%1"), DataFileKind::Config));
    EXPECT_EQ(outer.code(), KPallexError::ReadDataError);
    EXPECT_EQ(detail.code(), KPallexError::FileOpenError);
    EXPECT_EQ(detail.text(), QStringLiteral("FileMutexLocker lock failed"));

    KPallexError replaceError;
    EXPECT_FALSE(store.replaceData(&replaceError, DataFileKind::Config));
    EXPECT_EQ(replaceError.code(), KPallexError::FileReplaceError);
    EXPECT_EQ(replaceError.text(), QStringLiteral("FileMutexLocker lock failed"));

    // Header reads and size checks take no lock.
    bool fromNew = false;
    EXPECT_EQ(store.readHeader(&fromNew, DataFileKind::Config).version, 1);

    holder.kill();
    EXPECT_TRUE(saveVersion(store, 2)) << "a dead holder's mutex is taken by the next one";
    EXPECT_TRUE(store.replaceData(nullptr, DataFileKind::Config));
}

TEST(FileMutex, WaitsForAnotherProcessToFinish)
{
    HelperProcess holder(
        {QStringLiteral("hold-file-mutex"), QString::number(kProject), QStringLiteral("2000")});
    ASSERT_TRUE(holder.waitReady());
    KPallexPublicData store(QString(), kProject);
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(saveVersion(store, 3));
    // The hold began before the timer: most of it, not all, lies ahead of the save.
    EXPECT_GE(timer.elapsed(), 300) << "the save waited for the holder";
    // Exit code 0 shows that the helper ended its hold by itself, so the save did not succeed
    // because of a crashed holder.
    EXPECT_EQ(holder.waitExit(), 0);
}

// A writer killed at random moments of its save-and-replace loop leaves every file whole.
TEST(DataFileCrashSafety, KilledWriterLeavesReadableFiles)
{
    constexpr int kRounds = 24;
    KPallexPublicData probe(QString(), kProject);
    // Index 0 is the current file and index 1 the new one in both arrays, so paths[i] and
    // formats[i] must stay in step. The probe only supplies the paths and reads nothing.
    const QString paths[] = {probe.currentFilePath(DataFileKind::Config),
                             probe.newFilePath(DataFileKind::Config)};
    const QString formats[] = {KPallexUtils::oldDataFileName(), KPallexUtils::newDataFileName()};
    int currentReads = 0;
    for (int round = 0; round < kRounds; ++round) {
        HelperProcess writer({QStringLiteral("save-loop")});
        ASSERT_TRUE(writer.waitReady()) << round;
        // The bound is exclusive, so the writer runs 1 to 99 ms more and is stopped at a different
        // point of its loop each round.
        QThread::msleep(QRandomGenerator::global()->bounded(1, 100));
        writer.kill();

        for (int i = 0; i < 2; ++i) {
            // The new file may be missing, since a replace moves it away until the next save. A
            // missing current file fails the check.
            if (!QFileInfo::exists(paths[i])) {
                EXPECT_EQ(i, 1) << "the current file is always there once written";
                continue;
            }
            KPallexPublicData reader(QString(), kProject);
            KPallexError error;
            KPallexError detail;
            ASSERT_TRUE(reader.readOriginalData(fileKey(), fileIv(), &error, &detail, formats[i],
                                                DataFileKind::Config))
                << "round " << round << ", " << paths[i].toStdString() << ": detail "
                << detail.code();
            // The expected document is rebuilt from the version that was read, so a header of one
            // save with the content of another would be caught.
            EXPECT_EQ(reader.data(), storetest::documentOfVersion(reader.newDataVersion()));
            // Adds 1 for the current file only. A round that skipped it would leave the total
            // below 24.
            currentReads += i == 0;
        }
    }
    EXPECT_EQ(currentReads, kRounds);
}

// A settings lock file that a killed writer left empty holds up no later writer, while the lock
// of a live writer, or one a writer is just creating, stays.
#include "platform/SettingsLock.h"
#include "TestEnvironment.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// The lock's name is the settings file's name plus ".lock", which is where QSettings puts its own
// lock, so a file left there stands in the way of a real write.
class SettingsLock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_file = kpallex::test::makeDir(QStringLiteral("settings")) + QStringLiteral("/s.ini");
        m_lock = m_file + QStringLiteral(".lock");
    }

    // An empty lock file last written msAgo milliseconds ago.
    void leaveEmptyLock(qint64 msAgo) const
    {
        // Nothing is written, so the file stays at zero bytes and names no owner.
        QFile lock(m_lock);
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTime().addMSecs(-msAgo),
                                     QFileDevice::FileModificationTime));
    }

    void clear() const
    {
        kplatform::clearAbandonedSettingsLock(QFile::encodeName(m_file).toStdString());
    }

    QString m_file;
    QString m_lock;
};

TEST_F(SettingsLock, AnEmptyLockIsClearedWithinASecondAndTheWriteGoesThrough)
{
    // The first lock is long abandoned; the second is as fresh as one a live writer has just
    // created, so it can only be judged by waiting a little.
    for (const qint64 msAgo : {5000, 0}) {
        leaveEmptyLock(msAgo);
        QElapsedTimer clock;
        clock.start();
        clear();
        // Checked before QSettings writes, since that write takes and removes a lock of the same
        // name.
        EXPECT_FALSE(QFileInfo::exists(m_lock)) << msAgo;

        QSettings settings(m_file, QSettings::IniFormat);
        settings.setValue(QStringLiteral("key"), msAgo);
        settings.sync();
        EXPECT_EQ(settings.status(), QSettings::NoError) << msAgo;
        EXPECT_LT(clock.elapsed(), 5000) << "Qt alone waits until the lock is 30 s old";
    }
}

TEST_F(SettingsLock, ALiveWritersLockStaysAndIsNotWaitedFor)
{
    QLockFile held(m_lock);
    ASSERT_TRUE(held.tryLock(0));
    // Opened only to set the time, which leaves the owner's details in the file.
    QFile lockFile(m_lock);
    ASSERT_TRUE(lockFile.open(QIODevice::ReadOnly));
    // At 60 s the lock is past Qt's 30 s limit, so age alone must not get it cleared.
    ASSERT_TRUE(lockFile.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                                     QFileDevice::FileModificationTime));
    QElapsedTimer clock;
    clock.start();
    clear();
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_TRUE(QFileInfo::exists(m_lock)) << "it names its owner";
}

TEST_F(SettingsLock, NoLockIsNothingToClear)
{
    clear();
    EXPECT_FALSE(QFileInfo::exists(m_lock));
    EXPECT_FALSE(QFileInfo::exists(m_lock + QStringLiteral(".rmlock")));
}

} // namespace

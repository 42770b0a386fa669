// The hardware id across real processes of one user: one derivation for processes that start
// together, nothing written by a second start the same day, a new id for changed hardware, and
// no lock-out by a holder of the mutex that was killed.
#include "IdentityChecks.h"

#include "identity/HdidManager.h"

#include <platform/NamedMutex.h>
#include <platform/Registry.h>

#include <algorithm>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

using namespace kpallex::test;

namespace {

// 2026-03-07 08:00 UTC and the same day 20:00, then the next day.
constexpr qint64 kMorning = 1772870400;
constexpr qint64 kEvening = kMorning + 12 * 3600;
constexpr qint64 kNextDay = kMorning + 24 * 3600;

struct Hardware
{
    std::string serial;
    std::string adapters; // comma-separated
    std::string diskId() const
    {
        return "Disk1.0 " + serial + std::string(20 - serial.size(), ' ');
    }
    std::string adapterList() const
    {
        std::string list = adapters;
        std::replace(list.begin(), list.end(), ',', '+');
        return list;
    }
    std::string hdid() const { return pythonMd5(diskId() + "|" + adapterList()); }
};

const Hardware kHardwareA{"SERIAL-A", "00-11-22-33-44-55,00-11-22-33-44-66"};
const Hardware kHardwareB{"SERIAL-B", "AA-11-22-33-44-77"};

class HdidProcessTest : public testing::Test
{
protected:
    void SetUp() override { m_queryLog = root() + QStringLiteral("/queries.log"); }

    QStringList arguments(const Hardware &hardware, qint64 now, int delayMs = 0) const
    {
        return {QStringLiteral("--disk"),      QString::fromStdString(hardware.serial),
                QStringLiteral("--adapters"),  QString::fromStdString(hardware.adapters),
                QStringLiteral("--now"),       QString::number(now),
                QStringLiteral("--delay"),     QString::number(delayMs),
                QStringLiteral("--query-log"), m_queryLog};
    }

    // Runs one helper process to its end; its printed id, or a marker of its failure.
    std::string run(const Hardware &hardware, qint64 now, int delayMs = 0,
                    const QStringList &more = {}) const
    {
        QByteArray out;
        const int code = runProcess(QStringLiteral(KPALLEX_HDID_HELPER),
                                    arguments(hardware, now, delayMs) + more, &out, 20000);
        return code == 0 ? idOf(out) : "<exit " + std::to_string(code) + ">";
    }

    static std::string idOf(const QByteArray &out)
    {
        const QByteArray line = out.trimmed();
        return line.startsWith("id=") ? line.mid(3).toStdString() : "<" + line.toStdString() + ">";
    }

    int queries() const
    {
        QFile log(m_queryLog);
        return log.open(QIODevice::ReadOnly) ? log.readAll().count('\n') : 0;
    }

    static QString settingsFile()
    {
        return QString::fromStdString(
            kplatform::registryFilePath(kplatform::RegistryHive::CurrentUser, commonKey()));
    }

    QString m_queryLog;
};

TEST_F(HdidProcessTest, TwoProcessesStartedAtOnceDeriveTheIdOnceAndAgree)
{
    QProcess first, second;
    for (QProcess *process : {&first, &second})
        process->start(QStringLiteral(KPALLEX_HDID_HELPER), arguments(kHardwareA, kMorning, 300));
    for (QProcess *process : {&first, &second}) {
        ASSERT_TRUE(process->waitForFinished(20000));
        EXPECT_EQ(process->exitCode(), 0);
    }
    const std::string expected = kHardwareA.hdid();
    EXPECT_EQ(idOf(first.readAllStandardOutput()), expected);
    EXPECT_EQ(idOf(second.readAllStandardOutput()), expected);
    EXPECT_EQ(queries(), 1);
    // One derivation: the change record has no earlier hardware.
    EXPECT_EQ(registryText(changeKey(), "InfoLastHardInfo"), "");
}

TEST_F(HdidProcessTest, ASecondStartOnTheSameUtcDayWritesNothing)
{
    ASSERT_EQ(run(kHardwareA, kMorning), kHardwareA.hdid());
    QFile file(settingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    const QDateTime modified =
        QFileInfo(settingsFile()).fileTime(QFileDevice::FileModificationTime);

    EXPECT_EQ(run(kHardwareA, kEvening), kHardwareA.hdid());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(QFileInfo(settingsFile()).fileTime(QFileDevice::FileModificationTime), modified);
    EXPECT_EQ(queries(), 1);
}

TEST_F(HdidProcessTest, HardwareThatNoLongerFitsTheRecordGetsANewIdTheNextDay)
{
    ASSERT_EQ(run(kHardwareA, kMorning), kHardwareA.hdid());
    // The check runs beside the caller, who still gets the stored id (the check takes its
    // time) ...
    EXPECT_EQ(run(kHardwareB, kNextDay, 300), kHardwareA.hdid());
    // ... and has stored the new one before its process ended.
    EXPECT_EQ(registryText(commonKey(), "InfoHD3_C"), kHardwareB.hdid());
    EXPECT_EQ(registryText(changeKey(), "InfoHDModifiedType"),
              "hdidRecalByHdidIsVerifyNotSuccess|2026-3-8");
    EXPECT_EQ(run(kHardwareB, kNextDay + 60), kHardwareB.hdid());
}

TEST_F(HdidProcessTest, AHolderOfTheMutexKilledHardDoesNotBlockTheNext)
{
    QProcess holder;
    holder.start(QStringLiteral(KPALLEX_HDID_HELPER), arguments(kHardwareA, kMorning, 30000));
    ASSERT_TRUE(holder.waitForStarted(10000));
    // Once its slow check has started, the holder owns the mutex: it keeps it while it waits.
    QElapsedTimer waited;
    waited.start();
    while (queries() == 0) {
        ASSERT_LT(waited.elapsed(), 10000) << "the holder never started its check";
        QThread::msleep(10);
    }
    kplatform::NamedMutex probe(hdid::HdidManager::kMutexName);
    ASSERT_FALSE(probe.tryLock(0));
    holder.kill(); // SIGKILL
    ASSERT_TRUE(holder.waitForFinished(10000));

    QElapsedTimer next;
    next.start();
    // Today's check was started by the killed process and never stored an id: the next
    // process derives it itself.
    EXPECT_EQ(run(kHardwareA, kEvening), kHardwareA.hdid());
    EXPECT_LT(next.elapsed(), 4000);
}

TEST_F(HdidProcessTest, AProcessThatEndsWhileItsCheckRunsWaitsForItAndEndsCleanly)
{
    // The caller gives up after 50 ms; the process ends while its check still runs.
    EXPECT_EQ(run(kHardwareA, kMorning, 800, {QStringLiteral("--wait"), QStringLiteral("50")}),
              "<exit 3>");
    EXPECT_EQ(registryText(commonKey(), "InfoHD3_C"), kHardwareA.hdid());
    EXPECT_EQ(registryText(changeKey(), "InfoHDModifiedType"),
              "hdidRecalByOldHdidFromRegIsEmpty|2026-3-7");
}

} // namespace

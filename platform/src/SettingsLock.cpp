#include "platform/SettingsLock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>

#include <cstdlib>

namespace kplatform {

namespace {

constexpr qint64 kAbandonedAfterMs = 1000;
constexpr unsigned long kLookAgainMs = 50;

enum class LockState
{
    Absent,
    Owned, // it names its writer
    Empty,
};

LockState stateOf(const QString &lockPath, qint64 *ageMs)
{
    const QFileInfo lock(lockPath); // a fresh look every time
    if (!lock.exists())
        return LockState::Absent;
    if (lock.size() != 0)
        return LockState::Owned;
    // A time ahead of now (a clock set back) counts as old, as Qt counts it.
    *ageMs = std::llabs(lock.lastModified().msecsTo(QDateTime::currentDateTime()));
    return LockState::Empty;
}

} // namespace

void clearAbandonedSettingsLock(const std::string &settingsFile)
{
    const QString lockPath = QFile::decodeName(settingsFile.c_str()) + QStringLiteral(".lock");
    // An empty lock is watched until it is old enough to have no owner; a live writer fills its
    // lock in at once, so every other case ends the wait at the next look.
    QElapsedTimer waited;
    waited.start();
    qint64 age = 0;
    for (;;) {
        if (stateOf(lockPath, &age) != LockState::Empty)
            return;
        if (age > kAbandonedAfterMs)
            break;
        if (waited.elapsed() > kAbandonedAfterMs * 2)
            return; // emptied and made again meanwhile: a writer at work, not a dead one
        QThread::msleep(kLookAgainMs);
    }
    QLockFile removal(lockPath + QStringLiteral(".rmlock"));
    if (removal.tryLock(0) && stateOf(lockPath, &age) == LockState::Empty &&
        age > kAbandonedAfterMs)
        QFile::remove(lockPath);
}

} // namespace kplatform

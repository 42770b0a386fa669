#include "store/KPallexMutex.h"

#include "foundation/KPallexLog.h"

KPallexMutex::KPallexMutex(const QString &name) : m_name(name), m_handle(name.toStdString()) {}

bool KPallexMutex::tryLock(int timeoutMs)
{
    const QString tag = QStringLiteral("KPallexMutex::tryLock");
    logInfo(tag, QStringLiteral("try to lock %1").arg(m_name));
    if (m_handle.tryLock(timeoutMs))
        return true;
    // Unlike a mutex another process holds, one that cannot be opened keeps every process from
    // running the project's cycle.
    if (m_handle.lastTryUnopened())
        logError(tag, QStringLiteral("%1 cannot be opened in the lock folder %2, which must be a "
                                     "folder of the user's own")
                          .arg(m_name, QString::fromStdString(kplatform::lockDirectory())));
    return false;
}

void KPallexMutex::unlock()
{
    m_handle.unlock();
}

bool KPallexMutex::isLocked() const
{
    return m_handle.isLocked();
}

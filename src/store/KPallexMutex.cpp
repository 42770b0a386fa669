#include "store/KPallexMutex.h"

#include "foundation/KPallexLog.h"

KPallexMutex::KPallexMutex(const QString &name) : m_name(name), m_handle(name.toStdString()) {}

bool KPallexMutex::tryLock(int timeoutMs)
{
    logInfo(QStringLiteral("KPallexMutex::tryLock"), QStringLiteral("try to lock %1").arg(m_name));
    return m_handle.tryLock(timeoutMs);
}

void KPallexMutex::unlock()
{
    m_handle.unlock();
}

bool KPallexMutex::isLocked() const
{
    return m_handle.isLocked();
}

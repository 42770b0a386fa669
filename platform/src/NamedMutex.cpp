#include "platform/NamedMutex.h"

#include "LockFile.h"

#include <unistd.h>

namespace kplatform {

NamedMutex::NamedMutex(std::string name) : m_name(std::move(name)) {}

NamedMutex::~NamedMutex()
{
    unlock();
}

bool NamedMutex::tryLock(int timeoutMs)
{
    // Locks do not nest: an object that holds the mutex already owns it.
    if (m_fd >= 0)
        return true;
    const int fd = detail::openLockFile(detail::lockFileName("mutex", m_name));
    m_unopened = fd < 0;
    if (m_unopened)
        return false;
    // Every object opens the file anew: flock excludes open file descriptions, so two objects
    // of one name in one process exclude each other as two processes do.
    if (!detail::retryUntil(timeoutMs, [fd] { return detail::tryExclusiveLock(fd); })) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void NamedMutex::unlock()
{
    if (m_fd < 0)
        return;
    detail::releaseLock(m_fd);
    m_fd = -1;
}

} // namespace kplatform

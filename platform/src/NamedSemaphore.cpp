/*
 * Builds a semaphore shared between processes out of one lock file per slot: holding the exclusive
 * lock on a file is holding that slot. acquire() opens the files of all slots, polls them until it
 * gets a lock and keeps that descriptor in m_fd; a negative m_fd means no slot is held. release(),
 * which the destructor also calls, gives the slot back.
 */
#include "platform/NamedMutex.h"

#include "LockFile.h"

#include <vector>

#include <unistd.h>

namespace kplatform {

NamedSemaphore::NamedSemaphore(std::string name, int count)
    : m_name(std::move(name)), m_count(count)
{
}

NamedSemaphore::~NamedSemaphore()
{
    release();
}

bool NamedSemaphore::acquire(int timeoutMs)
{
    // One object takes at most one slot.
    if (m_fd >= 0)
        return true;
    if (m_count <= 0)
        return false;
    std::vector<int> slots;
    slots.reserve(static_cast<size_t>(m_count));
    for (int slot = 0; slot < m_count; ++slot) {
        const int fd = detail::openLockFile(detail::lockFileName("semaphore", m_name) + '.' +
                                            std::to_string(slot));
        if (fd < 0)
            break;
        slots.push_back(fd);
    }
    int taken = -1;
    // If one slot file cannot be opened, no lock is tried and the call fails at once.
    if (static_cast<int>(slots.size()) == m_count) {
        detail::retryUntil(timeoutMs, [&slots, &taken] {
            for (const int fd : slots) {
                const detail::LockAttempt attempt = detail::tryExclusiveLock(fd);
                if (attempt == detail::LockAttempt::Acquired)
                    taken = fd;
                // A busy slot leads to the next one; success or an error ends the polling.
                if (attempt != detail::LockAttempt::Busy)
                    return attempt;
            }
            return detail::LockAttempt::Busy;
        });
    }
    for (const int fd : slots) {
        if (fd != taken)
            ::close(fd);
    }
    m_fd = taken;
    return taken >= 0;
}

void NamedSemaphore::release()
{
    if (m_fd < 0)
        return;
    detail::releaseLock(m_fd);
    m_fd = -1;
}

} // namespace kplatform

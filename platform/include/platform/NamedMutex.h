#pragma once
// Named kernel objects shared by every process of the user: an exclusive flock on a file named
// after the object in the lock folder. The kernel drops the lock of a process that died, so a
// mutex left by a dead owner is simply taken by the next one. Locks on one name do not nest.
#include <cstdint>
#include <string>

namespace kplatform {

constexpr int kWaitInfinite = -1;

// $KPALLEX_LOCK_DIR, else $XDG_RUNTIME_DIR/kpallex-locks, else /tmp/kpallex-locks-<uid>.
std::string lockDirectory();

class NamedMutex
{
public:
    explicit NamedMutex(std::string name);
    ~NamedMutex();
    NamedMutex(const NamedMutex &) = delete;
    NamedMutex &operator=(const NamedMutex &) = delete;

    // 0 tries once, kWaitInfinite waits for ever, anything else waits up to that many ms.
    bool tryLock(int timeoutMs);
    void unlock();
    // Whether this object holds the lock.
    bool isLocked() const { return m_fd >= 0; }
    const std::string &name() const { return m_name; }

private:
    std::string m_name;
    int m_fd = -1;
};

// A counting semaphore of the same kind: `count` slot files, each an exclusive flock. A holder
// that died frees its slot with its process.
class NamedSemaphore
{
public:
    NamedSemaphore(std::string name, int count);
    ~NamedSemaphore();
    NamedSemaphore(const NamedSemaphore &) = delete;
    NamedSemaphore &operator=(const NamedSemaphore &) = delete;

    bool acquire(int timeoutMs);
    void release();
    bool isAcquired() const { return m_fd >= 0; }

private:
    std::string m_name;
    int m_count;
    int m_fd = -1;
};

} // namespace kplatform

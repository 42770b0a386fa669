#pragma once
// Named kernel objects shared by every process of the user: an exclusive flock on a file named
// after the object in the lock folder. The kernel drops the lock of a process that died, so a
// mutex left by a dead owner is simply taken by the next one. Locks on one name do not nest.
// Any name is safe: it is encoded into one file name inside the lock folder. Waits poll, so a
// release is seen within 10 ms. The objects are not thread-safe: one thread uses one object.
#include <cstdint>
#include <string>

namespace kplatform {

constexpr int kWaitInfinite = -1;

// $KPALLEX_LOCK_DIR, else $XDG_RUNTIME_DIR/kpallex-locks, else /tmp/kpallex-locks-<uid>. It is
// created 0700 on first use; a folder that is not the user's own is refused (no lock is taken).
std::string lockDirectory();

class NamedMutex
{
public:
    explicit NamedMutex(std::string name);
    ~NamedMutex();
    NamedMutex(const NamedMutex &) = delete;
    NamedMutex &operator=(const NamedMutex &) = delete;

    // 0 tries once, kWaitInfinite (any negative value) waits for ever, anything else waits up to
    // that many ms. True when owned; true at once when this object already owns it.
    bool tryLock(int timeoutMs);
    void unlock();
    // Whether this object holds the lock.
    bool isLocked() const { return m_fd >= 0; }
    // Whether the last failed try could not even open the lock file (the lock folder refused,
    // or the file not openable) rather than finding the mutex owned: such a mutex cannot be
    // taken at all until that is mended.
    bool lastTryUnopened() const { return m_unopened; }
    const std::string &name() const { return m_name; }

private:
    std::string m_name;
    int m_fd = -1;
    bool m_unopened = false;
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

#pragma once
// The lock files behind the named kernel objects, shared by the mutex and the semaphore.
#include <functional>
#include <string>

namespace kplatform::detail {

// The file name of a named object's lock in the lock folder: the kind, a dash and the name with
// every byte outside [A-Za-z0-9_.-] written as %XX, so that no name can reach outside the folder
// or name a folder; a very long name is cut and completed by a hash of the whole name.
std::string lockFileName(const std::string &kind, const std::string &name);

// Opens the lock file, creating it and the lock folder when needed. -1 on failure.
int openLockFile(const std::string &fileName);

// One try at an exclusive flock without waiting.
enum class LockAttempt
{
    Acquired,
    Busy,
    Failed
};
LockAttempt tryExclusiveLock(int fd);
// Releases the lock before closing: a child process forked meanwhile and not yet through exec
// shares the open file description, and closing alone would leave it holding the lock.
void releaseLock(int fd);

// Repeats `attempt` until it acquires or fails, or the timeout runs out: 0 is a single try, a
// negative timeout waits for ever. Sleeps between tries grow from 1 ms to 10 ms.
bool retryUntil(int timeoutMs, const std::function<LockAttempt()> &attempt);

} // namespace kplatform::detail

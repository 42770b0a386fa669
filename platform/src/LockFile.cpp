#include "LockFile.h"

#include "platform/NamedMutex.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kplatform {

namespace {

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The folder must be ours: under /tmp another user could have made it first and would then
// see, replace or hold every lock file.
bool ensureLockDirectory(const std::string &path)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // One made by an earlier version under a wider umask is narrowed.
    return (st.st_mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

uint64_t fnv1a(const std::string &text)
{
    uint64_t hash = 14695981039346656037ULL;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

} // namespace

std::string lockDirectory()
{
    const std::string configured = environment("KPALLEX_LOCK_DIR");
    if (!configured.empty())
        return configured;
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    if (!runtime.empty())
        return runtime + "/kpallex-locks";
    return "/tmp/kpallex-locks-" + std::to_string(::geteuid());
}

namespace detail {

std::string lockFileName(const std::string &kind, const std::string &name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(name.size());
    for (const unsigned char c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
        if (plain) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 0xf];
        }
    }
    // File names end at 255 bytes; keep well below that whatever the kind and the slot suffix.
    constexpr size_t kMaxEncoded = 160;
    if (encoded.size() > kMaxEncoded) {
        const uint64_t hash = fnv1a(name);
        encoded.resize(kMaxEncoded - 17);
        encoded += '~';
        for (int shift = 60; shift >= 0; shift -= 4)
            encoded += hex[(hash >> shift) & 0xf];
    }
    return kind + '-' + encoded;
}

int openLockFile(const std::string &fileName)
{
    const std::string directory = lockDirectory();
    if (!ensureLockDirectory(directory))
        return -1;
    // Lock files are never deleted: removing one while another process waits on it would let
    // two processes lock two different files of the same name.
    const std::string path = directory + '/' + fileName;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

LockAttempt tryExclusiveLock(int fd)
{
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return LockAttempt::Busy;
        if (errno != EINTR)
            return LockAttempt::Failed;
    }
    return LockAttempt::Acquired;
}

void releaseLock(int fd)
{
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

bool retryUntil(int timeoutMs, const std::function<LockAttempt()> &attempt)
{
    using Clock = std::chrono::steady_clock;
    const bool unlimited = timeoutMs < 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::chrono::milliseconds pause(1);
    for (;;) {
        const LockAttempt result = attempt();
        if (result != LockAttempt::Busy)
            return result == LockAttempt::Acquired;
        Clock::duration sleep = pause;
        if (!unlimited) {
            const Clock::time_point now = Clock::now();
            if (now >= deadline)
                return false;
            sleep = std::min<Clock::duration>(sleep, deadline - now);
        }
        std::this_thread::sleep_for(sleep);
        pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
}

} // namespace detail
} // namespace kplatform

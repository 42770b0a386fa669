#include "platform/FileReplace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace kplatform {

namespace {

bool flushPath(const std::string &path, int flags)
{
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    const bool flushed = ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return flushed;
}

std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool fail(const char *step, const std::string &path, std::string *error, int *errorCode)
{
    const int code = errno;
    if (error)
        *error = std::string(step) + " " + path + ": " + std::strerror(code);
    if (errorCode)
        *errorCode = code;
    return false;
}

} // namespace

bool flushFile(const std::string &path)
{
    return flushPath(path, O_RDONLY);
}

bool replaceFile(const std::string &source, const std::string &target, std::string *error,
                 int *errorCode)
{
    if (!flushFile(source))
        return fail("flush", source, error, errorCode);
    if (::rename(source.c_str(), target.c_str()) != 0)
        return fail("rename", source + " to " + target, error, errorCode);
    // The rename is done and cannot be undone; a folder that cannot be flushed only makes it
    // less durable across a power loss, so it does not turn the move into a failure.
    flushPath(folderOf(target), O_RDONLY | O_DIRECTORY);
    if (errorCode)
        *errorCode = 0;
    return true;
}

} // namespace kplatform

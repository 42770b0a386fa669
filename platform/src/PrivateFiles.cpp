#include "platform/PrivateFiles.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kplatform {

namespace {

int openRetrying(const std::string &path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool makeFolders(const std::string &path)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash)))
        return false;
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// Takes from an open file or folder of the user's own what it lets the group and others do.
void narrow(int fd, mode_t allowed)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) == 0 && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) &&
        st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        ::fchmod(fd, st.st_mode & allowed);
}

} // namespace

bool makePrivateFolder(const std::string &path)
{
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (!makeFolders(folder))
        return false;
    // Opened as a folder and not through a link, so that the mode goes to the folder itself.
    const int fd = openRetrying(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0)
        return true; // a link to a folder: there, but not ours to narrow
    narrow(fd, 0700);
    ::close(fd);
    return true;
}

void narrowPrivateFile(const std::string &path)
{
    // Opened for reading only: a watch of the folder sees no write of the file.
    const int fd = openPrivateFileForReading(path);
    if (fd < 0)
        return; // missing, or a link the user made to keep the file elsewhere
    narrow(fd, 0600);
    ::close(fd);
}

int createPrivateFile(const std::string &path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return -1;
    return openNewPrivateFile(path);
}

int openNewPrivateFile(const std::string &path)
{
    return openRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
}

int openPrivateFileForReading(const std::string &path)
{
    const int fd = openRetrying(path, O_RDONLY | O_NOFOLLOW);
    struct stat st
    {
    };
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

bool removeLinkAt(const std::string &path)
{
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return true;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

} // namespace kplatform

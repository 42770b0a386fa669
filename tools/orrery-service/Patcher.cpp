#include "Patcher.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

extern char **environ;

namespace orrery {
namespace {

bool writeFile(const std::filesystem::path &path, const std::string &data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

// A private folder for one run of bsdiff, removed with everything in it.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/orrery-patch-XXXXXX";
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace

std::optional<std::string> makePatch(const std::string &oldData, const std::string &newData)
{
    ScratchFolder scratch;
    if (scratch.path().empty())
        return std::nullopt;
    const std::string oldPath = scratch.path() / "old";
    const std::string newPath = scratch.path() / "new";
    const std::string patchPath = scratch.path() / "patch";
    if (!writeFile(oldPath, oldData) || !writeFile(newPath, newData))
        return std::nullopt;

    char program[] = "bsdiff";
    char *arguments[] = {program, const_cast<char *>(oldPath.c_str()),
                         const_cast<char *>(newPath.c_str()), const_cast<char *>(patchPath.c_str()),
                         nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program, nullptr, nullptr, arguments, environ) != 0)
        return std::nullopt;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;

    std::ifstream in(patchPath, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace orrery

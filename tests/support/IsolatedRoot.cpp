#include "IsolatedRoot.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kpallex::test {

namespace {

std::string makeRoot(const char *kind)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kpallex-" + kind + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

} // namespace

IsolatedRoot::IsolatedRoot(const char *kind)
{
    if (const char *inherited = std::getenv("KPALLEX_TEST_ROOT")) {
        m_path = inherited;
    } else {
        m_path = makeRoot(kind);
        m_owned = true;
        setenv("KPALLEX_TEST_ROOT", m_path.c_str(), 1);
    }
    // A child of a test keeps what its parent gave it.
    const auto placeUserDir = [this](const char *name, const char *folder) {
        setenv(name, (m_path + folder).c_str(), m_owned ? 1 : 0);
    };
    placeUserDir("HOME", "/home");
    placeUserDir("XDG_CONFIG_HOME", "/config");
    placeUserDir("XDG_CONFIG_DIRS", "/sysconfig");
    placeUserDir("XDG_DATA_HOME", "/data");
    placeUserDir("XDG_CACHE_HOME", "/cache");
    setenv("KPALLEX_LOCK_DIR", (m_path + "/locks").c_str(), 0);
    setenv("KPALLEX_HOST_CONFIG", (m_path + "/host.ini").c_str(), 0);
    std::error_code ignored;
    std::filesystem::create_directories(m_path + "/home", ignored);
}

IsolatedRoot::~IsolatedRoot()
{
    if (m_owned && !std::getenv("KPALLEX_TEST_KEEP_ROOT")) {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}

} // namespace kpallex::test

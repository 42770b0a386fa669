// The main of every test executable. It gives the process its own test root before anything
// reads the environment, and creates the host's application object.
#include <gtest/gtest.h>
#include <vodizod/vodizod.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::string makeTestRoot()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kpallex-test-XXXXXX";
    if (!mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

void setDefault(const char *name, const std::string &value) { setenv(name, value.c_str(), 0); }

} // namespace

int main(int argc, char **argv)
{
    bool ownsRoot = false;
    if (!std::getenv("KPALLEX_TEST_ROOT")) {
        setenv("KPALLEX_TEST_ROOT", makeTestRoot().c_str(), 1);
        ownsRoot = true;
    }
    const std::string root = std::getenv("KPALLEX_TEST_ROOT");
    setDefault("XDG_CONFIG_HOME", root + "/config");
    setDefault("XDG_CONFIG_DIRS", root + "/sysconfig");
    setDefault("KPALLEX_LOCK_DIR", root + "/locks");
    setDefault("KPALLEX_HOST_CONFIG", root + "/host.ini");
    setDefault("HOME", root + "/home");
    std::filesystem::create_directories(root + "/home");

    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        KCoreApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (ownsRoot && !std::getenv("KPALLEX_TEST_KEEP_ROOT"))
        std::filesystem::remove_all(root);
    return result;
}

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

} // namespace

int main(int argc, char **argv)
{
    bool ownsRoot = false;
    if (!std::getenv("KPALLEX_TEST_ROOT")) {
        setenv("KPALLEX_TEST_ROOT", makeTestRoot().c_str(), 1);
        ownsRoot = true;
    }
    const std::string root = std::getenv("KPALLEX_TEST_ROOT");
    // A test that owns its root moves the user's own locations into it, so that nothing reads
    // or writes the real user's files; a child of a test keeps what its parent gave it. The
    // module's variables are only ever set on purpose, so a value given to the test stays.
    const auto placeUserDir = [ownsRoot](const char *name, const std::string &value) {
        setenv(name, value.c_str(), ownsRoot ? 1 : 0);
    };
    const auto setDefault = [](const char *name, const std::string &value) {
        setenv(name, value.c_str(), 0);
    };
    placeUserDir("HOME", root + "/home");
    placeUserDir("XDG_CONFIG_HOME", root + "/config");
    placeUserDir("XDG_CONFIG_DIRS", root + "/sysconfig");
    placeUserDir("XDG_DATA_HOME", root + "/data");
    placeUserDir("XDG_CACHE_HOME", root + "/cache");
    setDefault("KPALLEX_LOCK_DIR", root + "/locks");
    setDefault("KPALLEX_HOST_CONFIG", root + "/host.ini");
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

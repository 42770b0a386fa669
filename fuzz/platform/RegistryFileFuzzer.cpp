// Reads every value of a settings file made of the input through the registry layer: all of
// them at once, and the values of the first few keys one call at a time.
#include "IsolatedRoot.h"

#include <platform/Registry.h>

#include <QtGlobal>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

using kplatform::RegistryHive;
using kplatform::RegistryKey;

// Under libFuzzer's own main nothing has isolated the process yet. Qt's warnings about the
// damaged values it meets would only bury the report of a real failure.
void setUpOnce()
{
    static const std::unique_ptr<kpallex::test::IsolatedRoot> root = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return std::getenv("KPALLEX_TEST_ROOT")
                   ? nullptr
                   : std::make_unique<kpallex::test::IsolatedRoot>("fuzz");
    }();
}

using Tree = std::map<std::string, kplatform::RegistryValue>;

// Lists keys and reads values one call at a time, from `key` down, until `calls` run out: each
// call reads the file afresh, which costs as much as the whole tree. A value read alone must be
// the value the reading of the whole tree gave (`tree` holds the paths relative to the top key;
// it is empty when that reading failed).
void walk(const RegistryKey &key, const std::string &prefix, const Tree &tree, int &calls)
{
    if (--calls < 0)
        return;
    for (const std::string &name : key.valueNames()) {
        if (--calls < 0)
            return;
        const auto value = key.read(name);
        if (!value || tree.empty())
            continue;
        const auto inTree = tree.find(prefix + name);
        if (inTree == tree.end() || inTree->second != *value)
            __builtin_trap();
    }
    if (--calls < 0)
        return;
    for (const std::string &subkey : key.subkeyNames())
        walk(RegistryKey(key.hive(), key.path() + '\\' + subkey), prefix + subkey + '\\', tree,
             calls);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUpOnce();
    // One file for every run. QSettings keeps its parsed copy of a file while the file's size
    // and time agree with it, so each run gives the file a time of its own; a new file per run
    // would instead leave one parsed copy behind in Qt's cache per run.
    static const std::string path = "Software\\Halvern\\Fuzz";
    static const std::string file = [] {
        RegistryKey(RegistryHive::CurrentUser, path).create(); // makes the folder
        return kplatform::registryFilePath(RegistryHive::CurrentUser, path);
    }();
    static const auto start = std::filesystem::file_time_type::clock::now();
    static long long run = 0;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    std::filesystem::last_write_time(file, start + std::chrono::milliseconds(++run));
    const RegistryKey top(RegistryHive::CurrentUser, path);
    const Tree tree = top.readTree();
    for (const auto &entry : tree)
        (void)entry.second.rawData();
    int calls = 4;
    walk(top, "", tree, calls);
    return 0;
}

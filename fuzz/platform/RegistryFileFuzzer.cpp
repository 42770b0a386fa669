// Reads every value of a settings file made of the input through the registry layer.
#include "IsolatedRoot.h"

#include <platform/Registry.h>

#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

// Visits at most `budget` keys below `path`, reading every value.
void readTree(const std::string &path, int &budget)
{
    if (--budget < 0)
        return;
    const RegistryKey key(RegistryHive::CurrentUser, path);
    for (const std::string &name : key.valueNames()) {
        if (const auto value = key.read(name))
            (void)value->rawData();
    }
    for (const std::string &subkey : key.subkeyNames())
        readTree(path + '\\' + subkey, budget);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUpOnce();
    // A file of its own per run: QSettings keeps a parsed file while its size and time agree.
    static unsigned run = 0;
    const std::string application = "Fuzz" + std::to_string(run++);
    const std::string path = "Software\\Halvern\\" + application;
    const std::string file = kplatform::registryFilePath(RegistryHive::CurrentUser, path);
    RegistryKey(RegistryHive::CurrentUser, path).create(); // makes the folder
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    int budget = 64;
    readTree(path, budget);
    std::remove(file.c_str());
    return 0;
}

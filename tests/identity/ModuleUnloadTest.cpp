// The built module loaded and unloaded at run time while its hardware-id check still runs: the
// unload waits for the check, which ends its work on state that is still there.
#include "IdentityChecks.h"

#include "KPallexCommonFilters.h"

#include <QFile>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

using namespace kpallex::test;

namespace {

TEST(ModuleUnload, WaitsForTheHardwareIdCheckThatIsStillRunning)
{
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    gmtime_r(&now, &today);
    // A stored id without its verify record and a check day that is not today: the first
    // filters get the stored id at once and leave the check running.
    const std::string stored = "0123456789abcdef0123456789abcdef";
    kplatform::RegistryKey key(kplatform::RegistryHive::CurrentUser, commonKey());
    key.write("InfoHD3_C", kplatform::RegistryValue::fromText(u16(stored)));
    key.write("InfoHD3t", kplatform::RegistryValue::fromDword(today.tm_mday == 1 ? 2 : 1));

    const QByteArray path = QFile::encodeName(moduleDir() + QStringLiteral("/libkpallex.so"));
    void *module = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    using GetAllFilters = QMap<QString, QVariant> (*)();
    const auto getAllFilters = reinterpret_cast<GetAllFilters>(
        dlsym(module, "_ZN20KPallexCommonFilters13getAllFiltersEv"));
    ASSERT_NE(getAllFilters, nullptr);
    // Usually the stored id; the new one when the check was quicker than the caller.
    EXPECT_EQ(getAllFilters().value(QStringLiteral("hdid")).toString().size(), 32);
    ASSERT_EQ(dlclose(module), 0);
    EXPECT_EQ(dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";

    // The check ran to its end before the module went: it found no verify record and derived
    // the id anew from this machine.
    char date[32];
    std::snprintf(date, sizeof date, "%d-%d-%d", today.tm_year + 1900, today.tm_mon + 1,
                  today.tm_mday);
    EXPECT_EQ(registryText(changeKey(), "InfoHDModifiedType"),
              std::string("hdidRecalByHdidVerifyFromRegIsEmpty|") + date);
    EXPECT_EQ(registryText(commonKey(), "InfoHD3_C").size(), 32u);
}

} // namespace

// Registry values cross the process boundary through the settings file with their types.
#include "ProbeProcess.h"
#include "RegistryCases.h"

#include <platform/Registry.h>

#include <gtest/gtest.h>

using kpallex::test::runProbe;
using kplatform::RegistryHive;
using kplatform::RegistryKey;
using kplatform::RegistryValue;

namespace {

const char *const kCommon = "Software\\Halvern\\Vivura\\6.0\\Common";

// What another process reads: "missing", or the type and the raw bytes.
QByteArray readInProbe(const char *name)
{
    QByteArray output;
    EXPECT_EQ(runProbe({"registry-read", kCommon, name}, &output), 0);
    return output.trimmed();
}

QByteArray described(const RegistryValue &value)
{
    QByteArray text = QByteArray::number(static_cast<int>(value.type));
    for (const uint8_t byte : value.rawData())
        text += ' ' + QByteArray::number(byte, 16).rightJustified(2, '0');
    return text;
}

TEST(RegistryAcrossProcesses, AnotherProcessReadsWhatThisOneWrote)
{
    RegistryKey key(RegistryHive::CurrentUser, kpallex::test::kRegistryCasesKey);
    for (const auto &c : kpallex::test::registryCases())
        ASSERT_TRUE(key.write(c.name, c.value)) << c.name;
    EXPECT_EQ(runProbe({"registry-check-table"}), 0);
}

TEST(RegistryAcrossProcesses, ThisProcessReadsWhatAnotherOneWrote)
{
    ASSERT_EQ(runProbe({"registry-write-table"}), 0);
    const RegistryKey key(RegistryHive::CurrentUser, kpallex::test::kRegistryCasesKey);
    for (const auto &c : kpallex::test::registryCases()) {
        SCOPED_TRACE(c.name);
        const auto value = key.read(c.name);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(described(*value), described(c.value));
    }
}

TEST(RegistryAcrossProcesses, SeesWhatAnotherProcessWroteThroughTheModuleSettings)
{
    ASSERT_EQ(runProbe({"settings-write", "6.0/Common"}), 0);
    const RegistryKey key(RegistryHive::CurrentUser, kCommon);
    EXPECT_TRUE(*key.read("qtText") == RegistryValue::fromText(u"from QSettings"));
    EXPECT_TRUE(*key.read("qtBytes") == RegistryValue::fromBytes({0x00, 0x01, 0xfe}));
    EXPECT_TRUE(*key.read("qtList") == RegistryValue::fromTexts({u"x", u"", u"z"}));
    EXPECT_TRUE(*key.read("qtNumber") == RegistryValue::fromText(u"42"));
}

TEST(RegistryAcrossProcesses, ChangesAndRemovalsReachTheOtherProcess)
{
    RegistryKey key(RegistryHive::CurrentUser, kCommon);
    ASSERT_TRUE(key.write("InfoHD3t", RegistryValue::fromDword(5)));
    EXPECT_EQ(readInProbe("InfoHD3t"), described(RegistryValue::fromDword(5)));
    ASSERT_TRUE(key.write("InfoHD3t", RegistryValue::fromDword(6)));
    EXPECT_EQ(readInProbe("InfoHD3t"), described(RegistryValue::fromDword(6)));
    ASSERT_TRUE(key.remove("InfoHD3t"));
    EXPECT_EQ(readInProbe("InfoHD3t"), "missing");
}

} // namespace

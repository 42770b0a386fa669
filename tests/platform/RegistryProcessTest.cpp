// Registry values cross the process boundary through the settings file with their types.
#include "ProbeProcess.h"
#include "RegistryCases.h"

#include <platform/Registry.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using kpallex::test::kCommonKey;
using kpallex::test::runProbe;
using kplatform::RegistryHive;
using kplatform::RegistryKey;
using kplatform::RegistryValue;

namespace {

// What another process reads: "missing", or the type and the raw bytes.
QByteArray readInProbe(const char *name)
{
    QByteArray output;
    EXPECT_EQ(runProbe({"registry-read", kCommonKey, name}, &output), 0);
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
    const RegistryKey key(RegistryHive::CurrentUser, kCommonKey);
    EXPECT_TRUE(*key.read("qtText") == RegistryValue::fromText(u"from QSettings"));
    EXPECT_TRUE(*key.read("qtBytes") == RegistryValue::fromBytes({0x00, 0x01, 0xfe}));
    EXPECT_TRUE(*key.read("qtList") == RegistryValue::fromTexts({u"x", u"", u"z"}));
    EXPECT_TRUE(*key.read("qtNumber") == RegistryValue::fromText(u"42"));
}

TEST(RegistryAcrossProcesses, ChangesAndRemovalsReachTheOtherProcess)
{
    RegistryKey key(RegistryHive::CurrentUser, kCommonKey);
    ASSERT_TRUE(key.write("InfoHD3t", RegistryValue::fromDword(5)));
    EXPECT_EQ(readInProbe("InfoHD3t"), described(RegistryValue::fromDword(5)));
    ASSERT_TRUE(key.write("InfoHD3t", RegistryValue::fromDword(6)));
    EXPECT_EQ(readInProbe("InfoHD3t"), described(RegistryValue::fromDword(6)));
    ASSERT_TRUE(key.remove("InfoHD3t"));
    EXPECT_EQ(readInProbe("InfoHD3t"), "missing");
}

// Qt knows the file by its size and its time to the millisecond, taken after it has read the
// file and outside any lock: a process that read while another replaced the file holds the
// older content under the newer file's size and time. Its next write must still start from what
// the file holds, not undo the other process's change.
TEST(RegistryAcrossProcesses, AWriteKeepsAChangeThatLeftTheFileLookingAsThisProcessReadIt)
{
    const char *const path = "Software\\Halvern\\Vivura\\unnoticed";
    RegistryKey key(RegistryHive::CurrentUser, path);
    ASSERT_TRUE(key.write("theirs", RegistryValue::fromDword(1)));
    ASSERT_TRUE(key.read("theirs").has_value()); // this process now holds the file as it lies
    ASSERT_EQ(runProbe({"settings-rewrite-unnoticed", "unnoticed", "theirs", "dword:00000002"}), 0);

    ASSERT_TRUE(key.write("mine", RegistryValue::fromDword(3)));
    QByteArray output;
    ASSERT_EQ(runProbe({"registry-read", path, "theirs"}, &output), 0);
    EXPECT_EQ(output.trimmed(), described(RegistryValue::fromDword(2)));
    EXPECT_TRUE(*key.read("mine") == RegistryValue::fromDword(3));
}

// Each write merges into what the file holds at that moment, so writers in several processes
// and threads at once lose nothing of each other's.
TEST(RegistryAcrossProcesses, WritersAtOnceKeepEachOthersValues)
{
    constexpr int kWrites = 15;
    const char *const path = "Software\\Halvern\\Vivura\\writers";
    std::vector<std::unique_ptr<QProcess>> writers;
    for (const char *prefix : {"a", "b", "c"}) {
        writers.push_back(std::make_unique<QProcess>());
        writers.back()->setProcessChannelMode(QProcess::ForwardedChannels);
        writers.back()->start(PLATFORM_PROBE,
                              {"registry-write-many", path, prefix, QString::number(kWrites)});
    }
    std::vector<std::thread> threads;
    std::atomic<int> failedWrites{0};
    for (const std::string prefix : {"t", "u"}) {
        threads.emplace_back([path, prefix, &failedWrites] {
            RegistryKey key(RegistryHive::CurrentUser, path);
            for (int i = 0; i < kWrites; ++i) {
                if (!key.write(prefix + std::to_string(i), RegistryValue::fromDword(i)))
                    ++failedWrites;
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    for (auto &writer : writers) {
        ASSERT_TRUE(writer->waitForFinished(30000));
        EXPECT_EQ(writer->exitCode(), 0);
    }
    EXPECT_EQ(failedWrites, 0);

    const RegistryKey key(RegistryHive::CurrentUser, path);
    EXPECT_EQ(key.valueNames().size(), 5u * kWrites);
    for (const std::string prefix : {"a", "b", "c", "t", "u"}) {
        for (int i = 0; i < kWrites; ++i) {
            const auto value = key.read(prefix + std::to_string(i));
            ASSERT_TRUE(value.has_value()) << prefix << i;
            EXPECT_EQ(value->dword, static_cast<uint32_t>(i));
        }
    }
}

} // namespace

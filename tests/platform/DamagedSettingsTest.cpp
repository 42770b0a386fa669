// A damaged settings file fails the registry calls that meet it, without bringing the process
// down. Runs with the sanitizer's allocator answering null, as malloc does outside it.
#include <platform/Registry.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using kplatform::RegistryHive;
using kplatform::RegistryKey;
using kplatform::RegistryValue;

TEST(DamagedSettings, AValueDescribingTwoBillionElementsFailsTheCallsThatMeetIt)
{
    const char *const path = "Software\\Halvern\\Vivura\\6.0\\Common";
    const QString file =
        QString::fromStdString(kplatform::registryFilePath(RegistryHive::CurrentUser, path));
    QDir().mkpath(QFileInfo(file).absolutePath());
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("[6.0]\nCommon\\huge=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n"
                  "Common\\plain=text\n[other]\nkept=yes\n");
    }
    RegistryKey key(RegistryHive::CurrentUser, path);
    EXPECT_FALSE(key.read("huge").has_value());
    EXPECT_FALSE(key.write("new", RegistryValue::fromDword(1)));
    // What lies outside the damaged group still reads.
    EXPECT_TRUE(
        *RegistryKey(RegistryHive::CurrentUser, "Software\\Halvern\\Vivura\\other").read("kept") ==
        RegistryValue::fromText(u"yes"));
}

// Qt tells a file's format error only to the settings object that parsed it first; every later
// write must still see it, or it would write back only what Qt could read.
TEST(DamagedSettings, AFileThatReadsWithAnErrorIsNeverWrittenBack)
{
    const char *const path = "Software\\Halvern\\Vivura\\6.0\\Common";
    const QString file =
        QString::fromStdString(kplatform::registryFilePath(RegistryHive::CurrentUser, path));
    QDir().mkpath(QFileInfo(file).absolutePath());
    const QByteArray damaged = "\"\n[other]\nkept=yes\n[6.0]\nCommon\\plain=text\n";
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(damaged);
    }
    RegistryKey key(RegistryHive::CurrentUser, path);
    EXPECT_FALSE(key.read("plain").has_value()) << "Qt reads nothing behind the quote";
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(key.write("new", RegistryValue::fromDword(1))) << attempt;
    }
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), damaged);
}

// A file that read cleanly at the last write, then damaged by another component (a new size and
// time): the next write in the same process must look at it again and refuse.
TEST(DamagedSettings, AFileDamagedAfterACleanWriteIsNotWrittenByTheNext)
{
    const char *const path = "Software\\Halvern\\Vivura\\6.0\\Common";
    const QString file =
        QString::fromStdString(kplatform::registryFilePath(RegistryHive::CurrentUser, path));
    RegistryKey key(RegistryHive::CurrentUser, path);
    ASSERT_TRUE(key.write("first", RegistryValue::fromDword(1)));
    QByteArray damaged;
    {
        QFile in(file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        damaged = "\"\n" + in.readAll();
    }
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(damaged);
    }
    EXPECT_FALSE(key.write("second", RegistryValue::fromDword(2)));
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), damaged);
}

} // namespace

// A disk that fills up while Qt writes the settings file: Qt 5 does not see the error of the last
// flush and puts the file it could not finish in place. The write must fail and leave the file
// as it was, in another process as much as in this one.
#include "ProbeProcess.h"
#include "RegistryCases.h"
#include "TestEnvironment.h"

#include <platform/Registry.h>

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using kpallex::test::fileContents;
using kpallex::test::kCommonKey;
using kpallex::test::runProbe;
using kplatform::RegistryHive;
using kplatform::RegistryKey;
using kplatform::RegistryValue;

namespace {

// The probe's answer to a write of a value of `length` letters, files limited to `limit` bytes.
QByteArray writeLimited(qint64 limit, int length)
{
    QByteArray output;
    EXPECT_EQ(runProbe({"settings-write-limited", QString::number(limit), "6.0/Common", "long",
                        QString::number(length)},
                       &output),
              0);
    return output.trimmed();
}

TEST(SettingsWriteAcrossProcesses, AWriteCutOffByAFullDiskFailsAndLeavesTheFileAsItWas)
{
    const QString file =
        QString::fromStdString(kplatform::registryFilePath(RegistryHive::CurrentUser, kCommonKey));
    const QString folder = QFileInfo(file).absolutePath();
    RegistryKey key(RegistryHive::CurrentUser, kCommonKey);
    // The previous file's size.
    const auto writePrevious = [&] {
        EXPECT_TRUE(key.write("before", RegistryValue::fromText(u"kept")));
        return QFileInfo(file).size();
    };
    struct Case
    {
        const char *name;
        bool previousFile;
        // Of the file's size, beyond the previous file's where there is one (the write reads
        // that one first).
        qint64 limit;
    } const cases[] = {
        {"cut where the previous file ended", true, 0},
        {"cut inside the new value", true, 40},
        {"the first file, nothing of it written", false, 0},
        {"the first file cut", false, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder).removeRecursively();
        const qint64 limit = c.previousFile ? c.limit + writePrevious() : c.limit;
        const QByteArray before = fileContents(file);
        EXPECT_EQ(writeLimited(limit, 1000), "failed");
        EXPECT_EQ(QFileInfo::exists(file), c.previousFile);
        EXPECT_EQ(fileContents(file), before);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                  c.previousFile ? QStringList{QFileInfo(file).fileName()} : QStringList());
        EXPECT_FALSE(key.read("long").has_value());
    }

    // With room on the disk the same write goes through, whole.
    writePrevious();
    EXPECT_EQ(writeLimited(1 << 20, 1000), "written");
    const auto value = key.read("long");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->text, std::u16string(1000, u'v'));
    EXPECT_TRUE(key.read("before") == RegistryValue::fromText(u"kept"));
}

} // namespace

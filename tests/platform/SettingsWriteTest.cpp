// A settings write answers Written only when the file holds what was written; a failed one
// leaves the file as it was.
#include "platform/SettingsWrite.h"
#include "TestEnvironment.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using kpallex::test::fileContents;
using kpallex::test::writeFileContents;
using kplatform::SettingsWrite;

namespace {

// The module's own store, the organisation's file read as a fallback; every case starts from
// empty settings stores.
class SettingsWriteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).removeRecursively();
        m_file = moduleSettings().fileName();
        m_folder = QFileInfo(m_file).absolutePath();
        m_organisationFile =
            QSettings(QSettings::NativeFormat, QSettings::UserScope, "Halvern").fileName();
    }

    static QSettings moduleSettings()
    {
        return {QSettings::NativeFormat, QSettings::UserScope, "Halvern", "Vivura"};
    }

    QString m_file;
    QString m_folder;
    QString m_organisationFile;
};

// Qt keeps the first error a settings object meets: the format error of the organisation's file
// read as a fallback would hide the access error of the product file's write.
TEST_F(SettingsWriteTest, AWriteThatCannotReachTheFileFailsWhateverTheOrganisationFileHolds)
{
    struct Case
    {
        const char *name;
        QByteArray organisationFile;
        QSettings::Status status;
    } const cases[] = {
        {"intact", "[other]\nkept=yes\n", QSettings::NoError},
        {"with a format error", "\"\n[other]\nkept=yes\n", QSettings::FormatError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(m_folder));
        ASSERT_TRUE(writeFileContents(m_organisationFile, c.organisationFile));
        QSettings settings = moduleSettings();
        (void)settings.allKeys(); // Qt parses a section when it is first looked at
        ASSERT_EQ(settings.status(), c.status);
        ASSERT_EQ(kplatform::writeSettingsValue(settings, "6.0/Common/before", "kept"),
                  SettingsWrite::Written);
        const QByteArray before = fileContents(m_file);

        // The folder moved away and a plain file put at its name: no write can reach the file.
        const QString away = m_folder + QStringLiteral(".away");
        ASSERT_TRUE(QDir().rename(m_folder, away));
        ASSERT_TRUE(writeFileContents(m_folder, "not a folder"));
        EXPECT_EQ(kplatform::writeSettingsValue(settings, "6.0/Common/lost", "value"),
                  SettingsWrite::Failed);
        EXPECT_EQ(fileContents(away + QStringLiteral("/Vivura.conf")), before);

        // Once the folder is back, the same object's writes go through again.
        ASSERT_TRUE(QFile::remove(m_folder));
        ASSERT_TRUE(QDir().rename(away, m_folder));
        EXPECT_EQ(kplatform::writeSettingsValue(settings, "6.0/Common/after", "written"),
                  SettingsWrite::Written);
        EXPECT_TRUE(fileContents(m_file).contains("Common\\after=written"));
        ASSERT_TRUE(QDir(m_folder).removeRecursively());
    }
}

// The file is read back after every write: each type the module and the registry layer store
// must read back as what was written, or the write would be undone.
TEST_F(SettingsWriteTest, EveryKindOfValueIsWritten)
{
    const QVariant values[] = {
        true,
        -7,
        4000000000u,
        Q_INT64_C(-9000000000),
        0.1,
        QString(),
        QStringLiteral("@starts like a typed value"),
        QStringLiteral("a, comma and \"quotes\" and \\ and\nlines"),
        QString(QStringLiteral("nul") + QChar(0) + QStringLiteral("inside")),
        QStringLiteral("dword:0000002a"),
        QByteArray("\x00\x01\xfe", 3),
        QStringList(),
        QStringList{QStringLiteral("one")},
        QStringList{QStringLiteral("x"), QString(), QStringLiteral("z")},
        QVariantList{QStringLiteral("one")},
        QVariantList{1, 2},
        QDate(2024, 2, 29),
        QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58)),
    };
    QSettings settings = moduleSettings();
    for (const QVariant &value : values) {
        SCOPED_TRACE(value.typeName());
        EXPECT_EQ(kplatform::writeSettingsValue(settings, "6.0/Common/value", value),
                  SettingsWrite::Written)
            << value.toString().toStdString();
    }
    EXPECT_EQ(kplatform::writeSettingsValue(settings, "%weird key/with[brackets]=", 1),
              SettingsWrite::Written);
}

// An earlier version kept the previous file under a second name while Qt wrote. What lies at
// that name, a link planted there too, is removed by the next write, not written through.
TEST_F(SettingsWriteTest, WhatLiesWhereAnEarlierVersionKeptThePreviousFileIsRemovedNotFollowed)
{
    QSettings settings = moduleSettings();
    ASSERT_EQ(kplatform::writeSettingsValue(settings, "6.0/Common/first", 1),
              SettingsWrite::Written);
    const QString elsewhere = kpallex::test::makeDir(QStringLiteral("elsewhere")) + "/target";
    ASSERT_TRUE(writeFileContents(elsewhere, "not the user's settings"));
    const QByteArray kept = QFile::encodeName(m_file + QStringLiteral(".before-write"));
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), kept.constData()), 0);

    EXPECT_EQ(kplatform::writeSettingsValue(settings, "6.0/Common/second", 2),
              SettingsWrite::Written);
    EXPECT_EQ(fileContents(elsewhere), "not the user's settings");
    struct stat st
    {
    };
    EXPECT_NE(::lstat(kept.constData(), &st), 0);
    EXPECT_EQ(QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("Vivura.conf")});
}

} // namespace

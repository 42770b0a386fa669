// What the module stores is the user's alone: under a umask that lets others read, every folder
// it makes is 0700 and every file 0600, and a link planted at one of the store's names never
// leads a write to the file it names.
#include "StoreHost.h"
#include "StoreTestData.h"
#include "TestEnvironment.h"
#include "foundation/KPallexConfig.h"
#include "foundation/KPallexUtils.h"
#include "store/KPallexModuleIdListData.h"
#include "store/KPallexPublicData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using storetest::fileIv;
using storetest::fileKey;
using storetest::kProject;

namespace {

// Uses lstat so that a link is judged by its own mode and not by that of the file it names. The
// mask drops the file type bits. A failed lookup gives 0, which matches neither 0700 nor 0600, so
// the mode checks below also fail for a missing file.
mode_t modeOf(const QString &path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class PrivateStore : public ::testing::Test
{
public: // the link cases below reach the store through the fixture
    void SetUp() override
    {
        // With 022 a folder made with default modes would be 0755 and a file 0644, so 0700 and
        // 0600 can only come from the store's own choice. The umask belongs to the whole process,
        // so the old one is kept for TearDown() to put back.
        m_umask = ::umask(022);
        useOwnOfficeHome();
        // A folder left by an earlier test would keep its mode and its links. Removing both makes
        // the store create them again under this umask.
        QDir(KPallexUtils::dataDir()).removeRecursively();
        QDir(KPallexUtils::defaultLangDir()).removeRecursively();
    }
    void TearDown() override { ::umask(m_umask); }

    // The document is derived from the version, and a repeat save needs another version: the same
    // version in the same format counts as already written and makes no file.
    bool saveConfig(qint64 version = 3)
    {
        return m_data.setNewData(version, 2, storetest::documentOfVersion(version), fileKey(),
                                 fileIv(), DataFileKind::Config, nullptr);
    }
    bool saveLanguagePack()
    {
        // Version 9 is used by no configuration save here, so this one cannot be taken for a
        // repeat of those made through the same m_data.
        return m_data.setNewData(9, 2, storetest::documentOfVersion(9), fileKey(), fileIv(),
                                 DataFileKind::DefaultLanguagePack, nullptr);
    }
    bool saveIds()
    {
        KPallexModuleIdListData ids(KPallexUtils::dataDir(), kProject);
        return ids.setIdsData({{QStringLiteral("hdid"), QStringLiteral("device")}}, {101}, 3, 3600,
                              nullptr);
    }
    // Reports no result, so callers judge the write by the state of the file at jsonCopyPath().
    void saveJsonCopy()
    {
        KPallexUtils::writeEncryptedJson({{QStringLiteral("user"), QStringLiteral("4242")}},
                                         jsonCopyPath(), QString::fromLatin1(fileKey()),
                                         QString::fromLatin1(fileIv()));
    }
    static QString idsPath()
    {
        return KPallexUtils::dataDir() + KPallexUtils::idsFileName().arg(kProject);
    }
    static QString jsonCopyPath()
    {
        return KPallexUtils::dataDir() + QStringLiteral("kpallex_%1_3.data").arg(kProject);
    }

    // Built with the fixture, which is before SetUp() has called useOwnOfficeHome() or cleared the
    // folders.
    KPallexPublicData m_data{QString(), kProject};
    mode_t m_umask = 0;
};

TEST_F(PrivateStore, EveryFolderItMakesIs0700AndEveryFileItWrites0600)
{
    ASSERT_TRUE(saveConfig());
    // Moves the saved file to the current name. The save of version 4 then makes a new file again,
    // so both names exist when the modes are checked.
    ASSERT_TRUE(m_data.replaceData(nullptr, DataFileKind::Config));
    ASSERT_TRUE(saveConfig(4));
    ASSERT_TRUE(saveLanguagePack());
    ASSERT_TRUE(saveIds());
    saveJsonCopy();
    const QSharedPointer<QSettings> settings = KPallexConfig::createSettingsStore();
    ASSERT_TRUE(
        KPallexConfig::writeSetting(*settings, QStringLiteral("LastProbeDate"), QDate(2024, 5, 1)));

    for (const QString &folder : {KPallexUtils::dataDir(), KPallexUtils::defaultLangDir(),
                                  QFileInfo(settings->fileName()).absolutePath()})
        EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
    for (const QString &file :
         {m_data.newFilePath(DataFileKind::Config), m_data.currentFilePath(DataFileKind::Config),
          m_data.newFilePath(DataFileKind::DefaultLanguagePack), idsPath(), jsonCopyPath(),
          settings->fileName()})
        EXPECT_EQ(modeOf(file), 0600u) << file.toStdString();
}

TEST_F(PrivateStore, AWiderSettingsFileIsNarrowedByTheNextWrite)
{
    // Sets the file to 0644 between two writes. The second write has a different value, 61 after
    // 60, so it has something to store, and it must bring the mode back to 0600 although the file
    // already exists.
    const QSharedPointer<QSettings> settings = KPallexConfig::createSettingsStore();
    ASSERT_TRUE(KPallexConfig::writeSetting(*settings, QStringLiteral("timer"), 60));
    ASSERT_TRUE(QFile::setPermissions(settings->fileName(), QFile::ReadOwner | QFile::WriteOwner |
                                                                QFile::ReadGroup |
                                                                QFile::ReadOther));
    ASSERT_TRUE(KPallexConfig::writeSetting(*settings, QStringLiteral("timer"), 61));
    EXPECT_EQ(modeOf(settings->fileName()), 0600u);
}

// One name to plant a link at, and the store call that writes there. The name is a function of the
// fixture because the cases are built before any fixture exists, while the path is asked for only
// inside the running test.
struct PlantedLink
{
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char *name;
    std::function<QString(PrivateStore &)> storeName;
    std::function<void(PrivateStore &)> write;
};

class PlantedLinks : public PrivateStore, public ::testing::WithParamInterface<PlantedLink>
{
};

// Plants a link from a store name to an outside file, runs the write, then checks that the outside
// bytes and mode are unchanged and that the name is no longer a link. A write that followed the
// link would change the bytes, and one that set permissions through it would change the mode.
TEST_P(PlantedLinks, LeaveTheFileTheyNameAsItWasAndAreReplacedByTheStoreFile)
{
    const QString outside = kpallex::test::root() + QStringLiteral("/outside.txt");
    const QByteArray outsideBytes = "the user's own file\n";
    {
        // The inner block closes the file, which flushes the bytes before the link is made and the
        // store runs.
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(outsideBytes);
    }
    const mode_t outsideMode = modeOf(outside);
    const QString name = GetParam().storeName(*this);
    // SetUp() removed the store's folders, and a link needs its parent folder to exist.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(name).absolutePath()));
    ASSERT_TRUE(QFile::link(outside, name));

    GetParam().write(*this);

    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), outsideBytes);
    EXPECT_EQ(modeOf(outside), outsideMode);
    // This also holds when nothing is left at the name, which is the normal end for the temporary
    // file after a good save.
    EXPECT_FALSE(QFileInfo(name).isSymLink());
}

const PlantedLink kPlantedLinks[] = {
    {"NewFile", [](PrivateStore &s) { return s.m_data.newFilePath(DataFileKind::Config); },
     [](PrivateStore &s) { EXPECT_TRUE(s.saveConfig()); }},
    {"TemporaryFile",
     [](PrivateStore &s) {
         return s.m_data.newFilePath(DataFileKind::Config) + QStringLiteral(".tmp");
     },
     [](PrivateStore &s) { EXPECT_TRUE(s.saveConfig()); }},
    {"CurrentFile", [](PrivateStore &s) { return s.m_data.currentFilePath(DataFileKind::Config); },
     [](PrivateStore &s) {
         // Saving writes only the new file. The current name is reached by the replace, so this
         // case needs both steps.
         EXPECT_TRUE(s.saveConfig());
         EXPECT_TRUE(s.m_data.replaceData(nullptr, DataFileKind::Config));
     }},
    {"LanguagePack",
     [](PrivateStore &s) { return s.m_data.newFilePath(DataFileKind::DefaultLanguagePack); },
     [](PrivateStore &s) { EXPECT_TRUE(s.saveLanguagePack()); }},
    {"IdsFile", [](PrivateStore &) { return PrivateStore::idsPath(); },
     [](PrivateStore &s) { EXPECT_TRUE(s.saveIds()); }},
    {"EncryptedJsonCopy", [](PrivateStore &) { return PrivateStore::jsonCopyPath(); },
     [](PrivateStore &s) { s.saveJsonCopy(); }},
};

INSTANTIATE_TEST_SUITE_P(StoreNames, PlantedLinks, ::testing::ValuesIn(kPlantedLinks),
                         [](const auto &info) { return std::string(info.param.name); });

// A link at the current file's name is not read through either.
TEST_F(PrivateStore, AReadOfALinkAtTheCurrentNameFailsWithoutReadingWhatItNames)
{
    ASSERT_TRUE(saveConfig());
    ASSERT_TRUE(m_data.replaceData(nullptr, DataFileKind::Config));
    const QString current = m_data.currentFilePath(DataFileKind::Config);
    const QString moved = kpallex::test::root() + QStringLiteral("/elsewhere");
    // The link leads to a whole file that the right key would decrypt, so a failed read can only
    // be due to the link and not to the content. FileOpenError, not FileNotFound, shows that the
    // name was seen and refused.
    ASSERT_TRUE(QFile::rename(current, moved));
    ASSERT_TRUE(QFile::link(moved, current));
    KPallexPublicData fresh(QString(), kProject);
    KPallexError error;
    KPallexError detail;
    EXPECT_FALSE(fresh.readOriginalData(fileKey(), fileIv(), &error, &detail,
                                        KPallexUtils::oldDataFileName(), DataFileKind::Config));
    EXPECT_EQ(detail.code(), KPallexError::FileOpenError);
}

} // namespace

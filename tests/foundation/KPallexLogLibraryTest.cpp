// The search for the installation folder and the loading of the log library from it, with the
// executable and the loaded host libraries named by the test, the registry layer real.
#include "foundation/KPallexLogLibrary.h"
#include "foundation/KPallexInstallDir.h"

#include "FoundationTestSupport.h"
#include "TestEnvironment.h"

#include <platform/Registry.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace kpallex::test;
using namespace KPallexLogBridge;

namespace {

const char kCommonKey[] = "Software\\Halvern\\Vivura\\6.0\\Common";

std::string str(const QString &text)
{
    return QFile::encodeName(text).toStdString();
}

// A folder that may hold the log library and the marker.
QString installFolder(const QString &path, bool library, bool marker)
{
    QDir().mkpath(path);
    if (library)
        EXPECT_TRUE(QFile::copy(QStringLiteral(KPALLEX_LOG_LIBRARY),
                                path + QStringLiteral("/libzeblog64.so")));
    if (marker)
        EXPECT_TRUE(QFile(path + QStringLiteral("/libzeb.so")).open(QIODevice::WriteOnly));
    return path;
}

void writeInstallRoot(kplatform::RegistryHive hive, const kplatform::RegistryValue &value)
{
    kplatform::RegistryKey key(hive, kCommonKey);
    ASSERT_TRUE(key.write("InstallRoot", value));
}

kplatform::RegistryValue text(const QString &value)
{
    return kplatform::RegistryValue::fromText(value.toStdU16String());
}

class InstallDirSearch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_base = makeDir(QStringLiteral("search"));
        writeHostConfig({QStringLiteral("files/log=") + logFilePath()});
        QFile::remove(logFilePath());
        for (const auto hive :
             {kplatform::RegistryHive::CurrentUser, kplatform::RegistryHive::LocalMachine}) {
            kplatform::RegistryKey key(hive, kCommonKey);
            for (const std::string &name : key.valueNames())
                key.remove(name);
        }
    }

    // Sources with an executable in exeFolder and libvodizod.so loaded from libraryFolder.
    InstallDirSources sources(const QString &exeFolder, const QString &libraryFolder = {}) const
    {
        const std::string executable = str(exeFolder + QStringLiteral("/kpallex-host"));
        const std::string library = str(libraryFolder + QStringLiteral("/libvodizod.so"));
        const bool hasLibrary = !libraryFolder.isEmpty();
        return {[executable] { return executable; },
                [library, hasLibrary](const std::string &name) {
                    return hasLibrary && name == "libvodizod.so" ? library : std::string();
                }};
    }

    QString m_base;
};

} // namespace

TEST_F(InstallDirSearch, ExecutablesFolderComesFirst)
{
    const QString exe = installFolder(m_base + QStringLiteral("/exe"), true, true);
    const QString lib = installFolder(m_base + QStringLiteral("/lib"), true, true);
    const QString root = installFolder(m_base + QStringLiteral("/root"), false, false);
    installFolder(root + QStringLiteral("/diziro6"), true, true);
    writeInstallRoot(kplatform::RegistryHive::CurrentUser, text(root));
    EXPECT_EQ(findInstallDir(sources(exe, lib)), str(exe));
}

TEST_F(InstallDirSearch, LoadedHostLibraryFolderComesNext)
{
    const QString exe = installFolder(m_base + QStringLiteral("/exe"), true, false);
    const QString lib = installFolder(m_base + QStringLiteral("/lib"), true, true);
    EXPECT_EQ(findInstallDir(sources(exe, lib)), str(lib));
}

TEST_F(InstallDirSearch, InstallRootIsTheLastResort)
{
    const QString exe = installFolder(m_base + QStringLiteral("/exe"), false, false);
    const QString lib = installFolder(m_base + QStringLiteral("/lib"), false, false);
    const QString root = m_base + QStringLiteral("/root");
    installFolder(root + QStringLiteral("/diziro6"), true, true);
    writeInstallRoot(kplatform::RegistryHive::CurrentUser, text(root));
    EXPECT_EQ(findInstallDir(sources(exe, lib)), str(root + QStringLiteral("/diziro6")));
}

TEST_F(InstallDirSearch, InstallRootOfTheMachineWhenTheUserHasNoKey)
{
    const QString root = m_base + QStringLiteral("/machine");
    installFolder(root + QStringLiteral("/diziro6"), true, true);
    writeInstallRoot(kplatform::RegistryHive::LocalMachine, text(root));
    EXPECT_EQ(findInstallDir(sources(m_base)), str(root + QStringLiteral("/diziro6")));
}

TEST_F(InstallDirSearch, UserKeyWithoutInstallRootHidesTheMachineValue)
{
    const QString root = m_base + QStringLiteral("/machine");
    installFolder(root + QStringLiteral("/diziro6"), true, true);
    writeInstallRoot(kplatform::RegistryHive::LocalMachine, text(root));
    kplatform::RegistryKey user(kplatform::RegistryHive::CurrentUser, kCommonKey);
    ASSERT_TRUE(user.write("Other", text(QStringLiteral("x"))));
    EXPECT_EQ(findInstallDir(sources(m_base)), std::string());
}

TEST_F(InstallDirSearch, InstallRootThatIsNoTextCountsAsMissing)
{
    writeInstallRoot(kplatform::RegistryHive::CurrentUser, kplatform::RegistryValue::fromDword(7));
    EXPECT_EQ(readRegistryString(kCommonKey, "InstallRoot"), std::string());
}

TEST_F(InstallDirSearch, InstallRootIsReadWholeWhateverItsLength)
{
    // Well over 1024 bytes: a fixed-size read would cut it, or leave it unterminated.
    QString root = m_base;
    while (root.size() < 1300)
        root += QStringLiteral("/a-rather-long-folder-name-of-an-installation");
    const QString folder = installFolder(root + QStringLiteral("/diziro6"), true, true);
    writeInstallRoot(kplatform::RegistryHive::CurrentUser, text(root));
    EXPECT_EQ(readRegistryString(kCommonKey, "InstallRoot"), str(root));
    EXPECT_EQ(findInstallDir(sources(m_base)), str(folder));
}

TEST_F(InstallDirSearch, InstallRootEndsAtItsFirstNul)
{
    const QString root = m_base + QStringLiteral("/root");
    installFolder(root + QStringLiteral("/diziro6"), true, true);
    std::u16string value = root.toStdU16String();
    value += u'\0';
    value += u"/garbage";
    writeInstallRoot(kplatform::RegistryHive::CurrentUser,
                     kplatform::RegistryValue::fromText(value));
    EXPECT_EQ(readRegistryString(kCommonKey, "InstallRoot"), str(root));
}

TEST_F(InstallDirSearch, FolderWithoutTheMarkerDoesNotCount)
{
    const QString exe = installFolder(m_base + QStringLiteral("/exe"), true, false);
    EXPECT_EQ(findInstallDir(sources(exe, exe)), std::string());
}

TEST_F(InstallDirSearch, LibraryIsLoadedFromTheFolderFoundAndWritesLines)
{
    const QString exe = installFolder(m_base + QStringLiteral("/exe"), true, true);
    LogLibrary library(sources(exe));
    ASSERT_TRUE(library.isLoaded());
    EXPECT_TRUE(isMapped(exe + QStringLiteral("/libzeblog64.so")));
    for (int entry = 0; entry < LogLibrary::EntryPointCount; ++entry)
        EXPECT_TRUE(library.hasEntryPoint(static_cast<LogLibrary::EntryPoint>(entry)))
            << LogLibrary::entryPointName(static_cast<LogLibrary::EntryPoint>(entry));
    library.writeMsg(u"Info", u"kpallex", u"function:Test::run, context:ok");
    const QList<LogLine> lines = readLogLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].level, QStringLiteral("Info"));
    EXPECT_EQ(lines[0].message, QStringLiteral("function:Test::run, context:ok"));
}

TEST_F(InstallDirSearch, NothingIsLoadedWithoutTheMarker)
{
    const QString exe = installFolder(m_base + QStringLiteral("/exe"), true, false);
    LogLibrary library(sources(exe, exe));
    EXPECT_FALSE(library.isLoaded());
    library.writeMsg(u"Info", u"kpallex", u"dropped");
    EXPECT_FALSE(isMapped(exe + QStringLiteral("/libzeblog64.so")));
    EXPECT_FALSE(QFile::exists(logFilePath()));
}

TEST_F(InstallDirSearch, MarkerWithoutTheLibraryLoadsNothing)
{
    const QString exe = installFolder(m_base + QStringLiteral("/exe"), false, true);
    LogLibrary library(sources(exe));
    EXPECT_FALSE(library.isLoaded());
    library.writeMsg(u"Info", u"kpallex", u"dropped");
    EXPECT_FALSE(QFile::exists(logFilePath()));
}

TEST_F(InstallDirSearch, LibraryWithoutWriteMsgDropsLines)
{
    const QString exe = installFolder(m_base + QStringLiteral("/exe"), false, true);
    ASSERT_TRUE(QFile::copy(QStringLiteral(KPALLEX_MODULE_STAND_IN),
                            exe + QStringLiteral("/libzeblog64.so")));
    LogLibrary library(sources(exe));
    EXPECT_TRUE(library.isLoaded());
    for (int entry = 0; entry < LogLibrary::EntryPointCount; ++entry)
        EXPECT_FALSE(library.hasEntryPoint(static_cast<LogLibrary::EntryPoint>(entry)));
    library.writeMsg(u"Info", u"kpallex", u"dropped");
    EXPECT_FALSE(QFile::exists(logFilePath()));
}

TEST(KPallexInstallDir, FolderOfCutsBeforeTheLastSeparator)
{
    EXPECT_EQ(folderOf("/opt/vivura/kpallex-host"), "/opt/vivura");
    EXPECT_EQ(folderOf("kpallex-host"), "kpallex-host");
    EXPECT_EQ(folderOf("/kpallex-host"), "");
}

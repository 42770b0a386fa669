/*
 * Follows a library through its life in the process: found by file name, loaded by absolute path,
 * asked for symbols, unloaded. The cases work on one probe library whose path the build passes in
 * as a macro. Some checks need that library to be absent at their start, so a case that loads it
 * must unload it before it ends.
 */
#include <platform/Modules.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Has to be absolute and spelled just as the platform layer reports it, because the checks compare
// it as a whole string.
const std::string kProbeLibrary = PLATFORM_PROBE_LIBRARY;

std::string fileName(const std::string &path)
{
    return QFileInfo(QString::fromStdString(path)).fileName().toStdString();
}

TEST(Modules, NamesTheRunningExecutableAsHostAndAsTheModuleOfStaticCode)
{
    const std::string executable = kplatform::hostExecutablePath();
    EXPECT_EQ(QString::fromStdString(executable),
              QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    // The tests link the platform layer into the executable itself.
    EXPECT_EQ(kplatform::currentModulePath(), executable);
}

TEST(Modules, FindsALoadedLibraryByItsFileName)
{
    const std::string qtCore = kplatform::loadedLibraryPath("libQt5Core.so.5");
    ASSERT_FALSE(qtCore.empty());
    EXPECT_EQ(qtCore.front(), '/');
    EXPECT_EQ(fileName(qtCore), "libQt5Core.so.5");
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(qtCore)));

    EXPECT_TRUE(kplatform::loadedLibraryPath("libQt5Core").empty()); // whole file names only
    // The probe is not loaded at this point, so a lookup by name must not find it or load it.
    EXPECT_TRUE(kplatform::loadedLibraryPath(fileName(kProbeLibrary)).empty());
}

TEST(Modules, LoadsByAbsolutePathAndTellsWhetherALibraryIsLoaded)
{
    EXPECT_EQ(kplatform::loadedLibraryHandle(kProbeLibrary), nullptr);
    void *library = kplatform::loadLibrary(kProbeLibrary);
    ASSERT_NE(library, nullptr) << kplatform::lastLibraryError();
    EXPECT_EQ(kplatform::loadedLibraryHandle(kProbeLibrary), library);
    EXPECT_EQ(kplatform::loadedLibraryPath(fileName(kProbeLibrary)), kProbeLibrary);

    // The symbol arrives untyped, so nothing but this cast ties the call to the probe's real
    // signature.
    auto answer =
        reinterpret_cast<int (*)()>(kplatform::resolveSymbol(library, "kpallex_probe_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // Code inside the library names the library, not the executable.
    auto modulePath = reinterpret_cast<void (*)(char *, size_t)>(
        kplatform::resolveSymbol(library, "kpallex_probe_module_path"));
    ASSERT_NE(modulePath, nullptr);
    char path[4096];
    modulePath(path, sizeof path);
    EXPECT_EQ(std::string(path), kProbeLibrary);

    EXPECT_EQ(kplatform::resolveSymbol(library, "no_such_symbol"), nullptr);
    EXPECT_FALSE(kplatform::lastLibraryError().empty());

    // A borrowed handle takes no reference: one unload of the one load unloads.
    kplatform::unloadLibrary(library);
    EXPECT_EQ(kplatform::loadedLibraryHandle(kProbeLibrary), nullptr);
}

TEST(Modules, RefusesRelativePaths)
{
    const std::string folder =
        QFileInfo(QString::fromStdString(kProbeLibrary)).absolutePath().toStdString();
    // From inside the library's folder the first two names lead to a real file, so only the form
    // of the path can cause the refusal. The working directory stays changed for the rest of the
    // process.
    ASSERT_EQ(chdir(folder.c_str()), 0);
    for (const std::string relative :
         {fileName(kProbeLibrary), "./" + fileName(kProbeLibrary), std::string("libz.so.1")}) {
        SCOPED_TRACE(relative);
        EXPECT_EQ(kplatform::loadLibrary(relative), nullptr);
        EXPECT_NE(kplatform::lastLibraryError().find("relative"), std::string::npos);
        EXPECT_EQ(kplatform::loadedLibraryHandle(relative), nullptr);
    }
    // An absolute path gets past that refusal, and the message then names the file that failed to
    // load.
    EXPECT_EQ(kplatform::loadLibrary("/nonexistent/libnothing.so"), nullptr);
    EXPECT_NE(kplatform::lastLibraryError().find("libnothing"), std::string::npos);
}

} // namespace

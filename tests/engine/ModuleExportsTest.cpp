// The module as the host sees it: loaded at run time, entries found by name, and nothing else
// visible.
#include "TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

#include <dlfcn.h>
#include <gtest/gtest.h>

class KPallexManager;

namespace {

class ModuleExports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kpallex::test::writeHostConfig(
            {QStringLiteral(R"(cloud/doverozoda/common/vane_switch={"kpallex":[60,128,5]})")});
        m_handle = dlopen(QFile::encodeName(modulePath()).constData(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr) << dlerror();
    }
    // The module stays loaded: its manager lives until the process ends, as in the host.

    static QString modulePath() { return kpallex::test::moduleDir() + "/libkpallex.so"; }
    template <typename F> F entry(const char *name) const
    {
        return reinterpret_cast<F>(dlsym(m_handle, name));
    }

    void *m_handle = nullptr;
};

TEST_F(ModuleExports, HandOutOneManager)
{
    using GetManager = KPallexManager *(*)();
    const auto getManager = entry<GetManager>("GetKPallexManagerInstance");
    ASSERT_NE(getManager, nullptr);
    KPallexManager *manager = getManager();
    EXPECT_NE(manager, nullptr);
    EXPECT_EQ(getManager(), manager);
}

TEST_F(ModuleExports, AnswerWhichProjectsAreServed)
{
    using SupportProject = bool (*)(qint64);
    const auto supportProject = entry<SupportProject>("supportProject");
    ASSERT_NE(supportProject, nullptr);
    EXPECT_TRUE(supportProject(60));
    EXPECT_TRUE(supportProject(128));
    EXPECT_TRUE(supportProject(5));
    EXPECT_FALSE(supportProject(0));
    EXPECT_FALSE(supportProject(-60));
    EXPECT_FALSE(supportProject(61));
}

TEST_F(ModuleExports, GiveTheModuleVersionUnderItsDecoratedName)
{
    using GetVersion = QString (*)();
    const auto getVersion = entry<GetVersion>("_Z10getVersionv");
    ASSERT_NE(getVersion, nullptr);
    EXPECT_EQ(getVersion(), QStringLiteral("6.0.0"));
}

TEST_F(ModuleExports, ShowNothingButTheExportList)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {"-DC", "--defined-only", modulePath()});
    ASSERT_TRUE(nm.waitForFinished(30000));
    ASSERT_EQ(nm.exitCode(), 0);
    const QStringList lines =
        QString::fromLocal8Bit(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // The export list: three engine entries, the script factory, and the helpers other host
    // components link against.
    const QRegularExpression allowed(QStringLiteral(
        "^(GetKPallexManagerInstance|supportProject|GetExtensionJsApiObj|getVersion\\(\\)|"
        "getJsonData\\(QJsonObject const&\\)|KPallexAes::.*|"
        "KPallexError::setError\\(KPallexError::Error, long long, QString const&\\)|"
        "KPallexCommonFilters::.*)$"));
    QStringList names;
    for (const QString &line : lines) {
        // "<address> <type> <name>"; a lower-case type is a local symbol, and the sanitizer
        // runtime's hooks are not the module's.
        const QString type = line.section(QLatin1Char(' '), 1, 1);
        const QString name = line.section(QLatin1Char(' '), 2);
        if (type.size() == 1 && type.at(0).isLower() && !QStringLiteral("uvw").contains(type))
            continue;
        if (name.startsWith(QLatin1String("__asan")) || name.startsWith(QLatin1String("__ubsan")) ||
            name.startsWith(QLatin1String("__sanitizer")) ||
            name.startsWith(QLatin1String("__lsan")))
            continue;
        names << name;
        EXPECT_TRUE(allowed.match(name).hasMatch()) << "exported: " << name.toStdString();
    }
    for (const char *required : {"GetKPallexManagerInstance", "supportProject", "getVersion()"})
        EXPECT_TRUE(names.contains(QLatin1String(required))) << "missing: " << required;
}

} // namespace

// The host program driven as a person or a script drives it: commands on standard input, one
// JSON object per line per event on standard output.
#include "TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

// Readable failure messages for texts.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

struct HostRun
{
    int exitCode = -1;
    QList<QJsonObject> events;

    QList<QJsonObject> named(const QString &name) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &event : events) {
            if (event.value("event").toString() == name)
                found << event;
        }
        return found;
    }
};

HostRun runHost(const QByteArray &commands, const QStringList &arguments = {},
                const QString &hostDir = kpallex::test::hostDir())
{
    HostRun run;
    QByteArray out;
    run.exitCode =
        kpallex::test::runProcess(hostDir + "/kpallex-host", arguments, &out, 30000, commands);
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << "not one JSON object: " << line.data();
        run.events << document.object();
    }
    return run;
}

QList<qint64> ids(const QJsonValue &array)
{
    QList<qint64> list;
    for (const QJsonValue &id : array.toArray())
        list << id.toVariant().toLongLong();
    return list;
}

TEST(HostProgram, PrintsTheModuleVersionAndTheProjectsItServes)
{
    kpallex::test::writeHostConfig({});
    const HostRun run = runHost("quit\n");
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.named("version").size(), 1);
    EXPECT_EQ(run.named("version").first().value("version").toString(), "6.0.0");
    EXPECT_EQ(run.named("version").first().value("folderVersion").toString(), "6.0.0");
    ASSERT_EQ(run.named("projects").size(), 1);
    EXPECT_EQ(ids(run.named("projects").first().value("projects")), (QList<qint64>{60, 128}));
    ASSERT_FALSE(run.events.isEmpty());
    EXPECT_EQ(run.events.last().value("event").toString(), "quit");
}

TEST(HostProgram, AsksTheModuleAboutTheProjectsOfItsCloudSwitch)
{
    kpallex::test::writeHostConfig({R"(cloud/doverozoda/common/vane_switch={"kpallex":[60,5],)"
                                    R"("korrery":[128,9]})"});
    const HostRun run = runHost("projects 0 5 61\n");
    EXPECT_EQ(run.exitCode, 0);
    const QList<QJsonObject> projects = run.named("projects");
    ASSERT_EQ(projects.size(), 2);
    EXPECT_EQ(ids(projects.at(0).value("projects")), (QList<qint64>{5, 60}));
    EXPECT_EQ(ids(projects.at(0).value("notServed")), (QList<qint64>{9, 128}));
    EXPECT_EQ(ids(projects.at(1).value("projects")), (QList<qint64>{5}));
    EXPECT_EQ(ids(projects.at(1).value("notServed")), (QList<qint64>{0, 61}));
}

TEST(HostProgram, RunsEveryCommandAndQuitsAtTheEndOfItsInput)
{
    kpallex::test::writeHostConfig({});
    const HostRun run = runHost("# a comment\n"
                                "init\n"
                                "watch 60 5\n"
                                "get 60 5\n"
                                "getex 60 5\n"
                                "group 60 7\n"
                                "tr 60 hello Hello there\n"
                                "trs 60 hello\n"
                                "filter 60 company_id 42\n"
                                "unfilter 60 company_id\n"
                                R"(push {"action":"orrery_cmd"} {"id":1})"
                                "\n"
                                R"(push [[{"action":"orrery_cmd"},{"id":2}]])"
                                "\n"
                                "account 60\n"
                                "unwatch 60 5\n"
                                "sleep 10\n"
                                "version\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.named("error").isEmpty())
        << QJsonDocument(run.named("error").value(0)).toJson().constData();
    const QList<QJsonObject> data = run.named("data");
    ASSERT_EQ(data.size(), 3);
    EXPECT_FALSE(data.at(0).value("found").toBool());
    ASSERT_EQ(run.named("translation").size(), 1);
    EXPECT_EQ(run.named("translation").first().value("text").toString(), "Hello there");
    EXPECT_EQ(run.named("version").size(), 2);
    EXPECT_EQ(run.events.last().value("event").toString(), "quit");
}

TEST(HostProgram, ReportsBadCommandsAndWaitsThatTimeOut)
{
    kpallex::test::writeHostConfig({});
    const HostRun run = runHost("frobnicate\n"
                                "get 60\n"
                                "wait initFinished 60 50\n"
                                "wait version\n"
                                "quit\n"
                                "version\n");
    EXPECT_EQ(run.exitCode, 0);
    const QList<QJsonObject> errors = run.named("error");
    ASSERT_EQ(errors.size(), 3);
    EXPECT_EQ(errors.at(0).value("text").toString(), "unknown command: frobnicate");
    EXPECT_EQ(errors.at(1).value("text").toString(), "usage: get PID MODULE");
    EXPECT_EQ(errors.at(2).value("text").toString(), "timed out waiting for initFinished/60");
    EXPECT_EQ(run.named("version").size(), 1) << "the start-up version satisfies the wait; "
                                                 "nothing runs after quit";
}

TEST(HostProgram, StartsTheModuleAndLetsItStopWhenQuitting)
{
    kpallex::test::writeHostConfig(kpallex::test::writeProvisioning());
    QElapsedTimer clock;
    clock.start();
    const HostRun run = runHost("init\ninit\nsleep 100\nquit\n");
    EXPECT_EQ(run.exitCode, 0);
    // The worker stops within the first of the two 2000 ms waits.
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_TRUE(run.named("error").isEmpty());
    ASSERT_FALSE(run.events.isEmpty());
    EXPECT_EQ(run.events.last().value("event").toString(), "quit");
}

TEST(HostProgram, LoadsTheModuleOfTheNewestVersionFolder)
{
    kpallex::test::writeHostConfig({});
    // An installed host of its own: the program, its libraries and three module folders.
    const QString host = kpallex::test::makeDir("host");
    for (const char *file : {"kpallex-host", "libtolk.so", "libvodizod.so"})
        ASSERT_TRUE(QFile::copy(kpallex::test::hostDir() + "/" + file, host + "/" + file));
    const QString module = kpallex::test::moduleDir() + "/libkpallex.so";
    for (const char *folder : {"kpallex_9.1.0", "kpallex_10.0.0"}) {
        QDir().mkpath(host + "/" + folder);
        ASSERT_TRUE(QFile::copy(module, host + "/" + folder + "/libkpallex.so"));
    }
    QDir().mkpath(host + "/kpallex_11.0.0-beta");
    QDir().mkpath(host + "/kpallex_");

    const HostRun run = runHost("quit\n", {}, host);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.named("version").size(), 1);
    const QJsonObject version = run.named("version").first();
    EXPECT_EQ(version.value("folderVersion").toString(), "10.0.0") << "numbers compare as numbers";
    EXPECT_EQ(version.value("module").toString(), host + "/kpallex_10.0.0/libkpallex.so");
    EXPECT_EQ(version.value("version").toString(), "6.0.0");
}

TEST(HostProgram, FailsPlainlyWithoutAModuleFolder)
{
    kpallex::test::writeHostConfig({});
    const QString host = kpallex::test::makeDir("empty-host");
    for (const char *file : {"kpallex-host", "libtolk.so", "libvodizod.so"})
        ASSERT_TRUE(QFile::copy(kpallex::test::hostDir() + "/" + file, host + "/" + file));
    const HostRun run = runHost("quit\n", {}, host);
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.named("error").size(), 1);
    EXPECT_TRUE(run.named("error").first().value("text").toString().startsWith(
        "no kpallex_<version> folder"));
}

TEST(HostProgram, ReadsAScriptFileInsteadOfItsInput)
{
    kpallex::test::writeHostConfig({});
    const QString script = kpallex::test::root() + "/commands.txt";
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("projects 128\nversion");
    file.close();
    const HostRun run = runHost(QByteArray(), {"--script", script});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.named("projects").size(), 2);
    EXPECT_EQ(run.named("version").size(), 2);
    EXPECT_EQ(run.events.last().value("event").toString(), "quit");
}

} // namespace

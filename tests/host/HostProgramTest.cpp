// The host program driven as a person or a script drives it: commands on standard input, one
// JSON object per line per event on standard output.
#include "TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <iterator>

// Readable failure messages for texts.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The outcome of one run of the host program: its exit code and its events in the order they were
// printed.
struct HostRun
{
    int exitCode = -1;
    QList<QJsonObject> events;

    // Keeps the printed order. The list is empty when no such event came, so callers check the
    // size before they take first() or at().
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

// Hands over all commands at once, waits up to 30 seconds for the program to end and then reads
// its output. This suits scripts whose steps do not depend on anything the test does meanwhile;
// LiveHost serves the others.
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
        // A line that is no JSON is reported, and an empty object takes its place in the list, so
        // the events after it are still examined.
        EXPECT_EQ(error.error, QJsonParseError::NoError) << "not one JSON object: " << line.data();
        run.events << document.object();
    }
    return run;
}

// Borrows HostRun's search for the events that a LiveHost has collected.
QList<QJsonObject> named(const QList<QJsonObject> &events, const QString &name)
{
    HostRun run;
    run.events = events;
    return run.named(name);
}

// A host process driven line by line, for what has to happen while it runs.
class LiveHost
{
public:
    // Errors go straight to the test's own error output, which leaves the program's standard
    // output to the events alone.
    explicit LiveHost(const QStringList &arguments = {})
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(kpallex::test::hostDir() + "/kpallex-host", arguments);
    }
    // A failed ASSERT leaves the test before quit(). The process is then killed and waited for, so
    // that none outlives its test.
    ~LiveHost()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Sends the lines and an echo after them, and reads events until the echo: the host has then
    // run every line before it.
    bool run(const QByteArray &lines, int timeoutMs = 10000)
    {
        // Every call has a marker of its own, done 1, done 2 and so on. An echo that arrives late
        // from a call that timed out is not mistaken for the current one.
        const QString marker = QString("done %1").arg(++m_echoes);
        m_process.write(lines + "echo " + marker.toUtf8() + "\n");
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            // Only whole lines are taken. A part of a line stays in the buffer until the rest has
            // arrived, as it would not parse on its own.
            while (m_process.canReadLine()) {
                const QJsonObject event =
                    QJsonDocument::fromJson(m_process.readLine().trimmed()).object();
                if (event.value("event").toString() == "echo" &&
                    event.value("text").toString() == marker)
                    return true;
                events << event;
            }
            // No event loop runs here, so this call is what brings new output in. It waits at most
            // 100 ms, after which the total time is checked again.
            m_process.waitForReadyRead(100);
        }
        return false;
    }

    // Sends quit, closes the input and gives the program ten seconds, returning -1 if it has not
    // ended by then. Output printed since the last run() is added to the events first, so checks
    // on the complete list belong after this call.
    int quit()
    {
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            return -1;
        for (const QByteArray &line : m_process.readAllStandardOutput().split('\n')) {
            if (!line.trimmed().isEmpty())
                events << QJsonDocument::fromJson(line).object();
        }
        return m_process.exitCode();
    }

    // Grows over all calls of run() and quit(). The marker echoes are left out.
    QList<QJsonObject> events;

private:
    QProcess m_process;
    int m_echoes = 0;
};

// The module's settings store, as the module opens it, at its group.
struct ModuleStore
{
    // The group stays open for the life of the object, so keys given to the store are relative to
    // it: 60/filters is stored as 6.0/plugins/kpallex/60/filters.
    ModuleStore() : store(QSettings::NativeFormat, QSettings::UserScope, "Halvern", "Vivura")
    {
        store.beginGroup("6.0/plugins/kpallex");
    }
    // A project's shared state under its name ("notify", or "notify_lang" with language packs).
    void writeState(qint64 projectId, const QString &name, const QStringList &list)
    {
        // The name appears twice in the key: project 60 and notify give 60/notify/notify.
        store.setValue(QString("%1/%2/%2").arg(projectId).arg(name), list);
        // The host is another process and sees the value only once it has been written to disk.
        store.sync();
    }
    QSettings store;
};

// Goes through QVariant because project ids are 64-bit, while QJsonValue::toInt() returns an int.
QList<qint64> ids(const QJsonValue &array)
{
    QList<qint64> list;
    for (const QJsonValue &id : array.toArray())
        list << id.toVariant().toLongLong();
    return list;
}

// The only command is quit, so the version and the projects seen here are what the program prints
// by itself at its start. Without a cloud switch the projects served are 60 and 128.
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

// The first projects event comes from the start and lists the switch's own ids, those under
// kpallex as served and the others as not served, both in ascending order. The second answers the
// command and sorts just the three ids given: 5 is served, 0 and 61 are not.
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

// Every line here is valid, so no error may appear, and the script has no quit: the end of the
// input must bring the same quit event. push appears in both its forms, as headers followed by a
// body and as a list of such pairs.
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
                                "lag start\n"
                                "sleep 10\n"
                                "lag stop\n"
                                "trim\n"
                                "version\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.named("error").isEmpty())
        << QJsonDocument(run.named("error").value(0)).toJson().constData();
    const QList<QJsonObject> data = run.named("data");
    // The three queries get, getex and group account for these events. The module has no data, so
    // the first one reports nothing found.
    ASSERT_EQ(data.size(), 3);
    EXPECT_FALSE(data.at(0).value("found").toBool());
    ASSERT_EQ(run.named("translation").size(), 1);
    // The default text of tr runs to the end of the line, so its blank is kept.
    EXPECT_EQ(run.named("translation").first().value("text").toString(), "Hello there");
    // One version from the start and one from the command.
    EXPECT_EQ(run.named("version").size(), 2);
    ASSERT_EQ(run.named("lag").size(), 1);
    EXPECT_GE(run.named("lag").first().value("ticks").toInt(), 1) << "a 1 ms timer over 10 ms";
    EXPECT_GE(run.named("lag").first().value("longestMs").toDouble(), 0.0);
    EXPECT_EQ(run.named("trim").size(), 1);
    EXPECT_EQ(run.events.last().value("event").toString(), "quit");
}

// A bad command is reported and the program goes on with the next line; even the exit code stays
// 0. The first wait runs into its limit of 50 ms and counts as the third error.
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

// Each bad line is followed by an echo, and all go to a single run of the program. The echoes then
// show which error belongs to which line, and that each line gave exactly one.
TEST(HostProgram, AnswersEveryBadFormOfEveryCommandWithOneError)
{
    kpallex::test::writeHostConfig({});
    struct Case
    {
        const char *line;
        const char *error; // the start of the error's text
    };
    // Every line here has to be refused, and not merely for its message: if quit now were carried
    // out, the cases below it would never run. Ids must be whole decimal numbers, so 1e3 and 1.5
    // are errors, as are negative ids and a module id of 0.
    const Case cases[] = {
        {"version now", "usage: version"},
        {"projects 60 x", "not a project id: x"},
        {"projects 1e3", "not a project id: 1e3"},
        {"attributes all", "usage: attributes"},
        {"init 60", "usage: init"},
        {"watch 60", "usage: watch PID MODULE"},
        {"watch -1 -1", "usage: watch PID MODULE"},
        {"watch 60 0", "usage: watch PID MODULE"},
        {"unwatch 60 x", "usage: unwatch PID MODULE"},
        {"unwatch -60 101", "usage: unwatch PID MODULE"},
        {"get 60 -101", "usage: get PID MODULE"},
        {"get 60 1.5", "usage: get PID MODULE"},
        {"getex x 101", "usage: getex PID MODULE"},
        {"group 60", "usage: group PID GROUP"},
        {"group 60 -7", "usage: group PID GROUP"},
        {"tr 60", "usage: tr PID KEY [DEFAULT]"},
        {"tr -60 key", "usage: tr PID KEY [DEFAULT]"},
        {"trs 0 key", "usage: trs PID KEY"},
        {"trs 60 key more", "usage: trs PID KEY"},
        {"filter 60 lang", "usage: filter PID KEY VALUE"},
        {"filter -1 lang de_DE", "usage: filter PID KEY VALUE"},
        {"unfilter x lang", "usage: unfilter PID KEY"},
        {"push", "usage: push"},
        {"push notjson", "push: headers are a JSON object"},
        {R"(push {"action":"orrery_cmd"})", "push: the body is one JSON value"},
        {R"(push {"action":"orrery_cmd"} not json)", "push: the body is one JSON value"},
        {R"(push {"action":"orrery_cmd"} {"op":2} {"op":3})", "push: the body is one JSON value"},
        {R"(push [{"action":"orrery_cmd"}])", "push: each message is [HEADERS, BODY]"},
        {R"(push [[{"action":"orrery_cmd"}, {"op":2}])", "push: not a JSON list"},
        {"account -1", "usage: account [PID]"},
        {"account 60 61", "usage: account [PID]"},
        {"wait", "usage: wait EVENT [PID] [TIMEOUT-MS]"},
        {"wait data x", "usage: wait EVENT [PID] [TIMEOUT-MS]"},
        {"wait data -60", "usage: wait EVENT [PID] [TIMEOUT-MS]"},
        {"wait data 60 -5", "usage: wait EVENT [PID] [TIMEOUT-MS]"},
        {"wait data 60 5 6", "usage: wait EVENT [PID] [TIMEOUT-MS]"},
        {"sleep", "usage: sleep MS"},
        {"sleep -1", "usage: sleep MS"},
        {"sleep soon", "usage: sleep MS"},
        {"quit now", "usage: quit"},
        {"status -60", "usage: status PID"},
        {"state", "usage: state PID"},
        {"state 0", "usage: state PID"},
        {"signin -5", "usage: signin USERID"},
        {"signin 5 6", "usage: signin USERID"},
        {"lag", "usage: lag start|stop"},
        {"lag later", "usage: lag start|stop"},
        {"trim now", "usage: trim"},
        {"frobnicate 60", "unknown command: frobnicate"},
    };
    QByteArray commands;
    for (size_t i = 0; i < std::size(cases); ++i)
        commands += QByteArray(cases[i].line) + "\necho " + QByteArray::number(int(i)) + "\n";
    const HostRun run = runHost(commands + "quit\n");
    EXPECT_EQ(run.exitCode, 0);

    // The errors printed before a case's echo, and after the one before it, are that case's.
    QList<QStringList> errors{QStringList()};
    // Starts with one empty list and opens another at each echo. With n cases there are n + 1
    // lists, the last for whatever follows the final echo, which must be empty.
    for (const QJsonObject &event : run.events) {
        if (event.value("event").toString() == "error")
            errors.last() << event.value("text").toString();
        else if (event.value("event").toString() == "echo")
            errors << QStringList();
    }
    // Has to hold before the loop below, which reads one list for each case.
    ASSERT_EQ(errors.size(), int(std::size(cases)) + 1);
    EXPECT_TRUE(errors.last().isEmpty()) << errors.last().join(" | ").toStdString();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].line);
        ASSERT_EQ(errors.at(int(i)).size(), 1) << errors.at(int(i)).join(" | ").toStdString();
        // Only the beginning is compared, so the table can leave out the rest of a longer message.
        EXPECT_TRUE(errors.at(int(i)).first().startsWith(QLatin1String(cases[i].error)))
            << errors.at(int(i)).first().toStdString();
    }
}

// Starting twice must not be an error, and the short sleep leaves the module time to start its
// work before quit. The clock covers the whole run, including the start of the program.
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

// Compared as text, 9.1.0 would come after 10.0.0, so the choice of 10.0.0 shows a comparison by
// number. The folders 11.0.0-beta and the one with no version at all must not be chosen.
TEST(HostProgram, LoadsTheModuleOfTheNewestVersionFolder)
{
    kpallex::test::writeHostConfig({});
    // An installed host of its own: the program, its libraries and three module folders.
    const QString host = kpallex::test::makeDir("host");
    // The program is copied with the two libraries into a folder of its own, so that its search
    // for module folders happens there and not in the build's own folder.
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
    // The same library lies in both folders and gives its own version, independent of the folder's
    // name.
    EXPECT_EQ(version.value("version").toString(), "6.0.0");
}

// The libraries are copied along so that the program itself can start; the only thing it lacks is
// a module folder. That ends the run with exit code 1 and a single error.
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

// The last line of the script has no newline and must still be carried out. Each count of two is
// one event from the start and one from the script, and the end of the file quits like the end of
// the input.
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

// A wait also accepts events printed before it began, but only back to the latest step. The first
// wait ignores the answer from before the step and times out; the second is satisfied by the
// answer printed after it. Exactly one error is therefore expected.
TEST(HostProgram, WaitsAfterAStepOnlyForWhatTheStepCauses)
{
    kpallex::test::writeHostConfig({});
    const HostRun run = runHost("get 60 101\n"
                                "step the second part\n"
                                "wait data 60 50\n"
                                "get 60 101\n"
                                "wait data 60 50\n"
                                "echo all done\n");
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.named("step").size(), 1);
    EXPECT_EQ(run.named("step").first().value("title").toString(), "the second part");
    const QList<QJsonObject> errors = run.named("error");
    ASSERT_EQ(errors.size(), 1) << "the answer printed after the step satisfies the second wait";
    EXPECT_EQ(errors.first().value("text").toString(), "timed out waiting for data/60");
    ASSERT_EQ(run.named("echo").size(), 1);
    EXPECT_EQ(run.named("echo").first().value("text").toString(), "all done");
}

// Times are milliseconds since 1970 from the clock that the test reads too, so they must lie
// between the two readings around the run and must not go backwards.
TEST(HostProgram, StampsEveryEventWithItsTimeOnlyWhenAsked)
{
    kpallex::test::writeHostConfig({});
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const HostRun timed = runHost("version\nget 60 101\n", {"--timestamps"});
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_EQ(timed.exitCode, 0);
    // The least that must come: version and projects from the start, then one answer to each of
    // the two commands.
    ASSERT_GE(timed.events.size(), 4);
    qint64 previous = before;
    for (const QJsonObject &event : timed.events) {
        // Too large for a 32-bit int, hence the way through QVariant.
        const qint64 time = event.value("time").toVariant().toLongLong();
        EXPECT_GE(time, previous) << QJsonDocument(event).toJson().constData();
        EXPECT_LE(time, after);
        previous = time;
    }
    for (const QJsonObject &event : runHost("version\n").events)
        EXPECT_FALSE(event.contains("time"));
}

// The cases are an unknown option, an option without its file, the same option twice and a stray
// word. Each ends the program with exit code 1 and one usage error before the waiting quit
// matters.
TEST(HostProgram, RefusesArgumentsItDoesNotKnow)
{
    kpallex::test::writeHostConfig({});
    const QList<QStringList> cases = {
        {"--verbose"}, {"--script"}, {"--script", "a.txt", "--script", "b.txt"}, {"extra"}};
    for (const QStringList &arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const HostRun run = runHost("quit\n", arguments);
        EXPECT_EQ(run.exitCode, 1);
        ASSERT_EQ(run.named("error").size(), 1);
        EXPECT_TRUE(run.named("error").first().value("text").toString().startsWith("usage:"));
    }
}

// The test stores the shared state itself and asks the program for it. The date must come back in
// ISO form: Sat Dec 26 12:37:03 2026 becomes 2026-12-26T12:37:03.
TEST(HostProgram, ReportsTheSharedStateTheModuleStoredForAProject)
{
    kpallex::test::writeHostConfig({});
    ModuleStore module;
    // As the module writes it: the next probe in Qt's text date form, the config version, the
    // change stamp and, with language packs, three more fields under the other name.
    module.writeState(60, "notify", {"Sat Dec 26 12:37:03 2026", "7", "1798286332267"});
    // Lies under the other name and has six fields; status must find it without being told which
    // name the project uses.
    module.writeState(61, "notify_lang",
                      {"Mon Jan 4 08:00:00 2027", "12", "1798286332268", "true", "3", "false"});
    module.writeState(62, "notify", {"Sat Dec 26 12:37:03 2026", "7"});

    struct Case
    {
        qint64 project;
        bool stored;
        qint64 configVersion;
        qint64 changeStamp;
        const char *nextProbe;
    };
    // When no usable state is stored, the numbers are 0 and the date is empty, whether the list
    // was too short or missing altogether.
    const Case cases[] = {
        {60, true, 7, 1798286332267, "2026-12-26T12:37:03"},
        {61, true, 12, 1798286332268, "2027-01-04T08:00:00"},
        {62, false, 0, 0, ""}, // a list too short for a state
        {63, false, 0, 0, ""}, // nothing stored
    };
    const HostRun run = runHost("status 60\nstatus 61\nstatus 62\nstatus 63\nstatus x\n");
    EXPECT_EQ(run.exitCode, 0);
    const QList<QJsonObject> statuses = run.named("status");
    // ASSERT, because the loop below uses each status's position as an index into cases. The bad
    // line status x gives an error and no status, so it does not shift the positions.
    ASSERT_EQ(statuses.size(), int(std::size(cases)));
    for (int i = 0; i < statuses.size(); ++i) {
        const Case &expected = cases[i];
        const QJsonObject &status = statuses.at(i);
        SCOPED_TRACE(expected.project);
        EXPECT_EQ(status.value("project").toVariant().toLongLong(), expected.project);
        EXPECT_EQ(status.value("stored").toBool(), expected.stored);
        EXPECT_EQ(status.value("configVersion").toVariant().toLongLong(), expected.configVersion);
        EXPECT_EQ(status.value("changeStamp").toVariant().toLongLong(), expected.changeStamp);
        EXPECT_EQ(status.value("nextProbe").toString(), expected.nextProbe);
        // The module was never started: no data, nothing inited.
        EXPECT_FALSE(status.value("inited").toBool());
        EXPECT_EQ(status.value("modules").toArray().size(), 0);
    }
    ASSERT_EQ(run.named("error").size(), 1);
    EXPECT_EQ(run.named("error").first().value("text").toString(), "usage: status PID");
}

TEST(HostProgram, FollowsChangesOfASharedStateButNotOfItsNeighbours)
{
    kpallex::test::writeHostConfig({});
    ModuleStore module;
    // Written before the program starts, so it is the state from which changes are counted.
    module.writeState(60, "notify", {"Sat Dec 26 12:37:03 2026", "1", "100"});
    LiveHost host;
    // Following twice reports each change once.
    ASSERT_TRUE(host.run("state 60\nstate 60\n"));
    EXPECT_TRUE(named(host.events, "state").isEmpty()) << "what is stored already is no change";

    // The filters live beside the state, and another project's state beside this one's.
    module.store.setValue("60/filters", QVariantMap{{"user_id", "7"}});
    module.store.sync();
    module.writeState(128, "notify", {"Sat Dec 26 12:40:00 2026", "5", "200"});
    // Silence can only be shown by waiting: the 300 ms give a report of the neighbours' changes
    // time to arrive, if there were one.
    ASSERT_TRUE(host.run("sleep 300\n"));
    EXPECT_TRUE(named(host.events, "state").isEmpty());

    module.writeState(60, "notify", {"Sat Dec 26 13:37:03 2026", "2", "300"});
    // The wait of 5000 ms stays below the 10000 ms that run() allows, so a missing report shows as
    // an error event and not only as a run that failed.
    ASSERT_TRUE(host.run("wait state 60 5000\n"));
    // The version and the stamp stay as they were and only the next probe moves by an hour.
    module.writeState(60, "notify", {"Sat Dec 26 14:37:03 2026", "2", "300"});
    ASSERT_TRUE(host.run("wait state 60 5000\n"));
    // Quitting before the events are counted also brings in late ones. If following twice reported
    // twice, there would be more than two.
    EXPECT_EQ(host.quit(), 0);

    EXPECT_TRUE(named(host.events, "error").isEmpty())
        << QJsonDocument(named(host.events, "error").value(0)).toJson().constData();
    const QList<QJsonObject> states = named(host.events, "state");
    ASSERT_EQ(states.size(), 2);
    EXPECT_EQ(states.at(0).value("project").toInt(), 60);
    EXPECT_EQ(states.at(0).value("configVersion").toInt(), 2);
    EXPECT_EQ(states.at(0).value("nextProbe").toString(), "2026-12-26T13:37:03");
    EXPECT_EQ(states.at(1).value("nextProbe").toString(), "2026-12-26T14:37:03")
        << "a new next probe time alone is a change";
}

// The filters are read before and after the sign-in within one run, so the change must reach the
// module without a restart. Both user_id and latest_login_user_id take the new id.
TEST(HostProgram, SignsAUserInWhereTheModuleReadsTheAccount)
{
    kpallex::test::writeHostConfig({});
    const HostRun run = runHost("attributes\nsignin 4242\nattributes\nsignin 0\nsignin me\n");
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.named("signedIn").size(), 1);
    EXPECT_EQ(run.named("signedIn").first().value("userId").toInt(), 4242);
    const QList<QJsonObject> attributes = run.named("attributes");
    ASSERT_EQ(attributes.size(), 2);
    const QJsonObject before = attributes.at(0).value("filters").toObject();
    const QJsonObject after = attributes.at(1).value("filters").toObject();
    EXPECT_EQ(before.value("user_id").toString(), "0");
    EXPECT_EQ(after.value("user_id").toString(), "4242");
    EXPECT_EQ(after.value("latest_login_user_id").toString(), "4242");
    const QList<QJsonObject> errors = run.named("error");
    // The two refused lines are signin 0 and signin me. 0 is the value that the filters show
    // before any sign-in and is not accepted as an id.
    ASSERT_EQ(errors.size(), 2);
    for (const QJsonObject &error : errors)
        EXPECT_EQ(error.value("text").toString(), "usage: signin USERID");
}

} // namespace

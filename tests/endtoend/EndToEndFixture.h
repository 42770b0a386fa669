#pragma once
// End-to-end support: the real module loaded by the real host program, against the local
// Orrery service on loopback, all on the test process's "machine" (its test root, settings
// store and lock folder, which every child process inherits).
//
//   EndToEndMachine machine;
//   ASSERT_TRUE(machine.start());                       // keys, service, host.ini, settings
//   publishVersion(machine.publishedDir(), 60, 3, text);
//   machine.plan(60, {{"kind", "config"}, {"fault", "drop"}});   // spoil project 60's download
//   HostProcess host;
//   ASSERT_TRUE(host.start({"init"}));                  // stdin stays open for more commands
//   ASSERT_TRUE(machine.waitForLog(host.pid(), 60, "KPallexReply::onFinished", "next probe"));
//   machine.service().log();                            // what the module sent
//   host.send("get 60 101");  host.waitForEvent("data");
//   EXPECT_TRUE(host.quit());                           // "quit", then a clean exit
//
// Several HostProcess objects may run at once on one machine: they share the settings store,
// the data folder and the named mutexes as processes of one office suite do. Every wait below
// runs the test's event loop, so the output of every host process keeps being collected.
#include "OrreryServiceProcess.h"

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QSettings>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace kpallex::test {

// One line of the host's log file: "time<TAB>pid<TAB>level<TAB>tag<TAB>message".
struct ModuleLogLine
{
    qint64 pid = 0;
    QString level;
    QString message;

    // The parts of the module's own formats, empty when the line has no such part.
    qint64 projectId() const; // -1 without "projectId:"
    QString function() const;
    QString context() const;
};

class EndToEndMachine
{
public:
    struct Options
    {
        // Test mode (the provisioned access code in "testMagic"): short intervals and the
        // flow-control window below, and the test keys of every project.
        bool testMode = true;
        qint64 requestIntervalSecs = 3600; // "intervalTime": the items' interval
        qint64 randomIntervalSecs = 3600;  // both bounds of the interval after a start-up run
        qint64 flowControlSecs = 86400;    // "FlowControlDuration"
        // More module settings ("key" = value) and host.ini lines ("group/key=value").
        QVariantMap settings;
        QStringList hostConfig;
    };

    EndToEndMachine() = default;
    EndToEndMachine(const EndToEndMachine &) = delete;
    EndToEndMachine &operator=(const EndToEndMachine &) = delete;

    // Writes the provisioning (keys shared with the service), starts the service on an empty
    // published folder, writes host.ini and the module's settings.
    bool start(const Options &options);
    bool start() { return start(Options()); }

    // Adds lines ("group/key=value") to host.ini; the host libraries read it at every call.
    void addHostConfig(const QStringList &lines);

    OrreryServiceProcess &service() { return m_service; }
    const OrreryServiceProcess &service() const { return m_service; }
    QString publishedDir() const { return m_published; }
    // The folder of the module's data files ("<officeHome>/kpallex/").
    QString dataDir() const;
    QString logFile() const;
    QString telemetryFile() const;

    // The keys the module uses (the test forms in test mode), as Latin-1 bytes.
    QByteArray responseKey() const;
    QByteArray iv() const;

    // The module's settings store, fresh from the file (its groups entered).
    QSharedPointer<QSettings> settings() const;
    void writeSettings(const QVariantMap &values) const;
    // The shared state of a project: its next request time, config version and change stamp
    // (an empty list when none was written) and its flow-control time.
    QStringList sharedState(qint64 projectId) const;
    QDateTime flowControlTime(qint64 projectId) const;

    // The module's log lines, of one process when pid is not 0.
    QList<ModuleLogLine> moduleLog(qint64 pid = 0) const;
    QList<ModuleLogLine> moduleLog(qint64 pid, qint64 projectId, const QString &function,
                                   const QString &contextPrefix = QString()) const;
    // Waits until at least `count` such lines were written; runs the event loop meanwhile.
    bool waitForLog(qint64 pid, qint64 projectId, const QString &function,
                    const QString &contextPrefix = QString(), int count = 1,
                    int timeoutMs = 15000) const;

    // Plans a fault of the service (as OrreryServiceProcess::plan) for one project's requests
    // only: the projects of one host process make their requests at the same time.
    bool plan(qint64 projectId, QJsonObject fault);

    // The service's requests of one project (its ids in the path), oldest first.
    QList<QJsonObject> requestsOf(qint64 projectId, qint64 sinceSeq = 0) const;
    // Their "kind" fields.
    QStringList kindsOf(qint64 projectId, qint64 sinceSeq = 0) const;
    // The sequence number of the service's newest request (0 before any).
    qint64 lastSeq() const;

private:
    OrreryServiceProcess m_service;
    QString m_published;
    QString m_provisioning;
    QStringList m_hostConfig;
    bool m_testMode = true;
};

// Runs the event loop until `done` holds or the time is up; returns `done()`.
bool waitUntil(const std::function<bool()> &done, int timeoutMs);

// One kpallex-host process of the machine, with its standard input kept open for commands.
class HostProcess
{
public:
    HostProcess();
    ~HostProcess();
    HostProcess(const HostProcess &) = delete;
    HostProcess &operator=(const HostProcess &) = delete;

    // Starts the program (with these arguments) and these first command lines, and waits for
    // its start-up events.
    bool start(const QStringList &commands = {}, const QStringList &arguments = {});
    void send(const QString &commandLine);

    qint64 pid() const { return m_pid; }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

    // The events of one name (and project, when >= 0) printed so far, in order.
    QList<QJsonObject> events(const QString &name, qint64 projectId = -1) const;
    // Waits until `count` such events were printed in all; the newest of them, or an empty
    // object when the time ran out.
    QJsonObject waitForEvent(const QString &name, qint64 projectId = -1, int count = 1,
                             int timeoutMs = 15000);

    // "quit", then waits for the end; true for a normal exit with code 0.
    bool quit(int timeoutMs = 15000);
    // SIGKILL: no clean-up of any kind, as a crash of the suite leaves things.
    void kill();

private:
    void readOutput();

    QProcess m_process;
    qint64 m_pid = 0;
    QByteArray m_pending;
    QList<QJsonObject> m_events;
};

} // namespace kpallex::test

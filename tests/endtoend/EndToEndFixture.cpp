#include "EndToEndFixture.h"

#include "TestEnvironment.h"
#include "foundation/KPallexConfig.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>

namespace kpallex::test {
namespace {

// 32 alphanumeric characters, as a deployment's test access code is.
const QString kAccessCode = QStringLiteral("EndToEndAccessCode0123456789abcd");

QString rootPath(const char *name)
{
    return root() + QLatin1Char('/') + QLatin1String(name);
}

// The text after "name:" up to the next ", " (or the end when `last`).
QString messagePart(const QString &message, const QString &name, bool last)
{
    const QString marker = name + QLatin1Char(':');
    int start = message.startsWith(marker) ? 0 : message.indexOf(QStringLiteral(", ") + marker);
    if (start < 0)
        return QString();
    start = start == 0 ? marker.size() : start + 2 + marker.size();
    if (last)
        return message.mid(start);
    const int end = message.indexOf(QStringLiteral(", "), start);
    return message.mid(start, end < 0 ? -1 : end - start);
}

} // namespace

qint64 ModuleLogLine::projectId() const
{
    bool ok = false;
    const qint64 id = messagePart(message, QStringLiteral("projectId"), false).toLongLong(&ok);
    return ok ? id : -1;
}

QString ModuleLogLine::function() const
{
    return messagePart(message, QStringLiteral("function"), false);
}

QString ModuleLogLine::context() const
{
    return messagePart(message, QStringLiteral("context"), true);
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The loop sleeps until an event comes; the tick wakes it to look at files and logs too.
    QTimer tick;
    tick.start(20);
    while (!done()) {
        if (timer.elapsed() >= timeoutMs)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// --- the machine ---

bool EndToEndMachine::start(const Options &options)
{
    m_testMode = options.testMode;
    m_hostConfig = writeProvisioning(kAccessCode);
    if (m_hostConfig.isEmpty())
        return false;
    m_provisioning = rootPath("provisioning.ini");
    m_published = makeDir(QStringLiteral("published"));
    if (!m_service.start(m_published, m_provisioning))
        return false;

    m_hostConfig << QStringLiteral("dirs/officeHome=") + makeDir(QStringLiteral("office"))
                 << QStringLiteral("files/log=") + logFile()
                 << QStringLiteral("files/telemetry=") + telemetryFile()
                 << QStringLiteral("domains/office_config_api=") + m_service.baseUrl()
                 << QStringLiteral("domains/office_config_cdn=") + m_service.baseUrl()
                 << options.hostConfig;
    writeHostConfig(m_hostConfig);

    QVariantMap settings;
    if (options.testMode) {
        settings.insert(QStringLiteral("testMagic"), kAccessCode);
        settings.insert(QStringLiteral("intervalTime"), options.requestIntervalSecs);
        settings.insert(QStringLiteral("lowestRandomInterval"), options.randomIntervalSecs);
        settings.insert(QStringLiteral("highestRandomInterval"), options.randomIntervalSecs);
        settings.insert(QStringLiteral("FlowControlDuration"), options.flowControlSecs);
    }
    for (auto it = options.settings.cbegin(); it != options.settings.cend(); ++it)
        settings.insert(it.key(), it.value());
    writeSettings(settings);
    return true;
}

void EndToEndMachine::addHostConfig(const QStringList &lines)
{
    m_hostConfig << lines;
    writeHostConfig(m_hostConfig);
}

QString EndToEndMachine::dataDir() const
{
    return rootPath("office") + QStringLiteral("/kpallex/");
}

QString EndToEndMachine::logFile() const
{
    return rootPath("kpallex.log");
}

QString EndToEndMachine::telemetryFile() const
{
    return rootPath("telemetry.jsonl");
}

QByteArray EndToEndMachine::responseKey() const
{
    const QSettings keys(m_provisioning, QSettings::IniFormat);
    return keys
        .value(m_testMode ? QStringLiteral("keys/responseKeyTest")
                          : QStringLiteral("keys/responseKey"))
        .toString()
        .toLatin1();
}

QByteArray EndToEndMachine::iv() const
{
    const QSettings keys(m_provisioning, QSettings::IniFormat);
    return keys.value(QStringLiteral("keys/iv")).toString().toLatin1();
}

QSharedPointer<QSettings> EndToEndMachine::settings() const
{
    const QSharedPointer<QSettings> store = KPallexConfig::createSettingsStore();
    // Another process wrote the file: drop what this process's settings cache holds.
    store->sync();
    return store;
}

void EndToEndMachine::writeSettings(const QVariantMap &values) const
{
    const QSharedPointer<QSettings> store = settings();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        store->setValue(it.key(), it.value());
    store->sync();
}

QStringList EndToEndMachine::sharedState(qint64 projectId) const
{
    // Outside language-pack mode the list lies under pid/notify/notify.
    return settings()->value(QStringLiteral("%1/notify/notify").arg(projectId)).toStringList();
}

QDateTime EndToEndMachine::flowControlTime(qint64 projectId) const
{
    return settings()
        ->value(QStringLiteral("%1/previousFlowControlTime").arg(projectId))
        .toDateTime();
}

QList<ModuleLogLine> EndToEndMachine::moduleLog(qint64 pid) const
{
    QList<ModuleLogLine> lines;
    QFile file(logFile());
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QList<QByteArray> fields = raw.split('\t');
        if (fields.size() < 5)
            continue;
        ModuleLogLine line;
        line.pid = fields.at(1).toLongLong();
        if (pid != 0 && line.pid != pid)
            continue;
        line.level = QString::fromUtf8(fields.at(2));
        // The message is everything after the fourth tab, tabs of its own included.
        int start = 0;
        for (int i = 0; i < 4; ++i)
            start = raw.indexOf('\t', start) + 1;
        line.message = QString::fromUtf8(raw.mid(start));
        lines << line;
    }
    return lines;
}

QList<ModuleLogLine> EndToEndMachine::moduleLog(qint64 pid, qint64 projectId,
                                                const QString &function,
                                                const QString &contextPrefix) const
{
    QList<ModuleLogLine> found;
    for (const ModuleLogLine &line : moduleLog(pid)) {
        if ((projectId < 0 || line.projectId() == projectId) && line.function() == function &&
            line.context().startsWith(contextPrefix))
            found << line;
    }
    return found;
}

bool EndToEndMachine::waitForLog(qint64 pid, qint64 projectId, const QString &function,
                                 const QString &contextPrefix, int count, int timeoutMs) const
{
    return waitUntil(
        [&] { return moduleLog(pid, projectId, function, contextPrefix).size() >= count; },
        timeoutMs);
}

bool EndToEndMachine::plan(qint64 projectId, QJsonObject fault)
{
    // Downloads are served under /cdn/, everything else under the project's API path.
    static const QStringList downloads{QStringLiteral("config"), QStringLiteral("patch"),
                                       QStringLiteral("langpack"), QStringLiteral("langpatch")};
    const bool download = downloads.contains(fault.value(QLatin1String("kind")).toString());
    fault.insert(QStringLiteral("path"),
                 (download ? QStringLiteral("/cdn/%1/*") : QStringLiteral("/api/v3/project/%1/*"))
                     .arg(projectId));
    return m_service.plan(fault);
}

QList<QJsonObject> EndToEndMachine::requestsOf(qint64 projectId, qint64 sinceSeq) const
{
    const QRegularExpression ofProject(QStringLiteral("^/(api/v3/project|cdn)/%1/").arg(projectId));
    QList<QJsonObject> found;
    for (const QJsonObject &entry : m_service.log(sinceSeq)) {
        if (ofProject.match(entry.value(QLatin1String("path")).toString()).hasMatch())
            found << entry;
    }
    return found;
}

QStringList EndToEndMachine::kindsOf(qint64 projectId, qint64 sinceSeq) const
{
    QStringList kinds;
    for (const QJsonObject &entry : requestsOf(projectId, sinceSeq))
        kinds << entry.value(QLatin1String("kind")).toString();
    return kinds;
}

qint64 EndToEndMachine::lastSeq() const
{
    const QList<QJsonObject> entries = m_service.log(0);
    return entries.isEmpty() ? 0
                             : entries.last().value(QLatin1String("seq")).toVariant().toLongLong();
}

// --- one host process ---

HostProcess::HostProcess()
{
    // Sanitizer reports of the host go to the test's own error output.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readOutput(); });
}

HostProcess::~HostProcess()
{
    if (!isRunning())
        return;
    // Without input the host quits by itself; a host that hangs is not left behind.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000))
        kill();
}

bool HostProcess::start(const QStringList &commands, const QStringList &arguments)
{
    m_process.start(hostDir() + QStringLiteral("/kpallex-host"), arguments);
    if (!m_process.waitForStarted(10000))
        return false;
    m_pid = m_process.processId();
    for (const QString &command : commands)
        send(command);
    // The start-up prints the version before any command runs.
    return !waitForEvent(QStringLiteral("version")).isEmpty();
}

void HostProcess::send(const QString &commandLine)
{
    m_process.write(commandLine.toUtf8() + '\n');
    m_process.waitForBytesWritten(1000);
}

void HostProcess::readOutput()
{
    m_pending += m_process.readAllStandardOutput();
    int end = 0;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            m_events << document.object();
        else if (!line.isEmpty())
            m_events << QJsonObject{{QStringLiteral("event"), QStringLiteral("unparsed")},
                                    {QStringLiteral("text"), QString::fromUtf8(line)}};
    }
}

QList<QJsonObject> HostProcess::events(const QString &name, qint64 projectId) const
{
    QList<QJsonObject> found;
    for (const QJsonObject &event : m_events) {
        if (event.value(QLatin1String("event")).toString() == name &&
            (projectId < 0 ||
             event.value(QLatin1String("project")).toVariant().toLongLong() == projectId))
            found << event;
    }
    return found;
}

QJsonObject HostProcess::waitForEvent(const QString &name, qint64 projectId, int count,
                                      int timeoutMs)
{
    const bool arrived = waitUntil(
        [&] {
            readOutput();
            return events(name, projectId).size() >= count || !isRunning();
        },
        timeoutMs);
    readOutput();
    const QList<QJsonObject> found = events(name, projectId);
    return arrived && found.size() >= count ? found.at(count - 1) : QJsonObject();
}

bool HostProcess::quit(int timeoutMs)
{
    if (isRunning()) {
        send(QStringLiteral("quit"));
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(timeoutMs)) {
            kill();
            return false;
        }
    }
    readOutput();
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

void HostProcess::kill()
{
    if (!isRunning())
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
    readOutput();
}

} // namespace kpallex::test

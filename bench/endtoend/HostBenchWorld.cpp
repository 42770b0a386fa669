#include "HostBenchWorld.h"

#include "../engine/ReplyBenchSupport.h"

#include "version.pb.h"

#include <OrreryServiceProcess.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>

#include <algorithm>

namespace hostbench {

namespace {

constexpr int kModules = 10000;
// A tiny document still holds module 101.
constexpr int kTinyModules = 200;
constexpr qint64 kTinyBytes = 64 * 1024;

QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "kpallex_endtoend_bench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

QString settingsFile(const EndToEndMachine &machine)
{
    return machine.settings()->fileName();
}

bool writePrivateFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
           file.write(bytes) == bytes.size();
}

} // namespace

QByteArray document(qint64 bytes, int generation)
{
    replybench::DocumentShape shape{
        bytes <= kTinyBytes ? kTinyModules : kModules, 0, {kWatchedModule}, generation};
    shape.padding = replybench::paddingFor(replybench::kProtobuf, shape, bytes);
    return replybench::configurationDocument(replybench::kProtobuf, shape);
}

double parseMs(const QByteArray &document)
{
    clientv3::GetVersionData message;
    QElapsedTimer clock;
    clock.start();
    const bool parsed = message.ParseFromArray(document.constData(), document.size());
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    return parsed ? ms : -1;
}

HostWorld::HostWorld()
{
    application();
    // A world of an earlier benchmark in this process left its shared state in the store.
    QFile::remove(settingsFile(m_machine));
    m_ready = m_machine.start();
}

bool HostWorld::publish(qint64 version, const QByteArray &document)
{
    QDir project(m_machine.publishedDir() + QStringLiteral("/%1").arg(kProject));
    for (const QString &name : project.entryList({QStringLiteral("*.bin")}, QDir::Files))
        project.remove(name);
    return kpallex::test::publishDocument(m_machine.publishedDir(), kProject, version, document);
}

std::unique_ptr<HostProcess> HostWorld::startHost(const QStringList &more)
{
    auto host = std::make_unique<HostProcess>();
    const QStringList commands =
        QStringList{QStringLiteral("init"),
                    QStringLiteral("watch %1 %2").arg(kProject).arg(kWatchedModule)} +
        more;
    if (!host->start(commands, {QStringLiteral("--timestamps")}))
        return nullptr;
    return host;
}

bool HostWorld::waitForRunEnd(const HostProcess &host, int count) const
{
    return m_machine.waitForLog(host.pid(), kProject,
                                QStringLiteral("KPallexReply::releaseProcessMutex"),
                                QStringLiteral("mutex unlocked"), count, kWaitMs);
}

void HostWorld::push(HostProcess &host, qint64 version)
{
    host.send(QStringLiteral(
                  R"(push {"action":"orrery_cmd"} {"op":2,"id":%1,"data":{"pid":%2,"ver":%1}})")
                  .arg(version)
                  .arg(kProject));
}

qint64 HostWorld::sharedStamp() const
{
    return m_machine.sharedState(kProject).value(2).toLongLong();
}

Snapshot HostWorld::snapshot() const
{
    Snapshot taken;
    const QDir data(m_machine.dataDir());
    QDirIterator files(data.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            taken.dataFiles.insert(data.relativeFilePath(path), file.readAll());
    }
    QFile settings(settingsFile(m_machine));
    if (settings.open(QIODevice::ReadOnly))
        taken.settings = settings.readAll();
    return taken;
}

void HostWorld::restore(const Snapshot &snapshot) const
{
    QDir data(m_machine.dataDir());
    data.removeRecursively();
    for (auto it = snapshot.dataFiles.cbegin(); it != snapshot.dataFiles.cend(); ++it) {
        const QString path = data.filePath(it.key());
        QDir().mkpath(QFileInfo(path).path());
        QFile::setPermissions(QFileInfo(path).path(), QFileDevice::ReadOwner |
                                                          QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner);
        writePrivateFile(path, it.value());
    }
    writePrivateFile(settingsFile(m_machine), snapshot.settings);
}

Stall stopLag(HostProcess &host, int answers)
{
    host.send(QStringLiteral("lag stop"));
    const QJsonObject lag = host.waitForEvent(QStringLiteral("lag"), -1, answers, kWaitMs);
    return {lag.value(QLatin1String("longestMs")).toDouble(-1),
            lag.value(QLatin1String("longestBusyMs")).toDouble(-1)};
}

double median(std::vector<double> samples)
{
    if (samples.empty())
        return -1;
    const auto middle = samples.begin() + std::ptrdiff_t(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return *middle;
}

double smallest(const std::vector<double> &samples)
{
    return samples.empty() ? -1 : *std::min_element(samples.begin(), samples.end());
}

} // namespace hostbench

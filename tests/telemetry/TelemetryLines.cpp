#include "TelemetryLines.h"

#include "TestEnvironment.h"

#include <QFile>
#include <QJsonDocument>

namespace kpallex::test {

QString telemetryFile()
{
    return root() + QStringLiteral("/telemetry.jsonl");
}

void writeTelemetryHostConfig(const QStringList &extraLines)
{
    writeHostConfig(QStringList{QStringLiteral("files/telemetry=") + telemetryFile()} + extraLines);
}

QList<QJsonObject> readTelemetryEvents()
{
    QList<QJsonObject> events;
    QFile file(telemetryFile());
    if (!file.open(QIODevice::ReadOnly))
        return events;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.isEmpty())
            events.append(QJsonDocument::fromJson(line).object());
    }
    return events;
}

QList<QJsonObject> eventsNamed(const QString &name)
{
    QList<QJsonObject> found;
    for (const QJsonObject &event : readTelemetryEvents()) {
        if (event.value(QLatin1String("name")).toString() == name)
            found.append(event);
    }
    return found;
}

QStringList namesOf(const QList<QJsonObject> &events)
{
    QStringList names;
    for (const QJsonObject &event : events)
        names.append(event.value(QLatin1String("name")).toString());
    return names;
}

QString field(const QJsonObject &event, const char *name)
{
    return event.value(QLatin1String("fields")).toObject().value(QLatin1String(name)).toString();
}

} // namespace kpallex::test

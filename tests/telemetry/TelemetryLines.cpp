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

} // namespace kpallex::test

#pragma once
// The telemetry file of the host's sink in the test root, and the events read back from it.
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace kpallex::test {

// The file that host.ini names as the sink's telemetry file.
QString telemetryFile();
// host.ini lines that point the sink at telemetryFile(); extra lines are appended.
void writeTelemetryHostConfig(const QStringList &extraLines = {});
// Every event the sink wrote, in order: {"name", "fields", "sampleBase"}.
QList<QJsonObject> readTelemetryEvents();
// The events of one name among them, in order.
QList<QJsonObject> eventsNamed(const QString &name);
// The names of events, in their order.
QStringList namesOf(const QList<QJsonObject> &events);
// One field of an event; empty when it has none of that name.
QString field(const QJsonObject &event, const char *name);

} // namespace kpallex::test

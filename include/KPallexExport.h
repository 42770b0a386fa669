#pragma once
// The module's export declarations. Everything else in libkpallex.so is hidden.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#define KPALLEX_EXPORT __attribute__((visibility("default")))

class KPallexManager;
class QJsonObject;

extern "C" {
KPALLEX_EXPORT KPallexManager *GetKPallexManagerInstance();
KPALLEX_EXPORT bool supportProject(qint64 projectId);
}

// The module's version text, "6.0.0".
KPALLEX_EXPORT QString getVersion();

// Compact JSON of an object: UTF-8, no whitespace, members in ascending key order.
KPALLEX_EXPORT QByteArray getJsonData(const QJsonObject &object);

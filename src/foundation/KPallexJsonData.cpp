#include "KPallexExport.h"

#include <QJsonDocument>
#include <QJsonObject>

QByteArray getJsonData(const QJsonObject &object)
{
    // A QJsonObject keeps its members sorted by key, so the compact text is canonical.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

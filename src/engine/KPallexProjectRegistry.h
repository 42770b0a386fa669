#pragma once
// Which projects this module serves, and the item that describes each. The set comes from the
// host's cloud value "doverozoda/common/vane_switch": per product key ("kpallex" for this
// module, "korrery" for another client of the service) a list of project ids. Both tables are
// built once per process on first use and only read afterwards, from any thread.
#include "engine/KPallexItem.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QStringList>

#include <functional>

namespace KPallexProjectRegistry {

using ProductProjectMap = QMap<QString, QList<qint64>>;
using ProjectItemMap = QMap<qint64, KPallexItem>;

constexpr qint64 defaultProjectId()
{
    return 60;
}
// The projects that must stand in one of the two lists (60 and 128).
const QList<qint64> &requiredProjectIds();

// The building steps, exposed so that each rule can be checked on its own.
QJsonObject readProductSwitch();
// The switch text as the cloud gives it: an empty object unless it is a JSON object.
QJsonObject parseProductSwitch(const QByteArray &text);
void parseProjectIdArray(const QJsonObject &productSwitch, ProductProjectMap &map,
                         const QString &productKey);
void parseOwnProjectIds(const QJsonObject &productSwitch, ProductProjectMap &map);
bool coversRequiredProjects(const QList<qint64> &required, const ProductProjectMap &map);
ProductProjectMap buildProductProjectMap();
// The same from a given switch object; the result always covers the required projects.
ProductProjectMap buildProductProjectMap(const QJsonObject &productSwitch);
ProjectItemMap buildProjectItemMap();

// The process-wide tables.
ProductProjectMap productProjectMap();
QList<qint64> projectIds();
const ProjectItemMap &projectItemMap();

// A copy of the project's item; a default item (id 0, not valid) for an id not served.
KPallexItem projectItem(qint64 projectId);
// Calls `visit` once per registered project id, ascending. A malformed switch may register
// id 0: callers that start, hand over, route or request a project must skip an item that is
// not valid (KPallexItem::isValid).
void forEachProject(const std::function<void(qint64)> &visit);
// True when the project has a valid item (the answer of the export supportProject).
bool isServed(qint64 projectId);

} // namespace KPallexProjectRegistry

#include "engine/KPallexProjectRegistry.h"

#include "foundation/KPallexProvisioning.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <tolk/tolk.h>

namespace KPallexProjectRegistry {

namespace {

// Functions rather than globals: the tables may be built during another unit's static set-up.
QString ownProductKey()
{
    return QStringLiteral("kpallex");
}

QString otherProductKey()
{
    return QStringLiteral("korrery");
}

ProductProjectMap defaultProductProjectMap()
{
    return {{ownProductKey(), requiredProjectIds()}, {otherProductKey(), {}}};
}

} // namespace

const QList<qint64> &requiredProjectIds()
{
    static const QList<qint64> ids{60, 128};
    return ids;
}

QJsonObject readProductSwitch()
{
    const QVariant value = tolk::lode::flushRead(QStringLiteral("doverozoda/common/vane_switch"),
                                                 QVariant(), tolk::lode::ReadOptions());
    return parseProductSwitch(value.toString().toUtf8());
}

QJsonObject parseProductSwitch(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

void parseProjectIdArray(const QJsonObject &productSwitch, ProductProjectMap &map,
                         const QString &productKey)
{
    if (productSwitch.isEmpty() || productKey.isEmpty())
        return;
    const QJsonValue value = productSwitch.value(productKey);
    if (!value.isArray())
        return;
    const QJsonArray array = value.toArray();
    QList<qint64> ids;
    ids.reserve(array.size());
    // An element that is not an integral number becomes 0 and stays in the list; see
    // forEachProject for what that asks of the callers.
    for (const QJsonValue &element : array)
        ids.append(qint64(element.toInt()));
    map.insert(productKey, ids);
}

void parseOwnProjectIds(const QJsonObject &productSwitch, ProductProjectMap &map)
{
    if (!productSwitch.isEmpty() && productSwitch.contains(ownProductKey()))
        parseProjectIdArray(productSwitch, map, ownProductKey());
    else
        map.insert(ownProductKey(), requiredProjectIds());
}

bool coversRequiredProjects(const QList<qint64> &required, const ProductProjectMap &map)
{
    const QList<qint64> own = map.value(ownProductKey());
    const QList<qint64> other = map.value(otherProductKey());
    for (const qint64 id : required) {
        if (!own.contains(id) && !other.contains(id))
            return false;
    }
    return true;
}

ProductProjectMap buildProductProjectMap()
{
    return buildProductProjectMap(readProductSwitch());
}

ProductProjectMap buildProductProjectMap(const QJsonObject &productSwitch)
{
    ProductProjectMap map;
    if (!productSwitch.isEmpty() && productSwitch.contains(otherProductKey()))
        parseProjectIdArray(productSwitch, map, otherProductKey());
    else
        map.insert(otherProductKey(), {});
    parseOwnProjectIds(productSwitch, map);
    if (!coversRequiredProjects(requiredProjectIds(), map))
        map = defaultProductProjectMap();
    return map;
}

namespace {

const ProductProjectMap &productProjectTable()
{
    static const ProductProjectMap map = buildProductProjectMap();
    return map;
}

} // namespace

ProductProjectMap productProjectMap()
{
    return productProjectTable();
}

QList<qint64> projectIds()
{
    return productProjectTable().value(ownProductKey());
}

ProjectItemMap buildProjectItemMap()
{
    // Provisioned with the deployment, read once per process; every item carries the same texts.
    const KPallexProvisioning &keys = KPallexProvisioning::current();
    const QString contentType = QStringLiteral("application/x-protobuf");
    ProjectItemMap map;
    for (const qint64 id : projectIds()) {
        map.insert(id, KPallexItem(id, KPallexItem::defaultInterval, keys.skv, keys.skvTest,
                                   keys.responseKey, keys.responseKeyTest, keys.fileKey, keys.iv,
                                   contentType));
    }
    return map;
}

const ProjectItemMap &projectItemMap()
{
    static const ProjectItemMap map = buildProjectItemMap();
    return map;
}

KPallexItem projectItem(qint64 projectId)
{
    return projectItemMap().value(projectId);
}

void forEachProject(const std::function<void(qint64)> &visit)
{
    if (!visit)
        return;
    // The table keeps what the switch gave, an invalid id 0 included; the visitor decides, and
    // every visitor that starts or hands over a project skips an item that is not valid.
    const ProjectItemMap &map = projectItemMap();
    for (auto it = map.keyBegin(); it != map.keyEnd(); ++it)
        visit(*it);
}

bool isServed(qint64 projectId)
{
    const ProjectItemMap &map = projectItemMap();
    const auto it = map.constFind(projectId);
    return it != map.constEnd() && it->isValid();
}

} // namespace KPallexProjectRegistry

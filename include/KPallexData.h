#pragma once
// One node of a project's data tree as subscribers see it: a module group, which holds
// sub-groups and modules, or a module, which holds the values the service publishes for it.
// A built tree is never changed, so nodes may be read from any thread.
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QtGlobal>

class KPallexValue;

// The members of an object value by name, and the elements of an array value.
using KPallexValueMap = QMap<QString, QSharedPointer<KPallexValue>>;
using KPallexValueList = QList<QSharedPointer<KPallexValue>>;

class KPallexData
{
public:
    virtual ~KPallexData() = default;

    // The id is a real service id (greater than 0).
    virtual bool isValid() = 0;
    virtual qint64 id() = 0;
    virtual QList<QSharedPointer<KPallexData>> &children() = 0;
    virtual bool isGroup() = 0;
    virtual KPallexValueMap &values() = 0;
    // Now lies inside the node's effective period, both bounds included.
    virtual bool isEffective() = 0;
    // This node or the first match of a depth-first walk; a pointer into the tree, not owning.
    virtual KPallexData *findById(qint64 id) = 0;
    virtual void addChild(const QSharedPointer<KPallexData> &child) = 0;
    virtual void setData(qint64 id, const QString &name, qint64 start, qint64 end,
                         const KPallexValueMap &values, bool isGroup) = 0;
    virtual void setValues(const KPallexValueMap &values) = 0;
    // The number of effective modules below the node when the tree was built.
    virtual qint64 count() = 0;
    virtual QString &name() = 0;
    // The values as compact JSON text.
    virtual QString toJsonString() = 0;
    virtual QJsonValue toJsonValue() = 0;
    // For a group: a JSON array of the values of its modules; for a module: an empty text.
    virtual QString childrenToJsonString() = 0;
};

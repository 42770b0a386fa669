#pragma once
// A node of a configuration value tree. Nodes are built once by the protocol converters, then
// only read: trees are shared between data nodes and threads without copying.
#include "KPallexData.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSharedPointer>
#include <QString>

class KPallexValue
{
public:
    enum Type : qint32
    {
        Bool = 0,
        Number = 1,
        String = 2,
        Object = 3,
        Array = 4
    };

    // A new node is a Bool node holding false.
    KPallexValue() = default;

    void setBool(bool value);
    void setNumber(double value);
    void setString(const QString &value);
    void setMap(const KPallexValueMap &map);
    void setList(const KPallexValueList &list);

    Type type() const { return m_type; }
    bool boolValue() const { return m_bool; }
    double number() const { return m_number; }
    const QString &string() const { return m_string; }
    const KPallexValueMap &map() const { return m_map; }
    const KPallexValueList &list() const { return m_list; }

    // Deep equality; numbers compare fuzzily (qFuzzyCompare), a NaN equals nothing.
    bool operator==(const KPallexValue &other) const;
    bool operator!=(const KPallexValue &other) const { return !(*this == other); }

private:
    bool m_bool = false;
    double m_number = 0.0;
    QString m_string;
    KPallexValueMap m_map;
    KPallexValueList m_list;
    Type m_type = Bool;
};

// Two shared nodes are the same pointer (two nulls too) or both present and deeply equal.
bool sameValueNode(const QSharedPointer<KPallexValue> &a, const QSharedPointer<KPallexValue> &b);

// Writes the map's non-null entries into out, replacing what out held under those keys.
void valueMapToJsonObject(const KPallexValueMap &map, QJsonObject &out);
// Appends the list's non-null elements to out.
void valueListToJsonArray(const KPallexValueList &list, QJsonArray &out);
// The diagnostic dump of a data tree, for the encrypted debug copy of a project's data.
QJsonObject dataToJsonObject(const QSharedPointer<KPallexData> &node);

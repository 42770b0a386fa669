#include "exchange/KPallexValue.h"

#include <QJsonValue>

void KPallexValue::setBool(bool value)
{
    m_bool = value;
    m_type = Bool;
}

void KPallexValue::setNumber(double value)
{
    m_number = value;
    m_type = Number;
}

void KPallexValue::setString(const QString &value)
{
    m_string = value;
    m_type = String;
}

void KPallexValue::setMap(const KPallexValueMap &map)
{
    m_map = map;
    m_type = Object;
}

void KPallexValue::setList(const KPallexValueList &list)
{
    m_list = list;
    m_type = Array;
}

bool sameValueNode(const QSharedPointer<KPallexValue> &a, const QSharedPointer<KPallexValue> &b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    return *a == *b;
}

bool KPallexValue::operator==(const KPallexValue &other) const
{
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case Bool:
        return m_bool == other.m_bool;
    case Number:
        return qFuzzyCompare(m_number, other.m_number);
    case String:
        return m_string == other.m_string;
    case Object: {
        if (m_map.size() != other.m_map.size())
            return false;
        // Both maps are sorted by key and of equal size: one pass over both in step.
        auto mine = m_map.constBegin();
        auto theirs = other.m_map.constBegin();
        for (; mine != m_map.constEnd(); ++mine, ++theirs) {
            if (mine.key() != theirs.key() || !sameValueNode(mine.value(), theirs.value()))
                return false;
        }
        return true;
    }
    case Array: {
        if (m_list.size() != other.m_list.size())
            return false;
        for (int i = 0; i < m_list.size(); ++i) {
            if (!sameValueNode(m_list.at(i), other.m_list.at(i)))
                return false;
        }
        return true;
    }
    }
    return false;
}

namespace {

QJsonValue valueToJson(const KPallexValue &value)
{
    switch (value.type()) {
    case KPallexValue::Array: {
        QJsonArray array;
        valueListToJsonArray(value.list(), array);
        return array;
    }
    case KPallexValue::Object: {
        QJsonObject object;
        valueMapToJsonObject(value.map(), object);
        return object;
    }
    case KPallexValue::Number:
        return value.number();
    case KPallexValue::String:
        return value.string();
    case KPallexValue::Bool:
        break;
    }
    return value.boolValue();
}

// One step of the dump: the node's own members, then its children by kind.
void dumpNode(const QSharedPointer<KPallexData> &node, QJsonObject &out)
{
    if (!node)
        return;
    const bool group = node->isGroup();
    out.insert(group ? QStringLiteral("#1_module_group_id") : QStringLiteral("#1_module_id"),
               static_cast<qint32>(node->id()));
    out.insert(group ? QStringLiteral("#2_module_group_name") : QStringLiteral("#2_module_name"),
               node->name());
    out.insert(QStringLiteral("#3_has_values"), !node->values().isEmpty());
    out.insert(QStringLiteral("#4_values"), node->toJsonString());

    QJsonArray groups;
    QJsonArray modules;
    for (const QSharedPointer<KPallexData> &child : node->children()) {
        if (!child)
            continue;
        QJsonObject dumped;
        dumpNode(child, dumped);
        (child->isGroup() ? groups : modules).append(dumped);
    }
    out.insert(QStringLiteral("#5_is_effective"), group || node->isEffective());
    out.insert(QStringLiteral("#6_leaf_modules"), static_cast<qint64>(node->count()));
    out.insert(QStringLiteral("#7_sub_module_groups"), groups);
    out.insert(QStringLiteral("#8_sub_modules"), modules);
}

} // namespace

void valueMapToJsonObject(const KPallexValueMap &map, QJsonObject &out)
{
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (it.value())
            out.insert(it.key(), valueToJson(*it.value()));
    }
}

void valueListToJsonArray(const KPallexValueList &list, QJsonArray &out)
{
    for (const QSharedPointer<KPallexValue> &element : list) {
        if (element)
            out.append(valueToJson(*element));
    }
}

QJsonObject dataToJsonObject(const QSharedPointer<KPallexData> &node)
{
    QJsonObject out;
    dumpNode(node, out);
    return out;
}

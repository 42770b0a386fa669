/*
 * Builds value trees as nested calls, so that a test table can hold whole objects and arrays
 * inline. Each builder makes a fresh node and fills it through one setter; obj and arr take nodes
 * that the other builders made.
 */
#pragma once
// Short builders of value nodes for test tables.
#include "exchange/KPallexValue.h"

#include <initializer_list>
#include <utility>

namespace valuebuild {

using Node = QSharedPointer<KPallexValue>;

inline Node boolean(bool value)
{
    auto node = Node::create();
    node->setBool(value);
    return node;
}

inline Node num(double value)
{
    auto node = Node::create();
    node->setNumber(value);
    return node;
}

inline Node str(const QString &value)
{
    auto node = Node::create();
    node->setString(value);
    return node;
}

// A nullptr entry stays in the map as a null node, which some test rows need.
inline KPallexValueMap members(std::initializer_list<std::pair<const char *, Node>> entries)
{
    KPallexValueMap map;
    for (const auto &entry : entries)
        map.insert(QString::fromUtf8(entry.first), entry.second);
    return map;
}

inline Node obj(std::initializer_list<std::pair<const char *, Node>> entries)
{
    auto node = Node::create();
    node->setMap(members(entries));
    return node;
}

inline Node arr(std::initializer_list<Node> elements)
{
    auto node = Node::create();
    node->setList(KPallexValueList(elements));
    return node;
}

} // namespace valuebuild

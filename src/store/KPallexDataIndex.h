#pragma once
// The nodes of a data tree by id, found as KPallexDataImpl::findById finds them: the first in
// depth-first order, a group before its children, modules' own children never searched. The
// reply keeps one beside its tree, so that the getters and the dispatch to the watchers cost
// one lookup each instead of a walk of the whole tree.
//
// The index holds plain pointers into the tree it was built from: it is valid while that tree
// holds its nodes unchanged, and is rebuilt whenever the tree is replaced.
#include "store/KPallexDataImpl.h"

#include <QHash>

class KPallexDataIndex
{
public:
    void rebuild(KPallexDataImpl &root);
    void swap(KPallexDataIndex &other) noexcept { m_nodes.swap(other.m_nodes); }
    // Null when the tree has no node of that id.
    KPallexDataImpl *find(qint64 id) const { return m_nodes.value(id, nullptr); }

private:
    QHash<qint64, KPallexDataImpl *> m_nodes;
};

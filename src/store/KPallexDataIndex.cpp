#include "store/KPallexDataIndex.h"

#include <vector>

void KPallexDataIndex::rebuild(KPallexDataImpl &root)
{
    m_nodes.clear();
    // An explicit stack, children pushed in reverse: the visiting order of the recursive
    // search, without its depth limit.
    std::vector<KPallexDataImpl *> pending{&root};
    while (!pending.empty()) {
        KPallexDataImpl *node = pending.back();
        pending.pop_back();
        // The first node of an id stays, as the search would stop at it.
        if (m_nodes.find(node->id()) == m_nodes.end())
            m_nodes.insert(node->id(), node);
        if (!node->isGroup())
            continue;
        const QList<QSharedPointer<KPallexData>> &children = node->children();
        for (auto child = children.crbegin(); child != children.crend(); ++child) {
            if (auto *impl = dynamic_cast<KPallexDataImpl *>(child->data()))
                pending.push_back(impl);
        }
    }
}

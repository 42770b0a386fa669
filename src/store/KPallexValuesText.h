#pragma once
// A node's values as compact JSON text, made on the first ask and kept: a built tree is never
// changed, so every later ask, from any thread, gets the same implicitly shared text, and so do
// the copies that share the cache. The cache is set up only for nodes that a getter copies or
// whose text is asked, so a tree that nobody reads costs one pointer per node.
//
// The cache keeps the values map it was made for: values replaced or edited through the node's
// mutable reference no longer share that map, and their text is made afresh on every ask.
#include "KPallexData.h"

#include <atomic>

class KPallexValuesText
{
public:
    KPallexValuesText() = default;
    // A copy shares the cache when there is one; it never sets one up.
    KPallexValuesText(const KPallexValuesText &other);
    KPallexValuesText &operator=(const KPallexValuesText &other);
    ~KPallexValuesText();

    // The text of `values`, from the cache when it was made for them.
    QString text(const KPallexValueMap &values) const;
    // Shares the cache of `source`, set up first for `values` when it has none yet, so that
    // the text a getter's copy is asked for is made once for the tree.
    void shareWith(const KPallexValuesText &source, const KPallexValueMap &values);

private:
    struct Cache;

    Cache *cacheFor(const KPallexValueMap &values) const;
    void adopt(Cache *cache);
    void replaceWith(Cache *cache);
    static void release(Cache *cache);

    mutable std::atomic<Cache *> m_cache{nullptr};
};

// The compact JSON object text of a values map; an empty map gives {}.
QString valuesJsonText(const KPallexValueMap &values);

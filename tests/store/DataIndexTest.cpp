// The index finds what the tree's own depth-first search finds, for every id of the tree.
#include "store/KPallexDataIndex.h"

#include <gtest/gtest.h>

namespace {

QSharedPointer<KPallexData> node(qint64 id, bool isGroup,
                                 const QList<QSharedPointer<KPallexData>> &children = {})
{
    auto result = QSharedPointer<KPallexDataImpl>::create();
    result->setData(id, QStringLiteral("n%1").arg(id), 0, 1, {}, isGroup);
    for (const QSharedPointer<KPallexData> &child : children)
        result->addChild(child);
    return result;
}

} // namespace

TEST(DataIndex, FindsTheNodeTheDepthFirstSearchFinds)
{
    // Ids repeat on purpose: in a subgroup before a later sibling (the subgroup's copy wins),
    // the root's own id deeper down, and under a module, where the search never looks.
    auto moduleWithChild = node(7, false);
    moduleWithChild->addChild(node(9, false));
    KPallexDataImpl root(60, QString());
    root.addChild(
        node(10, true, {node(3, false), node(60, false), node(4, true, {node(5, false)})}));
    root.addChild(node(3, false));
    root.addChild(moduleWithChild);
    root.addChild(node(11, true, {node(5, false), node(9, false)}));

    KPallexDataIndex index;
    index.rebuild(root);
    for (const qint64 id : {60, 10, 3, 4, 5, 7, 9, 11, 12})
        EXPECT_EQ(index.find(id), root.findById(id)) << id;
    EXPECT_EQ(index.find(12), nullptr);
    EXPECT_EQ(index.find(60), &root);
}

TEST(DataIndex, ARebuildForgetsTheOldTree)
{
    KPallexDataImpl first(60, QString());
    first.addChild(node(101, false));
    KPallexDataIndex index;
    index.rebuild(first);
    ASSERT_NE(index.find(101), nullptr);

    KPallexDataImpl second(60, QString());
    index.rebuild(second);
    EXPECT_EQ(index.find(101), nullptr);
}

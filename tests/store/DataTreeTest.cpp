/*
 * Tests the tree of KPallexDataImpl nodes: validity, time windows, counts, search, equality,
 * effective copies and JSON. The trees are built with module() and group(), and the time comes
 * from the fixture's ManualClock, so the windows give the same result on each run. Whether a node
 * is effective is worked out when asked, while its count is stored when data is set or a child is
 * added. Several cases turn on that difference.
 */
#include "ManualClock.h"
#include "ValueBuilders.h"
#include "store/KPallexDataImpl.h"

#include <gtest/gtest.h>

#include <functional>

using namespace valuebuild;

namespace {

// The clock starts here, and the windows in the cases are mostly offsets in seconds from it.
constexpr qint64 kNow = 1'700'000'000;

using DataNode = QSharedPointer<KPallexDataImpl>;

// Builds a leaf through setData(), which looks at the clock: the count becomes 1 only if now lies
// between start and end. Set the clock before building, because moving it later does not change
// the count.
DataNode module(qint64 id, qint64 start, qint64 end, const KPallexValueMap &values = {},
                const QString &name = QStringLiteral("m"))
{
    auto node = DataNode::create();
    node->setData(id, name, start, end, values, false);
    return node;
}

// Builds a group without a window. Its count is the sum that addChild() collects, and null entries
// in the list are dropped there.
DataNode group(qint64 id, std::initializer_list<QSharedPointer<KPallexData>> children,
               const KPallexValueMap &values = {})
{
    auto node = DataNode::create(id, QStringLiteral("group %1").arg(id));
    node->setValues(values);
    for (const auto &child : children)
        node->addChild(child);
    return node;
}

class DataTree : public ::testing::Test
{
protected:
    ManualClock m_clock{kNow};
};

} // namespace

TEST_F(DataTree, ValidityFollowsThePositiveId)
{
    struct Case
    {
        qint64 id;
        // The low 32 bits of 1 << 40 are all zero, so an id cut down to 32 bits would become 0 and
        // fail the last case.
        bool valid;
    } const cases[] = {{-1, false}, {0, false}, {1, true}, {Q_INT64_C(1) << 40, true}};
    EXPECT_FALSE(KPallexDataImpl().isValid());
    for (const Case &c : cases)
        EXPECT_EQ(KPallexDataImpl(c.id, QString()).isValid(), c.valid) << c.id;
}

TEST_F(DataTree, EffectivenessIncludesBothBoundsOfTheWindow)
{
    // Zero times do not mean "no limit": the window 0 to 0 is simply long over.
    struct Case
    {
        const char *what;
        qint64 start;
        qint64 end;
        bool effective;
    } const cases[] = {
        {"start = end = now", kNow, kNow, true},
        {"ended a second ago", kNow - 10, kNow - 1, false},
        {"starts in a second", kNow + 1, kNow + 10, false},
        {"around now", kNow - 10, kNow + 10, true},
        {"no times", 0, 0, false},
        {"end before start", kNow + 1, kNow - 1, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(module(1, c.start, c.end)->isEffective(), c.effective) << c.what;

    // The same node is asked again one second past its end, so an answer kept from building time
    // would fail.
    auto node = module(1, kNow, kNow);
    m_clock.advance(1);
    EXPECT_FALSE(node->isEffective());
}

TEST_F(DataTree, SetDataCountsOnlyAnEffectiveModule)
{
    EXPECT_EQ(module(1, kNow, kNow + 5)->count(), 1);
    EXPECT_EQ(module(1, kNow + 1, kNow + 5)->count(), 0);

    auto node = module(1, kNow, kNow + 5);
    node->setData(2, QStringLiteral("n"), 0, 0, {}, false);
    EXPECT_EQ(node->count(), 1) << "a node that is not effective keeps its count";
    EXPECT_EQ(node->id(), 2);
}

TEST_F(DataTree, AddChildSumsCountsAndIgnoresNull)
{
    // The module outside its window still becomes a child but adds nothing: two children, count 1.
    auto root = group(60, {module(1, kNow, kNow), module(2, 0, 0)});
    EXPECT_EQ(root->children().size(), 2);
    EXPECT_EQ(root->count(), 1);
    root->addChild(nullptr);
    EXPECT_EQ(root->children().size(), 2);
    EXPECT_EQ(root->count(), 1);
    // Group 3 is complete when it is added and brings its whole count: 1 + 2 = 3.
    root->addChild(group(3, {module(4, kNow, kNow), module(5, kNow, kNow)}));
    EXPECT_EQ(root->count(), 3);
}

TEST_F(DataTree, FindsNodesDepthFirstInChildOrder)
{
    auto deep = module(42, kNow, kNow, {}, QStringLiteral("deep"));
    auto first = module(7, kNow, kNow, {}, QStringLiteral("first"));
    auto second = module(7, kNow, kNow, {}, QStringLiteral("second"));
    // Id 7 occurs twice: inside group 20 and, later, directly under the root. The search enters
    // group 20 before it reaches the later sibling, so "first" wins. A search level by level would
    // return "second".
    auto root = group(60, {group(10, {nullptr, group(11, {deep})}), group(20, {first}), second});

    EXPECT_EQ(root->findById(60), root.data());
    EXPECT_EQ(root->findById(42), deep.data());
    EXPECT_EQ(root->findById(7)->name(), "first");
    EXPECT_EQ(root->findById(99), nullptr);

    // A module answers only for itself, even if children were pushed into it.
    auto leaf = module(5, kNow, kNow);
    // children() gives access to the list itself, so this append goes round addChild().
    leaf->children().append(module(6, kNow, kNow));
    EXPECT_EQ(leaf->findById(6), nullptr);
}

TEST_F(DataTree, EqualityLooksAtWhatSubscribersSee)
{
    const KPallexValueMap values = members({{"a", num(1)}, {"b", str("x")}});
    // Copies the standard node, applies one change and returns the result by value, so each case
    // differs from base in just that respect.
    auto make = [&](const std::function<void(KPallexDataImpl &)> &change) {
        KPallexDataImpl node = *module(5, kNow - 10, kNow + 10, values);
        change(node);
        return node;
    };
    const KPallexDataImpl base = make([](KPallexDataImpl &) {});

    // Window times are not compared, only whether both nodes are effective now. For example, kNow
    // - 1 to kNow + 99 equals kNow - 10 to kNow + 10, because both contain kNow.
    struct Case
    {
        const char *what;
        KPallexDataImpl other;
        bool equal;
    } const cases[] = {
        {"identical", make([](KPallexDataImpl &) {}), true},
        {"other window, still effective",
         make([&](KPallexDataImpl &n) { n.setData(5, "m", kNow - 1, kNow + 99, values, false); }),
         true},
        {"no longer effective",
         make([&](KPallexDataImpl &n) { n.setData(5, "m", kNow + 1, kNow + 99, values, false); }),
         false},
        {"other id",
         make([&](KPallexDataImpl &n) { n.setData(6, "m", kNow, kNow, values, false); }), false},
        {"other name",
         make([&](KPallexDataImpl &n) { n.setData(5, "M", kNow, kNow, values, false); }), false},
        {"group flag",
         make([&](KPallexDataImpl &n) { n.setData(5, "m", kNow, kNow, values, true); }), false},
        {"one value changed", make([](KPallexDataImpl &n) { n.values().insert("a", num(2)); }),
         false},
        {"one value more", make([](KPallexDataImpl &n) { n.values().insert("c", num(2)); }), false},
        {"value replaced by null",
         make([](KPallexDataImpl &n) { n.values().insert("a", nullptr); }), false},
        {"equal value in a new node",
         make([](KPallexDataImpl &n) { n.values().insert("a", num(1)); }), true},
        {"children of a module are ignored",
         make([&](KPallexDataImpl &n) { n.children().append(module(9, 0, 0)); }), true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(base == c.other, c.equal) << c.what;
        // A comparison that looked up only the left side's keys would miss "one value more" in one
        // direction, so both are tried.
        EXPECT_EQ(c.other == base, c.equal) << c.what << " (reversed)";
    }
}

TEST_F(DataTree, GroupEqualityComparesChildrenPairwise)
{
    auto child = module(1, kNow, kNow);
    // Children are compared by position and by content, so the same two modules in another order
    // make the groups differ.
    struct Case
    {
        const char *what;
        DataNode a;
        DataNode b;
        bool equal;
    } const cases[] = {
        {"shared child", group(60, {child}), group(60, {child}), true},
        {"equal children in new nodes", group(60, {module(1, kNow, kNow)}),
         group(60, {module(1, kNow - 5, kNow + 5)}), true},
        {"a child more", group(60, {child}), group(60, {child, child}), false},
        {"children swapped", group(60, {child, module(2, kNow, kNow)}),
         group(60, {module(2, kNow, kNow), child}), false},
        {"deep change", group(60, {group(3, {module(1, kNow, kNow)})}),
         group(60, {group(3, {module(1, 0, 0)})}), false},
        {"count is not compared", group(60, {child}),
         [&] {
             auto g = group(60, {});
             // Appending directly leaves the count without this child, while the group on the
             // other side counted it.
             g->children().append(child);
             return g;
         }(),
         true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(*c.a == *c.b, c.equal) << c.what;

    // Both groups now have two children, so the sizes match and the comparison has to cope with a
    // null facing a node.
    auto withNull = group(60, {child});
    withNull->children().append(nullptr);
    auto withNode = group(60, {child, child});
    EXPECT_FALSE(*withNull == *withNode);
    EXPECT_TRUE(*withNull == *withNull);

    // Either pointer may be null: two nulls are the same, one null is a difference, and two nodes
    // are compared by content.
    EXPECT_TRUE(sameDataNode(nullptr, nullptr));
    EXPECT_FALSE(sameDataNode(child, nullptr));
    EXPECT_TRUE(sameDataNode(child, module(1, kNow, kNow)));
}

TEST_F(DataTree, EqualityFollowsTheClock)
{
    const KPallexDataImpl early = *module(1, kNow - 10, kNow + 10);
    const KPallexDataImpl late = *module(1, kNow - 10, kNow + 20);
    EXPECT_TRUE(early == late);
    // At kNow + 15 the first window, ending at kNow + 10, is over, while the second runs to kNow +
    // 20. An equality result therefore holds only for the moment it was taken.
    m_clock.set(kNow + 15);
    EXPECT_FALSE(early == late) << "only one of the two is effective now";
}

TEST_F(DataTree, AssignmentAlwaysTakesTheNewWindow)
{
    // Two nodes that compare equal but whose windows differ: the held window must still be
    // replaced, or the module would later expire (or start) at the wrong time.
    KPallexDataImpl held = *module(1, kNow - 10, kNow + 10);
    const KPallexDataImpl fresh = *module(1, kNow - 10, kNow + 1000);
    ASSERT_TRUE(held == fresh);
    held = fresh;
    EXPECT_EQ(held.endTime(), kNow + 1000);
    // The old window would have ended at kNow + 10, so the node is effective here only if the
    // assignment took the new end.
    m_clock.set(kNow + 500);
    EXPECT_TRUE(held.isEffective());
}

TEST_F(DataTree, EffectiveCopyDropsModulesThatAreNotEffectiveNow)
{
    const KPallexValueMap values = members({{"g", num(1)}});
    auto live = module(1, kNow - 5, kNow + 5, members({{"v", str("on")}}));
    auto expired = module(2, kNow - 10, kNow - 1);
    auto future = module(3, kNow + 1, kNow + 10);
    // The window contains now, so only the id can cause this module to be dropped.
    auto invalid = module(-1, kNow, kNow);
    // Mixes the reasons for leaving a child out: ended, null, not yet begun, and an id that is not
    // positive. Group 0 goes together with the live module inside it.
    auto root = group(60,
                      {live, expired, nullptr, future, invalid,
                       group(10, {module(11, kNow, kNow), module(12, 0, 0)}), group(20, {expired}),
                       group(0, {live})},
                      values);

    const KPallexDataImpl copy = root->effectiveCopy();
    EXPECT_EQ(copy.startTime(), 0);
    KPallexDataImpl c = copy;
    ASSERT_EQ(c.children().size(), 3) << "live module, group 10, group 20";
    EXPECT_EQ(c.children().at(0)->id(), 1);
    EXPECT_EQ(c.children().at(0)->values().value("v"), live->values().value("v"))
        << "value nodes stay shared";
    EXPECT_EQ(c.children().at(1)->id(), 10);
    EXPECT_EQ(c.children().at(1)->children().size(), 1);
    EXPECT_EQ(c.children().at(1)->children().at(0)->id(), 11);
    EXPECT_EQ(c.children().at(2)->id(), 20);
    EXPECT_TRUE(c.children().at(2)->children().isEmpty()) << "a group survives without modules";
    EXPECT_EQ(c.children().at(2)->count(), 0);
    // Module 1 and module 11 count one each, and the empty group 20 adds nothing.
    EXPECT_EQ(c.count(), 2);
    EXPECT_EQ(c.values(), values);
    EXPECT_EQ(c.name(), root->name());

    // The copy is returned by value, so a module outside its window yields an invalid node.
    // Callers have to check isValid().
    EXPECT_FALSE(expired->effectiveCopy().isValid());
    KPallexDataImpl liveCopy = live->effectiveCopy();
    EXPECT_TRUE(liveCopy == *live);
    EXPECT_EQ(liveCopy.endTime(), kNow + 5);

    // Module 1 ended at kNow + 5 and module 11 at kNow, while module 3 runs from kNow + 1 to kNow
    // + 10. That leaves module 3 and the groups 10 and 20.
    m_clock.set(kNow + 6);
    KPallexDataImpl later = root->effectiveCopy();
    ASSERT_EQ(later.children().size(), 3) << "the live module expired, the future one began";
    EXPECT_EQ(later.children().at(0)->id(), 3);
    EXPECT_EQ(later.children().at(1)->children().size(), 0);
    // Module 3 was built before its window began and so got count 0. The count of a copy can thus
    // be lower than the number of modules in it.
    EXPECT_EQ(later.count(), 0) << "a module keeps the count it was built with";
}

TEST_F(DataTree, RendersValuesAndModuleChildrenAsCompactJson)
{
    auto m1 = module(1, 0, 0, members({{"b", boolean(true)}, {"a", arr({num(1), str("x")})}}));
    auto m2 = module(2, kNow, kNow);
    // The values were given as b, a but come out as a, b, so the text does not depend on the order
    // of insertion.
    EXPECT_EQ(m1->toJsonString(), R"({"a":[1,"x"],"b":true})");
    EXPECT_EQ(m2->toJsonString(), "{}");
    EXPECT_TRUE(m1->toJsonValue().isObject());
    // A module gives an empty string here, whereas a group without direct modules gives "[]".
    EXPECT_EQ(m1->childrenToJsonString(), QString());

    auto root = group(60, {m1, group(3, {m2}), nullptr, m2});
    // m2 appears once, for its place directly under the root. Its other place, inside group 3, is
    // not visited.
    EXPECT_EQ(root->childrenToJsonString(), R"([{"a":[1,"x"],"b":true},{}])")
        << "sub-groups and null children skipped, effectiveness not looked at";
    EXPECT_EQ(group(60, {group(3, {m2})})->childrenToJsonString(), "[]");
}

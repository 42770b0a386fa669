/*
 * Pins down how value nodes compare, how maps and lists of them become JSON, and how a data tree
 * is dumped. The equality and conversion tables are built with the valuebuild helpers, and each
 * row carries a text that names it when it fails. The dump test builds a small tree under a fixed
 * clock and reads the resulting QJsonObject level by level.
 */
#include "ManualClock.h"
#include "ValueBuilders.h"
#include "store/KPallexDataImpl.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace valuebuild;

namespace {

struct EqualityCase
{
    const char *what;
    Node a;
    Node b;
    bool equal;
};

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString compact(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace

TEST(KPallexValue, NewNodeIsBoolFalse)
{
    KPallexValue value;
    EXPECT_EQ(value.type(), KPallexValue::Bool);
    EXPECT_FALSE(value.boolValue());
    // The getters for payloads of other types answer with zero or empty values.
    EXPECT_EQ(value.number(), 0.0);
    EXPECT_TRUE(value.string().isEmpty());
    EXPECT_TRUE(value.map().isEmpty());
    EXPECT_TRUE(value.list().isEmpty());
}

TEST(KPallexValue, ComparesDeeplyByTypeAndPayload)
{
    const Node shared = str("same node");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first rows pin the tolerance for numbers as relative: a gap of 1e-13 beside 1.0 counts
    // as equal and 1e-9 does not, while 0.0 and 1e-300 differ although their gap is far smaller.
    // An absolute limit that passes the first row would fail the third.
    const EqualityCase cases[] = {
        {"1.0 and 1.0 + 1e-13", num(1.0), num(1.0 + 1e-13), true},
        {"1.0 and 1.0 + 1e-9", num(1.0), num(1.0 + 1e-9), false},
        {"0.0 and 1e-300", num(0.0), num(1e-300), false},
        {"0.0 and -0.0", num(0.0), num(-0.0), true},
        {"NaN and NaN", num(nan), num(nan), false},
        {"number 1 and text 1", num(1), str("1"), false},
        {"bool false and number 0", boolean(false), num(0), false},
        {"true and true", boolean(true), boolean(true), true},
        {"true and false", boolean(true), boolean(false), false},
        {"texts differing in case", str("abc"), str("ABC"), false},
        {"equal texts", str("\u00e9t\u00e9"), str("\u00e9t\u00e9"), true},
        {"null beside a node under a key", obj({{"k", nullptr}}), obj({{"k", num(1)}}), false},
        {"null under the same key", obj({{"k", nullptr}}), obj({{"k", nullptr}}), true},
        {"one shared node", obj({{"k", shared}}), obj({{"k", shared}}), true},
        {"subset of members", obj({{"a", num(1)}}), obj({{"a", num(1)}, {"b", num(2)}}), false},
        {"same size, other key", obj({{"a", num(1)}}), obj({{"b", num(1)}}), false},
        {"nested objects equal", obj({{"a", obj({{"b", arr({num(1), str("x")})}})}}),
         obj({{"a", obj({{"b", arr({num(1), str("x")})}})}}), true},
        {"nested objects differ deep down", obj({{"a", obj({{"b", arr({num(1)})}})}}),
         obj({{"a", obj({{"b", arr({num(2)})}})}}), false},
        {"two empty arrays", arr({}), arr({}), true},
        {"array lengths differ", arr({num(1)}), arr({num(1), num(1)}), false},
        {"array order matters", arr({num(1), num(2)}), arr({num(2), num(1)}), false},
        {"null elements at one index", arr({nullptr}), arr({nullptr}), true},
        {"null beside an element", arr({nullptr}), arr({num(0)}), false},
        {"empty object and empty array", obj({}), arr({}), false},
    };
    // Both orders are tried because a comparison that walks the members of one side alone would
    // call {a} equal to {a, b} and notice the extra key just when the sides are swapped.
    for (const EqualityCase &c : cases) {
        EXPECT_EQ(*c.a == *c.b, c.equal) << c.what;
        EXPECT_EQ(*c.b == *c.a, c.equal) << c.what << " (reversed)";
    }
}

TEST(KPallexValue, ConvertsMapsAndListsToJson)
{
    struct Case
    {
        const char *what;
        KPallexValueMap map;
        const char *json;
    };
    // A null is dropped from arrays as well as from maps, so later elements move up: [1, null,
    // {"z":""}, []] comes out with three elements. An empty string or array is kept.
    const Case cases[] = {
        {"empty map", {}, "{}"},
        {"scalars", members({{"b", boolean(true)}, {"n", num(2.5)}, {"s", str("x")}}),
         R"({"b":true,"n":2.5,"s":"x"})"},
        {"null entries left out", members({{"a", nullptr}, {"b", num(1)}}), R"({"b":1})"},
        {"nested object and array",
         members({{"o", obj({{"i", arr({num(1), nullptr, obj({{"z", str("")}}), arr({})})}})}}),
         R"({"o":{"i":[1,{"z":""},[]]}})"},
        {"keys sorted by code unit", members({{"b", num(1)}, {"B", num(2)}, {"a", num(3)}}),
         R"({"B":2,"a":3,"b":1})"},
    };
    for (const Case &c : cases) {
        QJsonObject out;
        valueMapToJsonObject(c.map, out);
        EXPECT_EQ(compact(out), QString::fromUtf8(c.json)) << c.what;
    }
}

TEST(KPallexValue, MapConversionReplacesExistingKeysAndListConversionAppends)
{
    QJsonObject object{{"a", 1}, {"keep", true}};
    valueMapToJsonObject(members({{"a", str("new")}}), object);
    EXPECT_EQ(compact(object), R"({"a":"new","keep":true})");

    // One element plus a list of three gives three, not four, as the null adds nothing; the empty
    // list then leaves the size at 3.
    QJsonArray array{0};
    valueListToJsonArray(KPallexValueList{num(1), nullptr, str("t")}, array);
    EXPECT_EQ(compact(array), R"([0,1,"t"])");
    valueListToJsonArray(KPallexValueList{}, array);
    EXPECT_EQ(array.size(), 3);
}

TEST(KPallexValue, DumpsDataTreeWithNumberedMembers)
{
    // At 1000 the window 900 to 1100 of live is open and the window 1 to 2 of expired is over,
    // whatever the real time.
    ManualClock clock(1000);
    auto root = QSharedPointer<KPallexDataImpl>::create(60, QString());
    auto group = QSharedPointer<KPallexDataImpl>::create(7, QStringLiteral("g"));
    auto live = QSharedPointer<KPallexDataImpl>::create();
    // 0x100000005 is 2^32 + 5. toInt() gives 0 for a number outside int, so the check for 5 below
    // also shows that the id was narrowed before it went into the JSON.
    live->setData(Q_INT64_C(0x100000005), QStringLiteral("m"), 900, 1100, members({{"v", num(1)}}),
                  false);
    auto expired = QSharedPointer<KPallexDataImpl>::create();
    expired->setData(9, QStringLiteral("old"), 1, 2, {}, false);
    group->addChild(live);
    group->addChild(expired);
    group->addChild(nullptr);
    root->addChild(group);

    // The number prefixes make the sorted QJsonObject keep the members in this order. Groups and
    // modules use different names for the same place: #1_module_group_id in one, #1_module_id in
    // the other.
    const QJsonObject dump = dataToJsonObject(root);
    EXPECT_EQ(dump.value("#1_module_group_id").toInt(), 60);
    EXPECT_EQ(dump.value("#2_module_group_name").toString(), QString());
    EXPECT_FALSE(dump.value("#3_has_values").toBool());
    EXPECT_EQ(dump.value("#4_values").toString(), "{}");
    EXPECT_TRUE(dump.value("#5_is_effective").toBool());
    // The count is 1 although the group lists two modules further down, one of them expired.
    EXPECT_EQ(dump.value("#6_leaf_modules").toInt(), 1);
    EXPECT_TRUE(dump.value("#8_sub_modules").toArray().isEmpty());

    const QJsonArray groups = dump.value("#7_sub_module_groups").toArray();
    ASSERT_EQ(groups.size(), 1);
    const QJsonObject g = groups.at(0).toObject();
    EXPECT_EQ(g.value("#1_module_group_id").toInt(), 7);
    EXPECT_TRUE(g.value("#5_is_effective").toBool()) << "a group is effective whatever its times";
    const QJsonArray modules = g.value("#8_sub_modules").toArray();
    ASSERT_EQ(modules.size(), 2) << "null children are skipped";
    const QJsonObject m = modules.at(0).toObject();
    EXPECT_EQ(m.value("#1_module_id").toInt(), 5) << "the low 32 bits of a wide id";
    EXPECT_EQ(m.value("#2_module_name").toString(), "m");
    EXPECT_TRUE(m.value("#3_has_values").toBool());
    EXPECT_EQ(m.value("#4_values").toString(), R"({"v":1})");
    EXPECT_TRUE(m.value("#5_is_effective").toBool());
    // The second module is the expired one: it stays in the dump and is marked as not effective.
    EXPECT_FALSE(modules.at(1).toObject().value("#5_is_effective").toBool());

    EXPECT_TRUE(dataToJsonObject(nullptr).isEmpty());
}

// A node's JSON text is made once and shared by the getters' copies, on any thread, and still
// follows values that a caller replaces or edits through the node.
#include "ManualClock.h"
#include "ValueBuilders.h"
#include "store/KPallexDataImpl.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace valuebuild;

namespace {

constexpr qint64 kNow = 1'700'000'000;

// The window reaches 10 either side of kNow, so the module is effective just while a ManualClock
// stands near that time.
QSharedPointer<KPallexDataImpl> liveModule(qint64 id, const KPallexValueMap &values)
{
    auto node = QSharedPointer<KPallexDataImpl>::create();
    node->setData(id, QStringLiteral("m"), kNow - 10, kNow + 10, values, false);
    return node;
}

TEST(ValuesText, GettersCopiesShareTheTextTheTreeMadeOnce)
{
    const ManualClock clock(kNow);
    auto module = liveModule(5, members({{"size", num(5)}, {"on", boolean(true)}}));
    auto root = QSharedPointer<KPallexDataImpl>::create(60, QString());
    root->setValues(members({{"g", str("x")}}));
    root->addChild(module);

    // Both copies are taken before any text exists, so the sharing checked below cannot come from
    // copying a finished text: the copies and the tree's node have to fill one common place.
    KPallexDataImpl first = module->effectiveCopy();
    KPallexDataImpl second = module->effectiveCopy();
    const QString text = first.toJsonString();
    EXPECT_EQ(text, R"({"on":true,"size":5})");
    // isSharedWith() compares the buffers, so an equal text made a second time would fail here.
    EXPECT_TRUE(second.toJsonString().isSharedWith(text));
    EXPECT_TRUE(module->toJsonString().isSharedWith(text));

    KPallexDataImpl group = root->effectiveCopy();
    EXPECT_EQ(group.toJsonString(), R"({"g":"x"})");
    EXPECT_TRUE(group.children().at(0)->toJsonString().isSharedWith(text))
        << "a group's copy shares its modules' texts too";
    EXPECT_TRUE(root->effectiveCopy().toJsonString().isSharedWith(group.toJsonString()));
}

TEST(ValuesText, TheTextFollowsValuesChangedAfterItWasMade)
{
    const ManualClock clock(kNow);
    auto module = liveModule(5, members({{"a", num(1)}}));
    KPallexDataImpl copy = module->effectiveCopy();
    ASSERT_EQ(copy.toJsonString(), R"({"a":1})");

    // values() hands out a reference, so this edit goes through no setter of the node; the text
    // made above must still not be returned again.
    copy.values().insert(QStringLiteral("b"), num(2));
    EXPECT_EQ(copy.toJsonString(), R"({"a":1,"b":2})") << "edited through the reference";
    EXPECT_EQ(module->toJsonString(), R"({"a":1})") << "the tree's node kept its values";

    module->setValues(members({{"c", str("z")}}));
    EXPECT_EQ(module->toJsonString(), R"({"c":"z"})") << "replaced";
    EXPECT_EQ(module->effectiveCopy().toJsonString(), R"({"c":"z"})");

    // The same kind of edit on the tree's own node, again after its text was made.
    module->values().clear();
    EXPECT_EQ(module->toJsonString(), "{}");
}

TEST(ValuesText, ConcurrentGettersOfOneNodeAllGetTheSameText)
{
    const ManualClock clock(kNow);
    auto module = liveModule(7, members({{"size", num(7)}, {"name", str("seven")}}));
    constexpr int kThreads = 8;
    // Sized before the threads start and written by each thread in its own slot, so the slots need
    // no lock.
    std::vector<QString> texts(kThreads);
    std::vector<std::thread> getters;
    for (int i = 0; i < kThreads; ++i) {
        getters.emplace_back([&module, &texts, i] {
            for (int round = 0; round < 200; ++round) {
                KPallexDataImpl copy = module->effectiveCopy();
                texts[std::size_t(i)] = copy.toJsonString();
            }
        });
    }
    // The joins have to come before the texts are read, as they order the threads' writes before
    // the checks.
    for (std::thread &getter : getters)
        getter.join();
    for (const QString &text : texts) {
        EXPECT_EQ(text, R"({"name":"seven","size":7})");
        // Even if several threads make the text at once, they must all end up with one buffer.
        EXPECT_TRUE(text.isSharedWith(texts.front()));
    }
}

} // namespace

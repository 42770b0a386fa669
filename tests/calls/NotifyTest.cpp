// The in-process notifier: one signal per real change of a module's node.
#include "engine/KPallexNotify.h"

#include <gtest/gtest.h>

namespace {

constexpr qint64 kProject = 60;
constexpr qint64 kModule = 7;
constexpr qint64 kLongAgo = 1'000'000'000;
constexpr qint64 kFarAhead = 4'000'000'000;

KPallexDataImpl module(const QString &name, qint64 start = kLongAgo, qint64 end = kFarAhead)
{
    KPallexDataImpl node;
    node.setData(kModule, name, start, end, {}, false);
    return node;
}

class Notify : public ::testing::Test
{
protected:
    // How many signals the node sequence gave, each checked for its ids.
    int signalsFor(const QList<KPallexDataImpl> &nodes)
    {
        int count = 0;
        const QMetaObject::Connection connection = QObject::connect(
            &m_notify, &KPallexNotify::onNotify, [&count](qint64 projectId, qint64 moduleId) {
                EXPECT_EQ(projectId, kProject);
                EXPECT_EQ(moduleId, kModule);
                ++count;
            });
        for (const KPallexDataImpl &node : nodes)
            m_notify.notify(kProject, kModule, node);
        QObject::disconnect(connection);
        return count;
    }

    KPallexNotify m_notify;
};

TEST_F(Notify, AnnouncesTheFirstValidNode)
{
    EXPECT_EQ(signalsFor({module("a")}), 1);
}

TEST_F(Notify, StaysSilentForTheEmptyNodeItStartsFrom)
{
    EXPECT_EQ(signalsFor({KPallexDataImpl()}), 0);
}

TEST_F(Notify, AnnouncesEqualNodesOnce)
{
    EXPECT_EQ(signalsFor({module("a"), module("a")}), 1);
}

TEST_F(Notify, AnnouncesEveryChangeIncludingTheWayBack)
{
    EXPECT_EQ(signalsFor({module("a"), module("b"), module("a")}), 3);
}

TEST_F(Notify, IgnoresAWindowThatMovesWithoutChangingEffectiveness)
{
    EXPECT_EQ(signalsFor({module("a"), module("a", kLongAgo + 5, kFarAhead + 5)}), 1);
}

TEST_F(Notify, AnnouncesAModuleThatStopsBeingEffective)
{
    EXPECT_EQ(signalsFor({module("a"), module("a", kLongAgo, kLongAgo + 1)}), 2);
}

} // namespace

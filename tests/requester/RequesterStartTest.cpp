// A requester starts one run at a time and resets only what a new run must not inherit.
#include "RequesterTestSupport.h"

#include <gtest/gtest.h>

namespace {

// RequestParams is a QObject: built in place, never copied.
void fill(RequestParams &params, RequestParams::StartPoint point, qint64 configVersion)
{
    params.m_projectId = 60;
    params.m_configVersion = configVersion;
    params.m_startPoint = point;
    // Differs from the default Polling, so a test can tell whether the mode was taken over or
    // reset.
    params.m_requestMode = RequestParams::RequestMode::MessageDriven;
    params.m_filters = {{QStringLiteral("lang"), QStringLiteral("de_DE")}};
}

// The two runs differ in start point and version, so a refused request that leaked into the
// running one would show in state() or params().
TEST(KPallexRequester, StartsARunOnlyWhileIdle)
{
    requestertest::RequesterHarness h;
    KPallexRequester &requester = *h.requester;
    EXPECT_TRUE(requester.isIdle());
    RequestParams first;
    fill(first, RequestParams::StartPoint::Probe, 4);
    RequestParams second;
    fill(second, RequestParams::StartPoint::Ids, 5);
    ASSERT_TRUE(requester.request(first));
    EXPECT_EQ(requester.state(), RequesterState::Probing);
    EXPECT_EQ(requester.requestMode(), RequestParams::RequestMode::MessageDriven);
    // The version asked with is in place as soon as the run starts, before any answer.
    EXPECT_EQ(requester.configData().version, 4);

    EXPECT_FALSE(requester.request(second));
    EXPECT_EQ(requester.state(), RequesterState::Probing);
    EXPECT_EQ(requester.params().m_configVersion, 4) << "a refused run changes nothing";

    requester.finish();
    EXPECT_TRUE(requester.isIdle());
    ASSERT_TRUE(requester.request(second));
    // An ids start goes straight to this state without passing through Probing.
    EXPECT_EQ(requester.state(), RequesterState::RequestingIds);
    EXPECT_EQ(requester.params().m_configVersion, 5);
    EXPECT_EQ(requester.params().m_filters, second.m_filters);
}

// The first run sets fields to values other than their defaults; the second sets the project
// alone, so each value checked below must be back at its default.
TEST(KPallexRequester, ANewRunTakesTheParametersWhole)
{
    requestertest::RequesterHarness h;
    KPallexRequester &requester = *h.requester;
    RequestParams first;
    fill(first, RequestParams::StartPoint::Probe, 4);
    // Non-zero on purpose, as a leftover zero could not be told from a reset.
    first.m_msgConfigVersion = 9;
    first.m_category = 2;
    ASSERT_TRUE(requester.request(first));
    requester.finish();
    // Nothing of the first run's parameters survives into the second.
    RequestParams second;
    second.m_projectId = 60;
    ASSERT_TRUE(requester.request(second));
    EXPECT_EQ(requester.params().m_msgConfigVersion, 0);
    EXPECT_EQ(requester.params().m_category, 0);
    EXPECT_TRUE(requester.params().m_filters.isEmpty());
    EXPECT_EQ(requester.requestMode(), RequestParams::RequestMode::Polling);
    EXPECT_TRUE(requester.hasProbed()) << "a probe once sent stays known across runs";
    EXPECT_FALSE(requester.isNoUpdate());
    EXPECT_FALSE(requester.isLangOnlyUpdate());
}

} // namespace

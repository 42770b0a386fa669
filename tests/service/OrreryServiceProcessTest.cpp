/*
 * Tests the process wrapper against the real service binary: starting, stopping, planned faults
 * and the request log. The fixture publishes one version of project 60 and writes the provisioning
 * file before each test, and each test then starts its own service on that folder.
 */
#include "OrreryServiceProcess.h"
#include "TestEnvironment.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using kpallex::test::OrreryServiceProcess;

namespace {

const QByteArray kVersion = R"(content { mg_id: 1 mg_name: "main" modules { id: 101 name: "a" } })";

class OrreryServiceProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_published = kpallex::test::makeDir(QStringLiteral("published"));
        const QStringList lines = kpallex::test::writeProvisioning();
        ASSERT_EQ(lines.size(), 1);
        // Takes everything after the first '=', so a path that itself contains '=' stays whole.
        m_provisioning = lines.first().section(QLatin1Char('='), 1);
        ASSERT_TRUE(kpallex::test::publishVersion(m_published, 60, 3, kVersion));
    }

    QString m_published;
    QString m_provisioning;
};

TEST_F(OrreryServiceProcessTest, StartsOnAFreePortAndEndsCleanlyOnStop)
{
    OrreryServiceProcess first;
    OrreryServiceProcess second;
    ASSERT_TRUE(first.start(m_published, m_provisioning));
    ASSERT_TRUE(second.start(m_published, m_provisioning));
    EXPECT_NE(first.port(), second.port());
    EXPECT_EQ(first.baseUrl(), QStringLiteral("http://127.0.0.1:%1/").arg(first.port()));
    EXPECT_TRUE(first.stop());
    // The port is still remembered after stop(), but nothing listens there, so the connection
    // fails and the status stays 0.
    EXPECT_EQ(first.request("GET", "/_log").status, 0);
    EXPECT_TRUE(second.stop());
}

TEST_F(OrreryServiceProcessTest, PlannedFaultsShowInTheLogOfTheRequestsTheyAnswered)
{
    OrreryServiceProcess service;
    ASSERT_TRUE(service.start(m_published, m_provisioning));
    ASSERT_TRUE(service.plan({{"kind", "langprobe"}, {"fault", "503"}}));
    EXPECT_EQ(service.request("GET", "/api/v3/project/60/lan/en_US").status, 503);
    // Published later than the start: read on demand.
    ASSERT_TRUE(kpallex::test::publishLanguagePack(m_published, 60, QStringLiteral("en_US"), 2,
                                                   R"(translation { key: "k" value: "v" })"));
    // The plan was not cleared in between, so this 200 also shows that the fault was spent on the
    // first request.
    EXPECT_EQ(service.request("GET", "/api/v3/project/60/lan/en_US").status, 200);

    const QList<QJsonObject> entries = service.log();
    // plan() sent a request of its own to "/_control", yet only the two API requests are logged.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0).value("fault").toString(), QStringLiteral("503"));
    EXPECT_EQ(entries.at(0).value("status").toInt(), 503);
    EXPECT_EQ(entries.at(1).value("status").toInt(), 200);
    // The sequence number given is itself excluded, which leaves just the second entry.
    EXPECT_EQ(service.log(entries.at(0).value("seq").toInt()).size(), 1);
    EXPECT_FALSE(service.plan({{"fault", "melt"}}));
    EXPECT_TRUE(service.clearPlan());
}

} // namespace

// Answers that keep the module waiting. The network component gives a transfer that makes no
// progress 60 seconds before it fails it, so the stalled case takes a minute of its own.
#include "ExchangeTestSupport.h"

#include <QElapsedTimer>
#include <QFile>

using namespace endtoend;

namespace {

QJsonObject stall(const char *kind, int seconds)
{
    return {{QStringLiteral("kind"), QLatin1String(kind)},
            {QStringLiteral("fault"), QStringLiteral("stall")},
            {QStringLiteral("seconds"), seconds}};
}

TEST_F(ExchangeTest, ASlowAnswerWithinTheTransferTimeoutIsTaken)
{
    ASSERT_TRUE(m_machine.plan(kProject, stall("config", 3)));
    const auto host = startHost();
    ASSERT_TRUE(waitForRunEnd(*host));
    EXPECT_TRUE(failureCodes(*host).isEmpty());
    EXPECT_TRUE(QFile::exists(m_machine.dataDir() + QStringLiteral("old_v3_60")));
    EXPECT_TRUE(host->quit());
}

TEST_F(ExchangeTest, AStalledProbeEndsTheRunWithTheNetworkErrorAndKeepsNothing)
{
    ASSERT_TRUE(m_machine.plan(kProject, stall("probe", 90)));
    QElapsedTimer clock;
    clock.start();
    const auto host = startHost();
    ASSERT_TRUE(waitForRunEnd(*host, 1, 80000));
    EXPECT_GE(clock.elapsed(), 55000);
    EXPECT_EQ(failureCodes(*host, 1), QList<int>{18});
    EXPECT_EQ(m_machine.kindsOf(kProject), QStringList{QStringLiteral("probe")});
    EXPECT_FALSE(QFile::exists(m_machine.dataDir() + QStringLiteral("old_v3_60")));
    EXPECT_EQ(m_machine.sharedState(kProject).value(1), QStringLiteral("0"));
    EXPECT_TRUE(host->quit());
}

} // namespace

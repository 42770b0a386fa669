// Answers that keep the module waiting. The network component fails a transfer that makes no
// progress for its transfer timeout, set short here through the host configuration.
#include "ExchangeTestSupport.h"

#include <QElapsedTimer>
#include <QFile>

using namespace endtoend;

namespace {

constexpr int kTransferTimeoutMs = 2000;
// What the component promises: Qt's coarse transfer timer may fire up to 5% early, and a busy
// machine only makes it later.
constexpr int kEarliestStallEndMs = kTransferTimeoutMs * 95 / 100;

QJsonObject stall(const char *kind, int seconds)
{
    return {{QStringLiteral("kind"), QLatin1String(kind)},
            {QStringLiteral("fault"), QStringLiteral("stall")},
            {QStringLiteral("seconds"), seconds}};
}

class ExchangeStall : public ExchangeTest
{
protected:
    void SetUp() override
    {
        ExchangeTest::SetUp();
        m_machine.addHostConfig(
            {QStringLiteral("network/transferTimeoutMs=%1").arg(kTransferTimeoutMs)});
    }
};

TEST_F(ExchangeStall, ASlowAnswerWithinTheTransferTimeoutIsTaken)
{
    ASSERT_TRUE(m_machine.plan(kProject, stall("config", 1)));
    const auto host = startHost();
    ASSERT_TRUE(waitForRunEnd(*host));
    EXPECT_TRUE(failureCodes(*host).isEmpty());
    EXPECT_TRUE(QFile::exists(m_machine.dataDir() + QStringLiteral("old_v3_60")));
    EXPECT_TRUE(host->quit());
}

TEST_F(ExchangeStall, AStalledProbeEndsTheRunWithTheNetworkErrorAndKeepsNothing)
{
    ASSERT_TRUE(m_machine.plan(kProject, stall("probe", 30)));
    // Started before the host, so before the stall: the bound below only gets looser.
    QElapsedTimer clock;
    clock.start();
    const auto host = startHost();
    // Long before the service would answer.
    ASSERT_TRUE(waitForRunEnd(*host, 1, 20000));
    EXPECT_GE(clock.elapsed(), kEarliestStallEndMs);
    EXPECT_EQ(failureCodes(*host, 1), QList<int>{18});
    EXPECT_EQ(m_machine.kindsOf(kProject), QStringList{QStringLiteral("probe")});
    EXPECT_FALSE(QFile::exists(m_machine.dataDir() + QStringLiteral("old_v3_60")));
    EXPECT_EQ(m_machine.sharedState(kProject).value(1), QStringLiteral("0"));
    EXPECT_TRUE(host->quit());
}

} // namespace

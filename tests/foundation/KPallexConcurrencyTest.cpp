// Calls from many threads at once: AES keeps no state, and the host's log library takes lines
// from every thread whole. Each case runs in a process of its own.
#include "foundation/KPallexConfig.h"
#include "foundation/KPallexLog.h"

#include "KPallexAes.h"

#include "FoundationTestSupport.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QSet>

#include <atomic>
#include <thread>
#include <vector>

using namespace kpallex::test;

TEST(KPallexAes, CallsOnManyThreadsAtOnceDoNotInterfere)
{
    const QByteArray kKey = QByteArrayLiteral("0123456789abcdef");
    const QByteArray kIv = QByteArrayLiteral("fedcba9876543210");
    QByteArray plain(64 * 1024, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(plain.data()), plain.size() / 4);
    const QByteArray expected = KPallexAes::encrypt(kKey, kIv, plain);
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                const QByteArray cipher = KPallexAes::encrypt(kKey, kIv, plain);
                if (cipher != expected || KPallexAes::decrypt(kKey, kIv, cipher) != plain)
                    ++mismatches;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(KPallexLog, LinesFromManyThreadsArriveWhole)
{
    KPALLEX_REQUIRE_OWN_PROCESS();
    writeHostConfig({QStringLiteral("files/log=") + logFilePath()});
    const QSharedPointer<QSettings> store = KPallexConfig::createSettingsStore();
    KPallexConfig(store).load();
    constexpr int kThreads = 8;
    constexpr int kLines = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                logInfo(t, QStringLiteral("Writer::run"), QStringLiteral("line %1").arg(i));
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    const QList<LogLine> lines = readLogLines();
    ASSERT_EQ(lines.size(), kThreads * kLines);
    QSet<QString> seen;
    for (const LogLine &line : lines) {
        EXPECT_EQ(line.tag, QStringLiteral("kpallex"));
        seen.insert(line.message);
    }
    EXPECT_EQ(seen.size(), kThreads * kLines);
}

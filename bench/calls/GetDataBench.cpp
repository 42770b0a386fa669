// getData on the host thread while the worker keeps reloading the project's cache and swapping
// the new tree in: latency per call (p50, p99) with 1k and 10k modules. The reply lives on a
// worker thread of its own, as under the core; each reload reads, decrypts and resolves the
// whole data file and takes the reply's mutex only for the swap.
#include "engine/KPallexItem.h"
#include "engine/KPallexReply.h"
#include "foundation/KPallexConfig.h"
#include "foundation/KPallexUtils.h"
#include "store/KPallexPublicData.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr qint64 kProject = 60;
constexpr int kJson = 1;
constexpr int kModulesPerGroup = 100;
const QString kFileKey = QStringLiteral("0123456789abcdef");
const QString kIv = QStringLiteral("fedcba9876543210");

QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "kpallex_calls_bench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Groups of 100 modules, each module with a few values; ids 1.. for modules, 1000000.. for
// groups.
QByteArray document(int modules)
{
    QJsonArray groups;
    for (int first = 0; first < modules; first += kModulesPerGroup) {
        QJsonArray items;
        for (int i = first; i < std::min(modules, first + kModulesPerGroup); ++i) {
            items.append(QJsonObject{
                {"id", i + 1},
                {"name", QStringLiteral("module %1").arg(i)},
                {"effective_time", 1'000'000'000.0},
                {"expire_time", 4'000'000'000.0},
                {"is_filtered", false},
                {"value", QJsonObject{{"enabled", i % 2 == 0},
                                      {"weight", i * 0.5},
                                      {"text", QStringLiteral("value of module %1").arg(i)}}}});
        }
        groups.append(QJsonObject{{"mg_id", 1'000'000 + first / kModulesPerGroup},
                                  {"mg_name", QStringLiteral("group %1").arg(first)},
                                  {"modules", items}});
    }
    return QJsonDocument(QJsonObject{{"content", groups}}).toJson(QJsonDocument::Compact);
}

void useOfficeHome()
{
    QFile file(qEnvironmentVariable("KPALLEX_HOST_CONFIG"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("[dirs]\nofficeHome=" + qgetenv("KPALLEX_TEST_ROOT") + "/office\n");
}

bool storeDocument(int modules)
{
    KPallexPublicData store(KPallexUtils::dataDir(), static_cast<int>(kProject));
    KPallexError error;
    return store.setNewData(1, kJson, document(modules), kFileKey.toLatin1(), kIv.toLatin1(),
                            DataFileKind::Config, &error) &&
           store.replaceData(&error, DataFileKind::Config);
}

// A reply on a worker thread of its own, reloading on request.
class Worker
{
public:
    Worker()
    {
        m_settings = KPallexConfig::createSettingsStore();
        m_config = QSharedPointer<KPallexConfig>::create(m_settings.toWeakRef());
        m_thread.start();
        m_context.moveToThread(&m_thread);
        run(
            [this] {
                const KPallexItem item(
                    kProject, 3600, QStringLiteral("skv0000000"), QStringLiteral("skv1111111"),
                    QStringLiteral("responsekey00000"), QStringLiteral("responsekey11111"),
                    kFileKey, kIv, QStringLiteral("application/x-protobuf"));
                m_reply = std::make_unique<KPallexReply>(item, QWeakPointer<INetworkManager>(),
                                                         m_config.toWeakRef(),
                                                         m_settings.toWeakRef(), nullptr);
                m_reply->start();
            },
            Qt::BlockingQueuedConnection);
    }

    ~Worker()
    {
        run([this] { m_reply.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    // Starts one more reload unless one is still running.
    void reloadIfIdle()
    {
        bool idle = false;
        if (!m_reloading.compare_exchange_strong(idle, true))
            return;
        ++m_reloads;
        run(
            [this] {
                m_reply->start();
                m_reloading = false;
            },
            Qt::QueuedConnection);
    }

    KPallexReply &reply() { return *m_reply; }
    int reloads() const { return m_reloads; }

private:
    template <typename Function> void run(Function function, Qt::ConnectionType type)
    {
        QMetaObject::invokeMethod(&m_context, std::move(function), type);
    }

    QSharedPointer<QSettings> m_settings;
    QSharedPointer<KPallexConfig> m_config;
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<KPallexReply> m_reply;
    std::atomic<bool> m_reloading{false};
    int m_reloads = 0;
};

double percentile(std::vector<double> &samples, double fraction)
{
    if (samples.empty())
        return 0;
    const auto at = samples.begin() + static_cast<std::ptrdiff_t>(fraction * (samples.size() - 1));
    std::nth_element(samples.begin(), at, samples.end());
    return *at;
}

void BM_GetDataWhileTheWorkerReloads(benchmark::State &state)
{
    application();
    useOfficeHome();
    const int modules = static_cast<int>(state.range(0));
    if (!storeDocument(modules)) {
        state.SkipWithError("the data file could not be stored");
        return;
    }
    Worker worker;
    std::vector<double> micros;
    micros.reserve(1 << 20);
    qint64 id = 1;
    for (auto _ : state) {
        worker.reloadIfIdle();
        const auto start = std::chrono::steady_clock::now();
        QSharedPointer<KPallexData> data = worker.reply().getData(id);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(data);
        if (!data) {
            state.SkipWithError("a module was not found");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        id = id % modules + 1;
    }
    state.counters["p50_us"] = percentile(micros, 0.50);
    state.counters["p99_us"] = percentile(micros, 0.99);
    state.counters["reloads"] = worker.reloads();
}

BENCHMARK(BM_GetDataWhileTheWorkerReloads)->Arg(1000)->Arg(10000)->MinTime(1.0);

} // namespace

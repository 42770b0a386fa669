// getData as the host calls it, through the manager (its mutex, the core's map of replies, the
// reply's mutex), on the host thread while the project's worker keeps reloading the cache: each
// start reads, checks and decrypts the data file of 10k modules, resolves it and swaps the new
// tree in. Latency per call: p50, p99, p99.9 and the longest. The module is set up as a host sets
// it up: the provisioning, the host's configuration naming project 60 in its cloud switch, the
// data file stored with the project's own keys. The service's addresses lead nowhere, so every
// start-up probe fails at once. A process holds one manager, so this benchmark has a process of
// its own.
#include "../engine/ReplyBenchSupport.h"
#include "../support/Latencies.h"

#include "TestEnvironment.h"
#include "engine/KPallexManagerImpl.h"
#include "engine/KPallexProjectRegistry.h"

#include <KPallexData.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <vector>

namespace {

using namespace replybench;

constexpr int kModules = 10000;
constexpr qint64 kVersion = 1;
// The calls between two turns of the host thread's event loop, which the timing leaves out.
constexpr int kCallsPerTurn = 1000;

QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "kpallex_manager_bench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

bool setUpHost()
{
    application();
    const QString nowhere = QStringLiteral("http://127.0.0.1:9/");
    kpallex::test::writeHostConfig(
        QStringList{
            QStringLiteral(R"(cloud/doverozoda/common/vane_switch={"kpallex":[60]})"),
            QStringLiteral("dirs/officeHome=") + kpallex::test::root() + QStringLiteral("/office"),
            QStringLiteral("files/log=") + kpallex::test::root() + QStringLiteral("/kpallex.log"),
            QStringLiteral("domains/office_config_api=") + nowhere,
            QStringLiteral("domains/office_config_cdn=") + nowhere} +
        kpallex::test::writeProvisioning());
    const KPallexItem item = KPallexProjectRegistry::projectItem(kProject);
    return item.isValid() &&
           storeCurrentDocument(kProtobuf, configurationDocument(kProtobuf, {kModules, 0, {}, 0}),
                                kVersion, &item);
}

bool waitFor(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

void BM_GetDataThroughTheManagerWhileTheWorkerReloads(benchmark::State &state)
{
    if (!setUpHost()) {
        state.SkipWithError("the host could not be set up");
        return;
    }
    KPallexManagerImpl *manager = KPallexManagerImpl::instance();
    // The loads are counted on a thread of their own: the host thread is busy with the calls.
    QThread counting;
    counting.start();
    QObject context;
    context.moveToThread(&counting);
    std::atomic<int> loads{0};
    manager->addProjectCacheLoadedWatch(&context, [&](int projectId, bool) {
        if (projectId == kProject)
            ++loads;
    });
    manager->init();
    if (!waitFor([&] { return loads >= 1 && manager->getData(kProject, kModules); })) {
        state.SkipWithError("the project did not load its cache");
        counting.quit();
        counting.wait();
        return;
    }
    std::vector<double> micros;
    micros.reserve(1 << 20);
    int reloads = 0;
    qint64 id = 1;
    int calls = 0;
    for (auto _ : state) {
        if (loads.load() > reloads) {
            ++reloads;
            emit manager->startRequestOnThread(kProject);
        }
        if (!benchsupport::timeLookup(state, micros,
                                      [&] { return manager->getData(kProject, id); }))
            break;
        id = id % kModules + 1;
        if (++calls % kCallsPerTurn == 0) {
            state.PauseTiming();
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
    benchsupport::reportLatencies(state, micros);
    state.counters["reloads"] = reloads;
    // The worker and its replies stay for the process's end, as in a host.
    counting.quit();
    counting.wait();
}

} // namespace

BENCHMARK(BM_GetDataThroughTheManagerWhileTheWorkerReloads)->MinTime(2.0);

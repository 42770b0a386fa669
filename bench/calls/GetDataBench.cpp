// getData on the host thread while the project's worker keeps replacing the tree: latency per
// call (p50, p99, p99.9 and the longest) with 1k and 10k modules. The reply lives on a worker
// thread of its own, as under the core, and takes the reply's mutex only for the swap. The worker
// either
// - reloads: reads, decrypts and resolves the whole data file and swaps the new tree in, or
// - dispatches: ends runs with trees that alternate in every one of 100 watched modules, so
//   that each swap is followed by notices to 100 receivers on a host thread of their own.
#include "../engine/ReplyBenchSupport.h"
#include "../support/Latencies.h"

#include "exchange/KPallexVersionedData.h"
#include "store/KPallexI18nImpl.h"
#include "telemetry/KPallexRequestReport.h"

#include <benchmark/benchmark.h>

#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace replybench;

constexpr int kWatchers = 100;
constexpr qint64 kVersion = 1;

// A reply on a worker thread of its own, running one action at a time on request.
class Worker
{
public:
    using Action = std::function<void(KPallexReply &)>;

    Worker()
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        runBlocking([this] {
            m_reply = m_project.makeReply();
            m_reply->start();
        });
    }

    ~Worker()
    {
        runBlocking([this] { m_reply.reset(); });
        m_thread.quit();
        m_thread.wait();
    }

    void watch(HostWatchers &watchers, const QList<qint64> &moduleIds)
    {
        runBlocking([&] { watchers.watch(*m_reply, moduleIds); });
    }

    // Runs action once on the worker and waits for it.
    void runBlocking(const std::function<void()> &action)
    {
        QMetaObject::invokeMethod(&m_context, action, Qt::BlockingQueuedConnection);
    }

    // The action kickIfIdle runs; set before the first kick.
    void setAction(Action action) { m_action = std::move(action); }

    // Starts the action once more unless it is still running.
    void kickIfIdle()
    {
        bool idle = false;
        if (!m_busy.compare_exchange_strong(idle, true))
            return;
        ++m_runs;
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                m_action(*m_reply);
                m_busy = false;
            },
            Qt::QueuedConnection);
    }

    KPallexReply &reply() { return *m_reply; }
    int runs() const { return m_runs; }

private:
    BenchProject m_project;
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<KPallexReply> m_reply;
    Action m_action;
    std::atomic<bool> m_busy{false};
    int m_runs = 0;
};

// getData of every module in turn while the worker keeps running its action.
void measureGetData(benchmark::State &state, Worker &worker, int modules)
{
    std::vector<double> micros;
    micros.reserve(1 << 20);
    qint64 id = 1;
    for (auto _ : state) {
        worker.kickIfIdle();
        if (!benchsupport::timeLookup(state, micros, [&] { return worker.reply().getData(id); }))
            break;
        id = id % modules + 1;
    }
    benchsupport::reportLatencies(state, micros);
}

void BM_GetDataWhileTheWorkerReloads(benchmark::State &state)
{
    useOfficeHome();
    const int modules = static_cast<int>(state.range(0));
    if (!storeCurrentDocument(kJson, configurationDocument(kJson, {modules, 0, {}, 0}), kVersion)) {
        state.SkipWithError("the data file could not be stored");
        return;
    }
    Worker worker;
    worker.setAction([](KPallexReply &reply) { reply.start(); });
    measureGetData(state, worker, modules);
    state.counters["reloads"] = worker.runs();
}

void BM_GetDataWhileTheWorkerDispatches(benchmark::State &state)
{
    useOfficeHome();
    const int modules = static_cast<int>(state.range(0));
    const QList<qint64> watched = spreadIds(modules, kWatchers);
    const std::array<QByteArray, 2> documents{
        configurationDocument(kJson, {modules, 0, watched, 0}),
        configurationDocument(kJson, {modules, 0, watched, 1})};
    if (!storeCurrentDocument(kJson, documents[0], kVersion)) {
        state.SkipWithError("the data file could not be stored");
        return;
    }
    const std::array<KPallexDataImpl, 2> trees{resolvedTree(kJson, documents[0]),
                                               resolvedTree(kJson, documents[1])};
    Worker worker;
    HostWatchers watchers(kWatchers);
    worker.watch(watchers, watched);
    watchers.drain();
    if (watchers.notices() != kWatchers) {
        state.SkipWithError("the first notices did not arrive");
        return;
    }

    const QVariantMap filters{{QStringLiteral("lang"), QStringLiteral("de_DE")}};
    VersionedData config;
    config.setVersion(kVersion);
    size_t next = 1; // the stored document's tree is the one held after the start
    worker.setAction([&](KPallexReply &reply) {
        RequestReport report(kProject, kVersion, KPallexError(), 0, 0, 0);
        reply.onFinished(filters, config, {}, report, trees[next], KPallexI18nImpl(), 3600);
        next ^= 1;
    });
    const int before = watchers.notices();
    measureGetData(state, worker, modules);
    // The last run may still be on its way; its notices are counted once it is done.
    worker.runBlocking([] {});
    watchers.drain();
    const int dispatches = worker.runs();
    if (watchers.notices() - before != dispatches * kWatchers)
        state.SkipWithError("the watchers were not signalled by every dispatch");
    state.counters["dispatches"] = dispatches;
    state.counters["notices_per_dispatch"] =
        double(watchers.notices() - before) / std::max(1, dispatches);
}

BENCHMARK(BM_GetDataWhileTheWorkerReloads)->Arg(1000)->Arg(10000)->MinTime(1.0);
BENCHMARK(BM_GetDataWhileTheWorkerDispatches)->Arg(1000)->Arg(10000)->MinTime(1.0);

} // namespace

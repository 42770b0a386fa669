// Handing a project's data to 100 watched modules of a 10k-module tree, the receivers on a host
// thread of their own. Two roads:
// - the poll timer's dispatch of the data held (notifyAll): with nothing changed nobody is
//   signalled; with the clock moved across every module's effective window each dispatch
//   signals every watcher. A 1k-module tree beside it shows how the cost grows with the tree;
// - the end of a successful run (onFinished) with the run's tree: ids file, data-file swap and
//   shared state written, then the dispatch of the tree. An unchanged tree is one resolved
//   again from the same document; a changed one differs in every watched module.
// The counter "notices" is what the receivers were signalled per dispatch, the proof that the
// case measures what it says.
#include "ReplyBenchSupport.h"

#include "exchange/KPallexVersionedData.h"
#include "store/KPallexClock.h"
#include "store/KPallexI18nImpl.h"
#include "telemetry/KPallexRequestReport.h"

#include <benchmark/benchmark.h>

#include <array>

namespace {

using namespace replybench;

constexpr int kModules = 10000;
constexpr int kWatchers = 100;
constexpr qint64 kVersion = 7;

// A clock that stands inside or past every module's effective window.
class WindowClock : public KPallexClock
{
public:
    qint64 secsSinceEpoch() const override { return m_inside ? kWindowStart + 1 : kWindowEnd + 1; }
    void flip() { m_inside = !m_inside; }

private:
    bool m_inside = true;
};

// Installs a clock for the life of a case.
class InstalledClock
{
public:
    explicit InstalledClock(const KPallexClock *clock) { KPallexClock::install(clock); }
    ~InstalledClock() { KPallexClock::install(nullptr); }
};

void reportNotices(benchmark::State &state, HostWatchers &watchers, int before,
                   int expectedPerDispatch)
{
    watchers.drain();
    if (watchers.notices() - before != expectedPerDispatch * static_cast<int>(state.iterations()))
        state.SkipWithError("the watchers were not signalled as expected");
    state.counters["notices"] =
        double(watchers.notices() - before) / double(std::max<int64_t>(1, state.iterations()));
}

void BM_PollTimerDispatch(benchmark::State &state)
{
    const int modules = static_cast<int>(state.range(0));
    const bool windowsMove = state.range(1) != 0;
    useOfficeHome();
    const QList<qint64> watched = spreadIds(modules, kWatchers);
    if (!storeCurrentDocument(kProtobuf, configurationDocument(kProtobuf, {modules, 0, {}, 0}),
                              kVersion)) {
        state.SkipWithError("the data file could not be stored");
        return;
    }
    WindowClock clock;
    const InstalledClock installed(&clock);
    BenchProject project;
    const auto reply = project.makeReply();
    reply->start();
    HostWatchers watchers(kWatchers);
    watchers.watch(*reply, watched);
    watchers.drain();
    if (watchers.notices() != kWatchers) {
        state.SkipWithError("the first notices did not arrive");
        return;
    }
    const int before = watchers.notices();
    for (auto _ : state) {
        if (windowsMove)
            clock.flip();
        reply->notifyAll();
    }
    reportNotices(state, watchers, before, windowsMove ? kWatchers : 0);
}

void BM_EndOfRunDispatch(benchmark::State &state)
{
    const bool changed = state.range(0) != 0;
    useOfficeHome();
    const QList<qint64> watched = spreadIds(kModules, kWatchers);
    // Trees of two runs, alternating, so that every dispatch gets a tree of its own.
    const DocumentShape first{kModules, 0, watched, 0};
    const DocumentShape second{kModules, 0, watched, changed ? 1 : 0};
    const std::array<KPallexDataImpl, 2> trees{
        resolvedTree(kProtobuf, configurationDocument(kProtobuf, first)),
        resolvedTree(kProtobuf, configurationDocument(kProtobuf, second))};
    BenchProject project;
    const auto reply = project.makeReply();
    HostWatchers watchers(kWatchers);
    watchers.watch(*reply, watched);

    const QVariantMap filters{{QStringLiteral("lang"), QStringLiteral("de_DE")}};
    const KPallexI18nImpl translations;
    VersionedData config;
    config.setVersion(kVersion);
    const QList<qint64> ids;
    // The first run's tree brings every watched module for the first time.
    RequestReport firstReport(kProject, kVersion, KPallexError(), 0, 0, 0);
    reply->onFinished(filters, config, ids, firstReport, trees[1], translations, 3600);
    watchers.drain();
    if (watchers.notices() != kWatchers) {
        state.SkipWithError("the first run's notices did not arrive");
        return;
    }
    const int before = watchers.notices();
    size_t next = 0;
    for (auto _ : state) {
        RequestReport report(kProject, kVersion, KPallexError(), 0, 0, 0);
        reply->onFinished(filters, config, ids, report, trees[next], translations, 3600);
        next ^= 1;
        if (report.error().hasError()) {
            state.SkipWithError("the run ended with an error");
            break;
        }
    }
    reportNotices(state, watchers, before, changed ? kWatchers : 0);
}

} // namespace

BENCHMARK(BM_PollTimerDispatch)
    ->ArgNames({"modules", "windows_move"})
    ->ArgsProduct({{1000, kModules}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EndOfRunDispatch)
    ->ArgName("tree_changed")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

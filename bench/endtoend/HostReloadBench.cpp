// Another process's reload: two host processes watch module 101 of an 8 MiB project; the first
// is pushed a new version, downloads it whole, stores it and writes the shared state; the
// second takes the new version in from disk and tells its watcher. "reload_ms" counts from the
// change stamp the first process wrote into the shared state to the second's "notify", laid
// beside a bare ParseFromArray of the new document. Both hosts measure meanwhile how long their
// host thread was kept from its event loop: the first while it swaps in the tree it downloaded,
// the second while it swaps in the one it read.
#include "HostBenchWorld.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace {

using namespace hostbench;

constexpr qint64 kDocumentBytes = 8 * 1024 * 1024;
constexpr int kRounds = 9;

// The longest stall of the rounds, the processor time the host thread used in it, and the
// median round's longest stall.
void reportStalls(benchmark::State &state, const std::string &host,
                  const std::vector<Stall> &stalls)
{
    const auto longest = std::max_element(
        stalls.begin(), stalls.end(), [](const Stall &a, const Stall &b) { return a.ms < b.ms; });
    std::vector<double> each;
    for (const Stall &stall : stalls)
        each.push_back(stall.ms);
    state.counters[host + "StallMax_ms"] = longest == stalls.end() ? -1 : longest->ms;
    state.counters[host + "StallMaxBusy_ms"] = longest == stalls.end() ? -1 : longest->busyMs;
    state.counters[host + "StallMedian_ms"] = median(each);
}

void BM_HostReloadAfterAnotherProcessStored(benchmark::State &state)
{
    HostWorld world;
    if (!world.ready() || !world.publish(1, document(kDocumentBytes, 1))) {
        state.SkipWithError("the service could not be started");
        return;
    }
    const std::unique_ptr<HostProcess> storing = world.startHost();
    if (!storing || !world.waitForRunEnd(*storing)) {
        state.SkipWithError("the first host did not fetch the document");
        return;
    }
    const std::unique_ptr<HostProcess> reloading = world.startHost();
    if (!reloading || !world.waitForRunEnd(*reloading)) {
        state.SkipWithError("the second host did not start from the stored document");
        return;
    }
    std::vector<double> reload;
    std::vector<double> parse;
    std::vector<Stall> storingLag;
    std::vector<Stall> reloadingLag;
    qint64 version = 1;
    for (auto _ : state) {
        for (int round = 1; round <= kRounds; ++round) {
            const QByteArray next = document(kDocumentBytes, int(++version));
            world.publish(version, next);
            const int notices = reloading->events(QStringLiteral("notify"), kProject).size();
            storing->send(QStringLiteral("lag start"));
            reloading->send(QStringLiteral("lag start"));
            world.push(*storing, version);
            const QJsonObject notice =
                reloading->waitForEvent(QStringLiteral("notify"), kProject, notices + 1, kWaitMs);
            if (notice.isEmpty()) {
                state.SkipWithError("the second host was not told of the new version");
                return;
            }
            if (!world.waitForRunEnd(*storing, round + 1)) {
                state.SkipWithError("the first host's run did not end");
                return;
            }
            reload.push_back(double(notice.value(QLatin1String("time")).toVariant().toLongLong() -
                                    world.sharedStamp()));
            storingLag.push_back(stopLag(*storing, round));
            reloadingLag.push_back(stopLag(*reloading, round));
            parse.push_back(parseMs(next));
        }
    }
    state.counters["reload_ms"] = median(reload);
    state.counters["parse_ms"] = median(parse);
    state.counters["ratio"] = median(reload) / median(parse);
    state.counters["quietRatio"] = smallest(reload) / smallest(parse);
    state.counters["goal"] = 1.3;
    reportStalls(state, "storing", storingLag);
    reportStalls(state, "reloading", reloadingLag);
    state.counters["stallGoal_ms"] = 5;
    storing->quit();
    reloading->quit();
}

} // namespace

BENCHMARK(BM_HostReloadAfterAnotherProcessStored)->Iterations(1)->Unit(benchmark::kMillisecond);

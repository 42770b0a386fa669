// A host process's start from an 8 MiB document an earlier process stored, to its first "get"
// answer with data: the program started, the module loaded and started, the current file read,
// checked and decrypted, the document resolved and handed to the getters. The same start from
// a tiny document is taken away, and what remains is laid beside a bare ParseFromArray of the
// 8 MiB document. Starts of both sizes and the parse take turns, so that the machine's load falls
// on all three alike; "ratio" uses the medians, "quietRatio" the quickest of each.
#include "HostBenchWorld.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

namespace {

using namespace hostbench;

constexpr qint64 kDocumentBytes = 8 * 1024 * 1024;
constexpr int kRounds = 9;

// What a first host stores of the document, from a data folder and store as restored.
bool storedBy(HostWorld &world, const Snapshot &from, const QByteArray &document, Snapshot *stored)
{
    world.restore(from);
    if (!world.publish(1, document))
        return false;
    const std::unique_ptr<HostProcess> host = world.startHost();
    if (!host || !world.waitForRunEnd(*host) || !host->quit())
        return false;
    *stored = world.snapshot();
    return !stored->dataFiles.isEmpty();
}

// Milliseconds from the start of the process to its answer; -1 when it did not answer with data.
double startToAnswerMs(HostWorld &world, const Snapshot &stored)
{
    world.restore(stored);
    QElapsedTimer clock;
    clock.start();
    HostProcess host;
    if (!host.start({QStringLiteral("init"), QStringLiteral("wait cacheLoaded %1").arg(kProject),
                     QStringLiteral("get %1 %2").arg(kProject).arg(kWatchedModule)}))
        return -1;
    const QJsonObject answer = host.waitForEvent(QStringLiteral("data"), kProject, 1, kWaitMs);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    const bool found = answer.value(QLatin1String("found")).toBool();
    return host.quit() && found ? ms : -1;
}

void BM_HostColdStartToFirstAnswer(benchmark::State &state)
{
    HostWorld world;
    const QByteArray large = document(kDocumentBytes, 1);
    Snapshot tinyStore;
    Snapshot largeStore;
    const Snapshot empty = world.snapshot();
    if (!world.ready() || !storedBy(world, empty, document(0, 1), &tinyStore) ||
        !storedBy(world, empty, large, &largeStore)) {
        state.SkipWithError("the documents could not be stored by a host");
        return;
    }
    std::vector<double> tiny;
    std::vector<double> full;
    std::vector<double> parse;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            tiny.push_back(startToAnswerMs(world, tinyStore));
            full.push_back(startToAnswerMs(world, largeStore));
            parse.push_back(parseMs(large));
            if (tiny.back() < 0 || full.back() < 0 || parse.back() < 0) {
                state.SkipWithError("a start did not answer from the stored document");
                return;
            }
        }
    }
    const double extra = median(full) - median(tiny);
    state.counters["document_MiB"] = double(large.size()) / (1024.0 * 1024.0);
    state.counters["tiny_ms"] = median(tiny);
    state.counters["large_ms"] = median(full);
    state.counters["extra_ms"] = extra;
    state.counters["parse_ms"] = median(parse);
    state.counters["ratio"] = extra / median(parse);
    state.counters["quietRatio"] = (smallest(full) - smallest(tiny)) / smallest(parse);
    state.counters["goal"] = 1.5;
}

} // namespace

BENCHMARK(BM_HostColdStartToFirstAnswer)->Iterations(1)->Unit(benchmark::kMillisecond);

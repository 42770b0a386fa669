// The peak resident memory of a whole update of a 20 MiB project in a real host: pushed a new
// version, the host downloads it whole (compressed, as the module always asks), decrypts and
// inflates it, stores it, resolves it and swaps it in, with the previous version's tree held until
// then. The peak is taken above the resident size just before the push, after the host's
// allocator gave back what it held free, and divided by the document's size.
#include "HostBenchWorld.h"

#include "../support/ResidentPeak.h"

#include <benchmark/benchmark.h>

namespace {

using namespace hostbench;

// Under the module's 20 MiB limit of a data file.
constexpr qint64 kDocumentBytes = (20 * 1024 - 512) * 1024;
constexpr int kRounds = 5;

void BM_HostWholeUpdatePeak(benchmark::State &state)
{
    HostWorld world;
    if (!world.ready() || !world.publish(1, document(kDocumentBytes, 1))) {
        state.SkipWithError("the service could not be started");
        return;
    }
    const std::unique_ptr<HostProcess> host = world.startHost();
    if (!host || !world.waitForRunEnd(*host)) {
        state.SkipWithError("the host did not fetch the document");
        return;
    }
    std::vector<double> ratios;
    double documentBytes = 0;
    qint64 version = 1;
    for (auto _ : state) {
        for (int round = 1; round <= kRounds; ++round) {
            const QByteArray next = document(kDocumentBytes, int(++version));
            documentBytes = double(next.size());
            world.publish(version, next);
            const int notices = host->events(QStringLiteral("notify"), kProject).size();
            host->send(QStringLiteral("trim"));
            if (host->waitForEvent(QStringLiteral("trim"), -1, round, kWaitMs).isEmpty()) {
                state.SkipWithError("the host did not trim");
                return;
            }
            benchsupport::ResidentPeak peak(host->pid());
            peak.restart();
            world.push(*host, version);
            if (host->waitForEvent(QStringLiteral("notify"), kProject, notices + 1, kWaitMs)
                    .isEmpty() ||
                !world.waitForRunEnd(*host, round + 1)) {
                state.SkipWithError("the host did not take the new version in");
                return;
            }
            ratios.push_back(peak.aboveRestartMiB() * 1024.0 * 1024.0 / documentBytes);
        }
    }
    state.counters["document_MiB"] = documentBytes / (1024.0 * 1024.0);
    state.counters["peakPerDocument"] = median(ratios);
    state.counters["quietPeakPerDocument"] = smallest(ratios);
    state.counters["goal"] = 3;
    host->quit();
}

} // namespace

BENCHMARK(BM_HostWholeUpdatePeak)->Iterations(1)->Unit(benchmark::kMillisecond);

// A start from an 8 MiB configuration left on disk by an earlier run, to the first answer: the
// project's reply is made and started (current file read, checked and decrypted, the document
// resolved, the tree dispatched, the start-up probe sent) and getData answers for a module. The
// file is written by the store's own writer, in both protocol modes. Before each start the
// allocator gives its free memory back, so a start faults its pages in as in a fresh process; the
// counter "startPeakMiB" is the most that one start added to the resident memory at its peak.
#include "../support/ResidentPeak.h"
#include "ReplyBenchSupport.h"

#include "../../tests/requester/FakeNetworkManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace replybench;

constexpr int kModules = 10000;
constexpr qint64 kDocumentBytes = 8 * 1024 * 1024;
constexpr qint64 kVersion = 7;
// Near the end of the tree, so that the answer searches most of it.
constexpr qint64 kAskedModule = kModules - 50;

void BM_ColdStartToFirstAnswer(benchmark::State &state)
{
    const int format = static_cast<int>(state.range(0));
    useOfficeHome();
    DocumentShape shape{kModules, 0, {}, 0};
    shape.padding = paddingFor(format, shape, kDocumentBytes);
    const QByteArray document = configurationDocument(format, shape);
    if (!storeCurrentDocument(format, document, kVersion)) {
        state.SkipWithError("the data file could not be stored");
        return;
    }
    BenchProject project;
    benchsupport::ResidentPeak peak;
    double startPeakMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The start-up probe goes out and is never answered, as when the service is slow.
        const auto network = QSharedPointer<kpallex::test::FakeNetworkManager>::create();
        peak.restart();
        state.ResumeTiming();
        auto reply = project.makeReply(network);
        reply->start();
        const QSharedPointer<KPallexData> answer = reply->getData(kAskedModule);
        state.PauseTiming();
        startPeakMiB = std::max(startPeakMiB, peak.aboveRestartMiB());
        if (!answer || network->sent.empty()) {
            state.SkipWithError("the start did not answer from the stored data");
            break;
        }
        // The project mutex and the stores go with the reply, before the next start.
        reply.reset();
        state.ResumeTiming();
    }
    state.counters["document_MiB"] = double(document.size()) / (1024.0 * 1024.0);
    state.counters["startPeakMiB"] = startPeakMiB;
}

} // namespace

BENCHMARK(BM_ColdStartToFirstAnswer)
    ->ArgName("format")
    ->Arg(kJson)
    ->Arg(kProtobuf)
    ->Unit(benchmark::kMillisecond);

// A start from an 8 MiB configuration left on disk by an earlier run, to the first answer: the
// project's reply is made and started (current file read, checked and decrypted, the document
// resolved, the tree dispatched, the start-up probe sent) and getData answers for a module. The
// file is written by the store's own writer, in both protocol modes. The counter "peakRssMiB" is
// the process's peak resident size after the case; the JSON case runs first, so the protobuf
// case shows a higher peak only when it holds more than the JSON one.
#include "ReplyBenchSupport.h"

#include "../../tests/requester/FakeNetworkManager.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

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
    DocumentShape shape{kModules};
    shape.padding = paddingFor(format, shape, kDocumentBytes);
    const QByteArray document = configurationDocument(format, shape);
    if (!storeCurrentDocument(format, document, kVersion)) {
        state.SkipWithError("the data file could not be stored");
        return;
    }
    BenchProject project;
    for (auto _ : state) {
        // The start-up probe goes out and is never answered, as when the service is slow.
        const auto network = QSharedPointer<kpallex::test::FakeNetworkManager>::create();
        auto reply = project.makeReply(network);
        reply->start();
        const QSharedPointer<KPallexData> answer = reply->getData(kAskedModule);
        state.PauseTiming();
        if (!answer || network->sent.empty()) {
            state.SkipWithError("the start did not answer from the stored data");
            break;
        }
        // The project mutex and the stores go with the reply, before the next start.
        reply.reset();
        state.ResumeTiming();
    }
    state.counters["document_MiB"] = double(document.size()) / (1024.0 * 1024.0);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakRssMiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace

BENCHMARK(BM_ColdStartToFirstAnswer)
    ->ArgName("format")
    ->Arg(kJson)
    ->Arg(kProtobuf)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

#pragma once
// The latency counters of a call measured once per iteration: p50, p99, p99.9 and the longest,
// in microseconds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace benchsupport {

// The sample below which fraction of them lie; 0 for none. Reorders the samples.
double percentile(std::vector<double> &samples, double fraction);

// Reorders the samples.
void reportLatencies(benchmark::State &state, std::vector<double> &micros);

// One call that looks a module up, its microseconds added to micros; false, with the benchmark
// skipped, when it found none (a null result), which is then not counted.
template <typename Lookup>
bool timeLookup(benchmark::State &state, std::vector<double> &micros, Lookup &&lookup)
{
    const auto start = std::chrono::steady_clock::now();
    auto found = lookup();
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(found);
    if (!found) {
        state.SkipWithError("a module was not found");
        return false;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    return true;
}

} // namespace benchsupport

#pragma once
// The latency counters of a call measured once per iteration: p50, p99, p99.9 and the longest,
// in microseconds.
#include <benchmark/benchmark.h>

#include <vector>

namespace benchsupport {

// Reorders the samples.
void reportLatencies(benchmark::State &state, std::vector<double> &micros);

} // namespace benchsupport

#include "Latencies.h"

#include <algorithm>

namespace benchsupport {

double percentile(std::vector<double> &samples, double fraction)
{
    if (samples.empty())
        return 0;
    const auto at = samples.begin() + static_cast<std::ptrdiff_t>(fraction * (samples.size() - 1));
    std::nth_element(samples.begin(), at, samples.end());
    return *at;
}

void reportLatencies(benchmark::State &state, std::vector<double> &micros)
{
    state.counters["p50_us"] = percentile(micros, 0.50);
    state.counters["p99_us"] = percentile(micros, 0.99);
    state.counters["p99.9_us"] = percentile(micros, 0.999);
    state.counters["max_us"] = micros.empty() ? 0 : *std::max_element(micros.begin(), micros.end());
}

} // namespace benchsupport

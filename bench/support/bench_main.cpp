// The main of every benchmark executable: Google Benchmark's own, in a temporary root of its
// own so that a benchmark of the settings store or the data files never touches the real
// user's files.
#include "IsolatedRoot.h"

#include <benchmark/benchmark.h>

int main(int argc, char **argv)
{
    const kpallex::test::IsolatedRoot root("bench");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "Benchmarks/ProcessMemory.h"
#include "Tests/Support/TestSupport.h"

#include <benchmark/benchmark.h>

// The host's start-up and end, whole process: `kxhost filters` brings up only the filter registry and lists it.

namespace {

/// How often the running program's memory is read.
constexpr int kSampleMilliseconds = 5;

void Host_ListFilters(benchmark::State& state)
{
    MeasuredRun run;
    for (auto _ : state) {
        run = runMeasured(buildPath("bin/kxhost"), {"filters"}, kSampleMilliseconds);
        if (run.status != 0)
            return state.SkipWithError("kxhost filters failed");
        state.SetIterationTime(run.seconds);
    }
    state.counters["peak MB"] = run.peakMB;
    state.SetLabel("target: within 0.3 s");
}
BENCHMARK(Host_ListFilters)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

// What a sweep costs: the 440-row sweep at length 1050 and 2006 pairs (angle variation 0 to 0.1
// in 11 steps, noise 0.05, 0.1, 0.2 and 0.4, both criteria, 5 replicates), all rows at once on
// every core as zorvane-cli sweep runs them (target: at most 45 s on an idle 16-core machine),
// and row after row with every core on each row, as separate sample runs would go.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "research/sweep.h"

namespace {

zorvane::SweepDesign Sweep440() {
    zorvane::SweepDesign design;
    design.base.seed = 1;
    design.base.sim.m_nLength = 1050;
    design.base.hist.m_nSampleVolume = 2006;
    std::string error;
    for (const auto& [name, values] :
         std::vector<std::pair<const char*, const char*>>{{"angle_variation", "0:0.1:11"},
                                                          {"noise", "0.05,0.1,0.2,0.4"},
                                                          {"optimization", "profit,ratio"}}) {
        design.axes.push_back(*zorvane::ParseSweepAxis(name, values, &error));
    }
    design.replicates = 5;
    return design;
}

void BM_Sweep440AllRowsAtOnce(benchmark::State& state) {
    const zorvane::SweepDesign design = Sweep440();
    const std::vector<std::int64_t> rows = zorvane::ShardRows(design, {1, 1});
    for (auto _ : state) {
        std::int64_t done = 0;
        zorvane::RunSweepRows(design, rows, 0, [&](std::int64_t, zorvane::SweepRow&& row) {
            benchmark::DoNotOptimize(row.values.data());
            ++done;
        });
        benchmark::DoNotOptimize(done);
    }
    state.counters["rows"] = static_cast<double>(rows.size());
    state.counters["s_per_row"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(rows.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Sweep440RowAfterRow(benchmark::State& state) {
    const zorvane::SweepDesign design = Sweep440();
    const std::int64_t count = zorvane::RowCount(design);
    for (auto _ : state) {
        for (std::int64_t row = 0; row < count; ++row) {
            zorvane::SweepRow values = zorvane::RunSweepRow(design, row, 0);
            benchmark::DoNotOptimize(values.values.data());
        }
    }
    state.counters["rows"] = static_cast<double>(count);
}

BENCHMARK(BM_Sweep440AllRowsAtOnce)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Sweep440RowAfterRow)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace
BENCHMARK_MAIN();

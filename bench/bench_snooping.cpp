// What the data-snooping tests cost per pair: the Reality Check, the SPA and StepM (with its
// three levels of the truth table) at T = 1050 steps, K = 80 settings (the grid's incomes on one
// simulated series), B = 1000 replicates, mean block length round(sqrt(T)) = 32, on one thread.
// Target: within 2 ms a pair. bench/snooping_numpy.py times a plain numpy version of the same
// definitions and prints the ratio.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/random.h"
#include "core/series.h"
#include "research/income.h"
#include "research/snooping.h"

namespace {

constexpr int kSteps = 1050;

// The 80 settings' per-step incomes on one series, steps x settings.
std::vector<double> GridTable() {
    zorvane::Generator gen(1);
    std::vector<double> noise(kSteps + 1), trend(kSteps + 1), prices(kSteps + 1);
    zorvane::GenBrownian(0.1, kSteps, noise.data(), gen);
    zorvane::GenTrend(0.09, 0.0, 0.01, kSteps, trend.data(), gen);
    zorvane::MakePrice(noise.data(), trend.data(), kSteps, 10.7, prices.data());
    zorvane::research::IncomeWorkspace workspace;
    zorvane::research::IncomeMatrix income;
    workspace.GridIncome(prices.data(), kSteps, income);
    std::vector<double> table(static_cast<std::size_t>(kSteps) * income.settings);
    for (int k = 0; k < income.settings; ++k) {
        for (int t = 0; t < kSteps; ++t) {
            table[static_cast<std::size_t>(t) * income.settings + k] = income.Row(k)[t];
        }
    }
    return table;
}

void Tests(benchmark::State& state, bool rc, bool spa, bool stepm, bool haircut) {
    const std::vector<double> table = GridTable();
    zorvane::research::SnoopingOptions options;
    options.rc = rc;
    options.spa = spa;
    options.stepm = stepm;
    options.haircut = haircut;
    options.replicates = 1000;
    options.seed = 1;
    zorvane::research::SnoopingWorkspace workspace;
    std::uint32_t pair = 0;
    for (auto _ : state) {
        options.pair = pair++; // other draws every time, as pairs of a sample have
        const zorvane::research::SnoopingResult r = workspace.Run(table, kSteps, 80, -1, options);
        benchmark::DoNotOptimize(r.rcP);
    }
    state.SetLabel("T 1050, K 80, B 1000, L 32, one thread");
}

void BM_RcSpaStepM(benchmark::State& state) {
    Tests(state, true, true, true, false);
}
void BM_RealityCheck(benchmark::State& state) {
    Tests(state, true, false, false, false);
}
void BM_Spa(benchmark::State& state) {
    Tests(state, false, true, false, false);
}
void BM_StepM(benchmark::State& state) {
    Tests(state, false, false, true, false);
}
void BM_All(benchmark::State& state) {
    Tests(state, true, true, true, true);
}

} // namespace

BENCHMARK(BM_RcSpaStepM)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealityCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Spa)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepM)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_All)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

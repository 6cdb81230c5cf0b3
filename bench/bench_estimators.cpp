// What --estimators costs: the sample at N = 1050, V = 2006 on one seed, plain and with the
// estimators (the carry-over surfaces and figures, and per pair the per-step incomes of the 80
// settings, the CSCV estimate over 16 blocks and the deflated Sharpe ratio), on one thread and on
// every core, under both criteria. The estimators' cost is the ratio of the two per-pair times
// (target on every core: at most 3).
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/random.h"
#include "research/estimators.h"
#include "study/carry_over.h"
#include "study/sample.h"

namespace {

constexpr int kLength = 1050;
constexpr int kVolume = 2006;
constexpr std::int32_t kSeed = 1;

void RunStudy(benchmark::State& state, bool estimators, int threads) {
    const zorvane::Criterion criterion = zorvane::CriterionOf(static_cast<int>(state.range(0)));
    const auto count = static_cast<std::size_t>(kVolume);
    std::vector<double> baseIncome(count), baseDrawdown(count), testIncome(count),
        testDrawdown(count);
    std::vector<int> windows;
    std::vector<double> levels;
    std::vector<zorvane::GridScores> baseScores, testScores;
    std::vector<zorvane::research::PairEstimate> estimates(count);
    const zorvane::research::CscvPlan plan(16);
    for (auto _ : state) {
        zorvane::Generator generator;
        generator.seed(kSeed);
        zorvane::SampleOptions options;
        options.threads = threads;
        options.generator = &generator;
        options.windows = &windows;
        options.levels = &levels;
        if (estimators) {
            options.baseScores = &baseScores;
            options.testScores = &testScores;
            options.onBaseSeries = [&](int pair, const double* prices, int chosen) {
                estimates[static_cast<std::size_t>(pair)] =
                    zorvane::research::EstimatePair(plan, prices, kLength, criterion, chosen);
            };
        }
        // Default simulation record: noise 0.1, lambda 0.09, angle average 0, variation 0.01.
        zorvane::RunSample(0.1, 0.09, 0.0, 0.01, baseIncome.data(), baseDrawdown.data(),
                           testIncome.data(), testDrawdown.data(), kLength, kVolume, criterion,
                           options);
        if (estimators) {
            const zorvane::CarryOver carryOver =
                zorvane::ComputeCarryOver(baseScores, testScores, windows, levels, baseIncome,
                                          baseDrawdown, testIncome, testDrawdown, criterion);
            const auto summary = zorvane::research::SummarizeEstimates(
                plan, estimates, carryOver.logits, testIncome);
            benchmark::DoNotOptimize(summary.estimated);
        }
        benchmark::DoNotOptimize(baseIncome.data());
        benchmark::DoNotOptimize(testDrawdown.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVolume);
    state.counters["us_per_pair"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kVolume * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SampleOneThread(benchmark::State& state) {
    RunStudy(state, false, 1);
}
void BM_SampleEstimatorsOneThread(benchmark::State& state) {
    RunStudy(state, true, 1);
}
void BM_SampleAllCores(benchmark::State& state) {
    RunStudy(state, false, 0);
}
void BM_SampleEstimatorsAllCores(benchmark::State& state) {
    RunStudy(state, true, 0);
}

// Argument: the criterion, 0 income, 1 income over drawdown.
BENCHMARK(BM_SampleOneThread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SampleEstimatorsOneThread)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SampleAllCores)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SampleEstimatorsAllCores)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
BENCHMARK_MAIN();

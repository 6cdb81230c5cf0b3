// What --estimators costs: the sample at N = 1050, V = 2006 on one seed, plain and with the
// estimators (the carry-over figures, and per pair the per-step incomes of the 80
// settings, the CSCV estimate over 16 blocks and the deflated Sharpe ratio), on one thread and on
// every core, under both criteria. The estimators' cost is the ratio of the two per-pair times
// (target on every core: at most 3).
#include <cstdint>

#include <benchmark/benchmark.h>

#include "research/estimator_observer.h"
#include "study/study.h"

namespace {

constexpr int kLength = 1050;
constexpr int kVolume = 2006;
constexpr std::int32_t kSeed = 1;

void RunStudy(benchmark::State& state, bool estimators, int threads) {
    zorvane::StudySetup setup;
    setup.seed = kSeed;
    setup.sim.m_nLength = kLength;
    setup.sim.m_nOptimType = static_cast<int>(state.range(0));
    setup.hist.m_nSampleVolume = kVolume;
    zorvane::Wants wants;
    wants.threads = threads;
    wants.settings = true;
    if (estimators) {
        // The estimators observer, which brings the carry-over it needs.
        setup.cscvBlocks = 16;
        zorvane::research::WantEstimators(wants);
    }
    for (auto _ : state) {
        // Default simulation record: noise 0.1, lambda 0.09, angle average 0, variation 0.01.
        const zorvane::StudyResult result = zorvane::RunStudy(setup, wants);
        if (estimators) {
            benchmark::DoNotOptimize(zorvane::research::EstimatorsOf(result)->summary.estimated);
        }
        benchmark::DoNotOptimize(result.baseIncome.data());
        benchmark::DoNotOptimize(result.testDrawdown.data());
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

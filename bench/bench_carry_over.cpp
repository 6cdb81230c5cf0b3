// What the carry-over report costs: the sample at N = 1050, V = 2006 on one seed, without the
// surfaces and with the 80-setting surfaces of both series plus the carry-over figures, on one
// thread and on every core, under both criteria. The report's cost is the ratio of the two
// per-pair times (target: at most 2.5).
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "study/study.h"

namespace {

constexpr int kLength = 1050;
constexpr int kVolume = 2006;
constexpr std::int32_t kSeed = 1;

void RunStudy(benchmark::State& state, bool report, int threads) {
    zorvane::StudySetup setup;
    setup.seed = kSeed;
    setup.sim.m_nLength = kLength;
    setup.sim.m_nOptimType = static_cast<int>(state.range(0));
    setup.hist.m_nSampleVolume = kVolume;
    zorvane::Wants wants;
    wants.threads = threads;
    wants.settings = true;
    wants.carryOver = report;
    for (auto _ : state) {
        // Default simulation record: noise 0.1, lambda 0.09, angle average 0, variation 0.01.
        const zorvane::StudyResult result = zorvane::RunStudy(setup, wants);
        if (report) {
            benchmark::DoNotOptimize(result.carryOver->pbo);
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
void BM_SampleReportOneThread(benchmark::State& state) {
    RunStudy(state, true, 1);
}
void BM_SampleAllCores(benchmark::State& state) {
    RunStudy(state, false, 0);
}
void BM_SampleReportAllCores(benchmark::State& state) {
    RunStudy(state, true, 0);
}

// Argument: the criterion, 0 income, 1 income over drawdown.
BENCHMARK(BM_SampleOneThread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SampleReportOneThread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SampleAllCores)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SampleReportAllCores)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

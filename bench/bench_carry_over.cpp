// What the carry-over report costs: the sample at N = 1050, V = 2006 on one seed, without the
// surfaces and with the 80-setting surfaces of both series plus the carry-over figures, on one
// thread and on every core, under both criteria. The report's cost is the ratio of the two
// per-pair times (target: at most 2.5).
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/random.h"
#include "study/carry_over.h"
#include "study/sample.h"

namespace {

constexpr int kLength = 1050;
constexpr int kVolume = 2006;
constexpr std::int32_t kSeed = 1;

void RunStudy(benchmark::State& state, bool report, int threads) {
    const zorvane::Criterion criterion = zorvane::CriterionOf(static_cast<int>(state.range(0)));
    const auto count = static_cast<std::size_t>(kVolume);
    std::vector<double> baseIncome(count), baseDrawdown(count), testIncome(count),
        testDrawdown(count);
    std::vector<int> windows;
    std::vector<double> levels;
    std::vector<zorvane::GridScores> baseScores, testScores;
    for (auto _ : state) {
        zorvane::Generator generator;
        generator.seed(kSeed);
        zorvane::SampleOptions options;
        options.threads = threads;
        options.generator = &generator;
        options.windows = &windows;
        options.levels = &levels;
        if (report) {
            options.baseScores = &baseScores;
            options.testScores = &testScores;
        }
        // Default simulation record: noise 0.1, lambda 0.09, angle average 0, variation 0.01.
        zorvane::RunSample(0.1, 0.09, 0.0, 0.01, baseIncome.data(), baseDrawdown.data(),
                           testIncome.data(), testDrawdown.data(), kLength, kVolume, criterion,
                           options);
        if (report) {
            const zorvane::CarryOver carryOver =
                zorvane::ComputeCarryOver(baseScores, testScores, windows, levels, baseIncome,
                                          baseDrawdown, testIncome, testDrawdown, criterion);
            benchmark::DoNotOptimize(carryOver.pbo);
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

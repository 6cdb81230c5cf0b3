// The sample study at the dialog's largest size (N = 1050, V = 2006) on one seed: the literal
// step-by-step algorithm, the fast study on one thread and the fast study on every core, under
// both criteria. Read the speed-ups from the per-pair times.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/random.h"
#include "study/reference/sample_literal.h"
#include "study/sample.h"

namespace {

constexpr int kLength = 1050;
constexpr int kVolume = 2006;
constexpr std::int32_t kSeed = 1;

using zorvane::Generator;
using zorvane::SampleOptions;

template <class Run> void RunStudy(benchmark::State& state, Run run, int threads) {
    const zorvane::Criterion criterion = zorvane::CriterionOf(static_cast<int>(state.range(0)));
    const auto count = static_cast<std::size_t>(kVolume);
    std::vector<double> baseIncome(count), baseDrawdown(count), testIncome(count),
        testDrawdown(count);
    for (auto _ : state) {
        Generator gen;
        gen.seed(kSeed);
        SampleOptions options;
        options.threads = threads;
        options.generator = &gen;
        // Default simulation record: noise 0.1, lambda 0.09, angle average 0, variation 0.01.
        run(0.1, 0.09, 0.0, 0.01, baseIncome.data(), baseDrawdown.data(), testIncome.data(),
            testDrawdown.data(), kLength, kVolume, criterion, options);
        benchmark::DoNotOptimize(baseIncome.data());
        benchmark::DoNotOptimize(testDrawdown.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVolume);
    // Wall time per pair, shown with an SI prefix (for example 780u = 780 microseconds).
    state.counters["per_pair"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kVolume,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_StudyLiteral(benchmark::State& state) {
    RunStudy(state, zorvane::reference::RunSampleLiteral, 1);
}

void BM_StudyFastOneThread(benchmark::State& state) {
    RunStudy(state, zorvane::RunSample, 1);
}

void BM_StudyFastAllCores(benchmark::State& state) {
    RunStudy(state, zorvane::RunSample, 0);
}

// Argument: the criterion, 0 income, 1 income over drawdown.
BENCHMARK(BM_StudyLiteral)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_StudyFastOneThread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StudyFastAllCores)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

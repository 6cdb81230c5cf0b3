// The sample study at the dialog's largest size (N = 1050, V = 2006) on one seed: the literal
// step-by-step algorithm, the fast study on one thread and the fast study on every core, under
// both criteria. Read the speed-ups from the per-pair times.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/random.h"
#include "study/reference/sample_literal.h"
#include "study/sample.h"
#include "study/study.h"

namespace {

constexpr int kLength = 1050;
constexpr int kVolume = 2006;
constexpr std::int32_t kSeed = 1;

using zorvane::Generator;
using zorvane::SampleOptions;

void PerPair(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kVolume);
    // Wall time per pair, shown with an SI prefix (for example 780u = 780 microseconds).
    state.counters["per_pair"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kVolume,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_StudyLiteral(benchmark::State& state) {
    const zorvane::Criterion criterion = zorvane::CriterionOf(static_cast<int>(state.range(0)));
    const auto count = static_cast<std::size_t>(kVolume);
    std::vector<double> baseIncome(count), baseDrawdown(count), testIncome(count),
        testDrawdown(count);
    for (auto _ : state) {
        Generator gen;
        gen.seed(kSeed);
        SampleOptions options;
        options.generator = &gen;
        // Default simulation record: noise 0.1, lambda 0.09, angle average 0, variation 0.01.
        zorvane::reference::RunSampleLiteral(
            0.1, 0.09, 0.0, 0.01, baseIncome.data(), baseDrawdown.data(), testIncome.data(),
            testDrawdown.data(), kLength, kVolume, criterion, options);
        benchmark::DoNotOptimize(baseIncome.data());
        benchmark::DoNotOptimize(testDrawdown.data());
        benchmark::ClobberMemory();
    }
    PerPair(state);
}

// The study as every front end runs it: RunStudy of the default records at the largest size.
void RunFast(benchmark::State& state, int threads) {
    zorvane::StudySetup setup;
    setup.seed = kSeed;
    setup.sim.m_nLength = kLength;
    setup.sim.m_nOptimType = static_cast<int>(state.range(0));
    setup.hist.m_nSampleVolume = kVolume;
    zorvane::Wants wants;
    wants.threads = threads;
    for (auto _ : state) {
        zorvane::StudyResult result = zorvane::RunStudy(setup, wants);
        benchmark::DoNotOptimize(result.baseIncome.data());
        benchmark::DoNotOptimize(result.testDrawdown.data());
        benchmark::ClobberMemory();
    }
    PerPair(state);
}

void BM_StudyFastOneThread(benchmark::State& state) {
    RunFast(state, 1);
}

void BM_StudyFastAllCores(benchmark::State& state) {
    RunFast(state, 0);
}

// Argument: the criterion, 0 income, 1 income over drawdown.
BENCHMARK(BM_StudyLiteral)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_StudyFastOneThread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StudyFastAllCores)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

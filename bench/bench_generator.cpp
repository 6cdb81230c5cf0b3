// The counter generator and study sizes, beside the classic stream:
// - the sample at N = 1050, V = 2006 on every core and on one thread from each generator, and the
//   counter one on 16 threads (its scaling);
// - one million pairs at N = 1050, summary only, on 16 threads, against the one-thread time per
//   pair (taken on 20000 pairs), with the peak resident memory of a child process that runs the
//   million pairs, which must stay within 64 MB (the benchmark fails otherwise);
// - the search's cost per setting on grids of other shapes than the default 5 x 16, and on grids
//   of fewer levels, where a window's own work (its sums and t) is shared by fewer settings;
// - the generation of one series (noise and trend at N = 1050) alone, from each generator.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/grid.h"
#include "core/optimize.h"
#include "core/random.h"
#include "core/series.h"
#include "study/study.h"

namespace {

using namespace zorvane;

constexpr int kLength = 1050;
constexpr int kVolume = 2006;
constexpr std::uint64_t kCounterSeed = 12345678901;

// One sample with its summary, as `zorvane-cli sample` computes it without per-pair outputs.
void Study(GeneratorKind generator, int threads, int V) {
    StudySetup setup;
    setup.generator = generator;
    setup.seed = generator == GeneratorKind::Counter ? static_cast<std::int64_t>(kCounterSeed) : 1;
    setup.sim.m_nLength = kLength;
    setup.hist.m_nSampleVolume = V;
    setup.hist.m_nHistSize = 10;
    Wants wants;
    wants.threads = threads;
    const StudyResult result = RunStudy(setup, wants);
    benchmark::DoNotOptimize(result.summary.base.income.mean);
}

void PerPair(benchmark::State& state, int V) {
    state.counters["per_pair"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * V,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Arguments: generator (0 classic, 1 counter), threads (0: one per core).
void BM_Sample(benchmark::State& state) {
    const auto generator = state.range(0) == 1 ? GeneratorKind::Counter : GeneratorKind::Classic;
    const int threads = static_cast<int>(state.range(1));
    for (auto _ : state) {
        Study(generator, threads, kVolume);
    }
    PerPair(state, kVolume);
}
BENCHMARK(BM_Sample)
    ->ArgNames({"counter", "threads"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({1, 16})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Argument: threads; pairs: 20000 on one thread, 1000000 otherwise.
void BM_CounterSummaryOnly(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const int V = threads == 1 ? 20000 : 1000000;
    for (auto _ : state) {
        Study(GeneratorKind::Counter, threads, V);
    }
    PerPair(state, V);
}
BENCHMARK(BM_CounterSummaryOnly)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(16)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The million-pair study in a child process, whose peak resident set the parent reads: memory
// beyond O(threads x length) may grow by the four result doubles per pair, 32 MB here.
void BM_CounterMillionPeakMemory(benchmark::State& state) {
    constexpr long kLimitKilobytes = 64 * 1024;
    for (auto _ : state) {
        const pid_t child = fork();
        if (child == 0) {
            Study(GeneratorKind::Counter, 16, 1000000);
            _exit(0);
        }
        int status = 0;
        rusage usage{};
        if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("the child process failed");
            return;
        }
        state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
        if (usage.ru_maxrss > kLimitKilobytes) {
            state.SkipWithError("peak resident memory above 64 MB");
            return;
        }
    }
}
BENCHMARK(BM_CounterMillionPeakMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The search on one series per iteration, over a grid; the cost per setting is the counter.
// Arguments: minimum window, maximum window, levels, criterion.
void BM_SearchGrid(benchmark::State& state) {
    SettingGrid grid;
    grid.minWindow = static_cast<int>(state.range(0));
    grid.maxWindow = static_cast<int>(state.range(1));
    grid.levels = EvenLevels(static_cast<int>(state.range(2)));
    const zorvane::Criterion criterion = zorvane::CriterionOf(static_cast<int>(state.range(3)));
    std::vector<std::vector<double>> series;
    Generator gen(7u);
    const auto size = static_cast<std::size_t>(kLength) + 1;
    for (int k = 0; k < 32; ++k) {
        std::vector<double> noise(size), trend(size), prices(size);
        GenBrownian(0.1, kLength, noise.data(), gen);
        GenTrend(0.09, 0.0, 0.01, kLength, trend.data(), gen);
        MakePrice(noise.data(), trend.data(), kLength, 10.7, prices.data());
        series.push_back(prices);
    }
    OptimizerWorkspace workspace(grid);
    GridScores scores;
    std::size_t next = 0;
    for (auto _ : state) {
        workspace.ScoreAll(series[next].data(), kLength, criterion, scores);
        benchmark::DoNotOptimize(scores.score.data());
        next = (next + 1) % series.size();
    }
    state.counters["per_setting"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * grid.Size(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SearchGrid)
    ->ArgNames({"min", "max", "levels", "criterion"})
    ->Args({3, 7, 16, 0})
    ->Args({2, 20, 32, 0})
    ->Args({3, 7, 64, 0})
    ->Args({2, 2, 1, 0})
    ->Args({3, 7, 1, 0})
    ->Args({3, 7, 4, 0})
    ->Args({3, 7, 8, 0})
    ->Args({3, 7, 16, 1})
    ->Args({2, 20, 32, 1})
    ->Args({3, 7, 64, 1})
    ->Unit(benchmark::kMicrosecond);

// Argument: generator (0 classic, 1 counter). One series per iteration, a new pair each time.
void BM_GenerateSeries(benchmark::State& state) {
    const bool counter = state.range(0) == 1;
    const auto size = static_cast<std::size_t>(kLength) + 1;
    std::vector<double> noise(size), trend(size);
    Generator gen(3u);
    std::uint32_t pair = 0;
    for (auto _ : state) {
        if (counter) {
            GenCounterSeries(kCounterSeed, pair++, kBaseSide, 0.1, 0.09, 0.0, 0.01, kLength,
                             noise.data(), trend.data());
        } else {
            GenBrownian(0.1, kLength, noise.data(), gen);
            GenTrend(0.09, 0.0, 0.01, kLength, trend.data(), gen);
        }
        benchmark::DoNotOptimize(noise.data());
        benchmark::DoNotOptimize(trend.data());
    }
}
BENCHMARK(BM_GenerateSeries)->ArgName("counter")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// Generation alone: the 4012 series (noise and trend) of a sample of 2006 pairs at length 1050,
// with the literal generator (one draw and one NormalInv at a time) and with the generator the
// study uses. The literal figure is the baseline the one-thread study is measured against.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/random.h"
#include "core/reference/literal.h"
#include "core/series.h"

namespace {

constexpr int kLength = 1050;
constexpr int kSeries = 2 * 2006;

template <class Noise, class Trend>
void Generate(benchmark::State& state, Noise noise, Trend trend) {
    std::vector<double> noiseSeries(kLength + 1), trendSeries(kLength + 1);
    for (auto _ : state) {
        zorvane::Generator gen;
        gen.seed(1);
        for (int s = 0; s < kSeries; ++s) {
            // Default simulation record: noise 0.1, lambda 0.09, angle average 0, variation 0.01.
            noise(0.1, kLength, noiseSeries.data(), gen);
            trend(0.09, 0.0, 0.01, kLength, trendSeries.data(), gen);
            benchmark::DoNotOptimize(noiseSeries.data());
            benchmark::DoNotOptimize(trendSeries.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kSeries);
}

void BM_GenerateLiteral(benchmark::State& state) {
    Generate(state, zorvane::reference::GenBrownianLiteral, zorvane::reference::GenTrendLiteral);
}

void BM_GenerateFast(benchmark::State& state) {
    Generate(
        state,
        [](double noise, int N, double* out, zorvane::Generator& gen) {
            zorvane::GenBrownian(noise, N, out, gen);
        },
        [](double lambda, double average, double variation, int N, double* out,
           zorvane::Generator& gen) {
            zorvane::GenTrend(lambda, average, variation, N, out, gen);
        });
}

BENCHMARK(BM_GenerateLiteral)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GenerateFast)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

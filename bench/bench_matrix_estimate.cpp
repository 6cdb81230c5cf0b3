// What the matrix estimate costs on one thread, from the matrix in memory: the grid's 80 settings'
// incomes on a series of 1050 steps (the size the per-pair estimate of a study works on, timed
// beside it: target no slower) and a matrix of 5000 steps x 1000 strategies (target at most
// 0.15 s), 16 blocks, each metric; and the effective trials alone on the large one.
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/random.h"
#include "core/series.h"
#include "research/estimators.h"
#include "research/matrix_estimate.h"

namespace {

using namespace zorvane;
using namespace zorvane::research;

constexpr int kLength = 1050;

std::vector<double> Prices() {
    Generator gen(1);
    std::vector<double> noise(kLength + 1), trend(kLength + 1), prices(kLength + 1);
    GenBrownian(0.1, kLength, noise.data(), gen);
    GenTrend(0.09, 0.0, 0.01, kLength, trend.data(), gen);
    MakePrice(noise.data(), trend.data(), kLength, 10.7, prices.data());
    return prices;
}

// The grid's incomes as a T x N matrix, steps by rows.
std::vector<double> GridMatrix(const std::vector<double>& prices, int& rows, int& columns) {
    IncomeWorkspace workspace;
    IncomeMatrix income;
    workspace.GridIncome(prices.data(), kLength, income);
    rows = income.steps;
    columns = income.settings;
    std::vector<double> out(income.values.size());
    for (int k = 0; k < columns; ++k) {
        for (int t = 0; t < rows; ++t) {
            out[static_cast<std::size_t>(t * columns + k)] =
                income.Row(k)[static_cast<std::size_t>(t)];
        }
    }
    return out;
}

std::vector<double> RandomMatrix(int rows, int columns) {
    std::mt19937_64 random(7);
    std::normal_distribution<double> normal(0.0, 0.01);
    std::vector<double> out(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
    for (double& x : out) {
        x = normal(random) + 0.0002;
    }
    return out;
}

void BM_PairEstimate(benchmark::State& state) {
    const std::vector<double> prices = Prices();
    const CscvPlan plan(16);
    const zorvane::Criterion criterion = zorvane::CriterionOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const PairEstimate e = EstimatePair(plan, prices.data(), kLength, criterion, 0);
        benchmark::DoNotOptimize(e.cscv.estimate);
    }
}

void BM_MatrixGrid(benchmark::State& state) {
    int rows = 0, columns = 0;
    const std::vector<double> matrix = GridMatrix(Prices(), rows, columns);
    MatrixOptions options;
    options.metric = static_cast<MatrixMetric>(state.range(0));
    for (auto _ : state) {
        const MatrixEstimate e =
            EstimateMatrix(MatrixView::RowMajor(matrix.data(), rows, columns), options);
        benchmark::DoNotOptimize(e.pbo);
    }
}

void BM_MatrixLarge(benchmark::State& state) {
    const std::vector<double> matrix = RandomMatrix(5000, 1000);
    MatrixOptions options;
    options.metric = static_cast<MatrixMetric>(state.range(0));
    for (auto _ : state) {
        const MatrixEstimate e =
            EstimateMatrix(MatrixView::RowMajor(matrix.data(), 5000, 1000), options);
        benchmark::DoNotOptimize(e.pbo);
    }
}

void BM_EffectiveTrialsLarge(benchmark::State& state) {
    const std::vector<double> matrix = RandomMatrix(5000, 1000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EffectiveTrials(MatrixView::RowMajor(matrix.data(), 5000, 1000)));
    }
}

} // namespace

// Arguments: criterion 0 income, 1 ratio; metric 0 sum, 1 sharpe, 2 ratio.
BENCHMARK(BM_PairEstimate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatrixGrid)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatrixLarge)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EffectiveTrialsLarge)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

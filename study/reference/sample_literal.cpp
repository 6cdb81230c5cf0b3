/*
 * Runs V independent trials in sequence, each with a base series and then a test series made from
 * one shared generator. The base series is searched for the best window and level, and that
 * setting is traded on both series, so the test figures show how a choice fares on prices it never
 * saw. Each half goes through the same steps: noise and trend, prices, signals, profit, equity,
 * drawdown. The generator's state and the last chosen setting pass from one pair to the next, so
 * pairs cannot be reordered or run apart without changing results.
 */
#include "study/reference/sample_literal.h"

#include <algorithm>
#include <vector>

#include "core/reference/literal.h"
#include "core/scoring.h"
#include "core/series.h"
#include "core/signal.h"

namespace zorvane::reference {

void RunSampleLiteral(double noise, double lambda, double angleAverage, double angleVariation,
                      double* baseIncome, double* baseDrawdown, double* testIncome,
                      double* testDrawdown, int N, int V, Criterion criterion,
                      const SampleOptions& options) {
    Generator& gen = *options.generator; // the classic stream: required
    ProgressSink* progress = options.progress;
    // A negative V counts as 0: the result lists come out empty and the loop below does not run.
    const auto count = static_cast<std::size_t>(std::max(V, 0));
    if (options.windows != nullptr) {
        options.windows->assign(count, 0);
    }
    if (options.levels != nullptr) {
        options.levels->assign(count, 0.0);
    }
    for (std::vector<GridScores>* scores : {options.baseScores, options.testScores}) {
        if (scores != nullptr) {
            scores->assign(count, GridScores{});
        }
    }

    // 1. The five working arrays.
    const auto size = static_cast<std::size_t>(N) + 1;
    std::vector<double> noiseSeries(size), trendSeries(size), prices(size), equity(size);
    std::vector<int> signals(size);

    // 2.
    if (progress != nullptr) {
        progress->BeginProgress(0, V);
        progress->ShowProgress(1);
    }

    // Kept across pairs: a search that chooses nothing leaves the previous pair's setting.
    const SettingGrid& grid = options.grid;
    int window = grid.FallbackWindow();
    double level = grid.FallbackLevel();
    int start = 0;
    int end = 0;

    // 3.
    for (int i = 0; i < V; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // Noise is drawn before trend from the same stream; swapping the two calls would change
        // this series and the ones after it. Scoring and the search take no generator, so asking
        // for surfaces shifts no draws.
        GenBrownianLiteral(noise, N, noiseSeries.data(), gen);
        GenTrendLiteral(lambda, angleAverage, angleVariation, N, trendSeries.data(), gen);
        MakePrice(noiseSeries.data(), trendSeries.data(), N, kSampleStartPrice, prices.data());
        if (options.baseScores != nullptr) {
            ScoreAllLiteral(prices.data(), N, criterion, (*options.baseScores)[k], grid);
        }
        OptimizeLiteral(prices.data(), N, &window, &level, criterion, grid);
        CalcSignalLiteral(signals.data(), prices.data(), N, window, level);
        // The window must be the one the signals were made with, since it places their trades:
        // with window 3, slot 0 trades at price 4.
        baseIncome[i] = CalcProfit(prices.data(), signals.data(), N, window);
        CalcEquity(prices.data(), signals.data(), N, window, equity.data());
        FindDrawdown(equity.data(), N, &start, &end);
        // Equity 12 at start and 7.5 at end give a drawdown of 4.5.
        baseDrawdown[i] =
            equity[static_cast<std::size_t>(start)] - equity[static_cast<std::size_t>(end)];

        GenBrownianLiteral(noise, N, noiseSeries.data(), gen);
        GenTrendLiteral(lambda, angleAverage, angleVariation, N, trendSeries.data(), gen);
        MakePrice(noiseSeries.data(), trendSeries.data(), N, kSampleStartPrice, prices.data());
        if (options.testScores != nullptr) {
            ScoreAllLiteral(prices.data(), N, criterion, (*options.testScores)[k], grid);
        }
        // No search here: window and level are still those of the base series, even when the test
        // surface was scored just above.
        CalcSignalLiteral(signals.data(), prices.data(), N, window, level);
        testIncome[i] = CalcProfit(prices.data(), signals.data(), N, window);
        CalcEquity(prices.data(), signals.data(), N, window, equity.data());
        FindDrawdown(equity.data(), N, &start, &end);
        testDrawdown[i] =
            equity[static_cast<std::size_t>(start)] - equity[static_cast<std::size_t>(end)];

        if (options.windows != nullptr) {
            (*options.windows)[k] = window;
        }
        if (options.levels != nullptr) {
            (*options.levels)[k] = level;
        }
        if (progress != nullptr) {
            progress->StepProgress();
        }
    }

    // 4.
    if (progress != nullptr) {
        progress->ShowProgress(0);
    }
}

} // namespace zorvane::reference

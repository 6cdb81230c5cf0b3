// The Monte Carlo sample: V base/test pairs, each optimised on its base series and traded
// unchanged on an independent test series.
#pragma once

#include <functional>
#include <vector>

#include "core/optimize.h"
#include "core/random.h"
#include "study/progress.h"

namespace zorvane {

inline constexpr double kSampleStartPrice = 10.7;

/// How a sample is computed; the results never depend on it.
struct SampleOptions {
    /// Worker threads; 0 means one per core. The results are bit-identical for any count.
    int threads = 0;
    /// The stream to draw from; nullptr means the process-wide stream. It is left exactly where
    /// the sequential algorithm leaves it.
    Generator* generator = nullptr;
    /// Progress calls: BeginProgress(0, V), ShowProgress(1), V x StepProgress, ShowProgress(0).
    ProgressSink* progress = nullptr;
    /// When set, receives the setting each pair was traded with (V entries each).
    std::vector<int>* windows = nullptr;
    std::vector<double>* levels = nullptr;
    /// The settings every search visits; the first one is traded until a search chooses one.
    SettingGrid grid = DefaultGrid();
    /// When set, receives the scores of every setting of every pair on its base and its test
    /// series (V entries each), under the sample's criterion.
    std::vector<GridScores>* baseScores = nullptr;
    std::vector<GridScores>* testScores = nullptr;
    /// When set, called once for every pair on the thread that searched it, right after the
    /// search on the base series: the pair's index, its base prices (N + 1 points) and the grid
    /// index the search chose, -1 for none. Calls for different pairs can run at the same time.
    std::function<void(int pair, const double* basePrices, int chosen)> onBaseSeries;
};

/// Runs the sample into the four caller-owned arrays of V doubles. With V <= 0 only the
/// progress calls happen.
void RunSample(double noise, double lambda, double angleAverage, double angleVariation,
               double* baseIncome, double* baseDrawdown, double* testIncome, double* testDrawdown,
               int N, int V, int criterion, const SampleOptions& options = {});

} // namespace zorvane

// Carry-over of a sample: how much of the optimiser's in-sample result survives on the test
// series, measured from the surface of every setting of the rule for every pair. It knows a
// setting by its index and the rule's settings alone.
//
// Definitions (all in the criterion's own score, -100000 for a zero drawdown under the ratio):
// - The chosen setting of a pair is the one it was traded with. When the search chose none
//   (possible under the ratio criterion) that is the setting carried over from the previous pair
//   or the fallback; `noChoice` counts such pairs.
// - Median and percentiles interpolate linearly between order statistics: for n sorted values
//   x[0..n-1] and q in [0, 1], h = (n - 1) q and the value is x[floor h] plus the fraction of h
//   times the step to the next one. The median of an even count is the mean of the middle two.
// - A pair whose scores on either series or whose four results hold a NaN or an infinity is left
// out of every
//   figure except `choiceCounts` (which counts all V pairs); `pairs` counts the pairs used.
// - A figure with nothing to average (no pairs, no defined correlation, a constant regressor,
//   an empty ratio series) is NaN.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "core/grid.h"
#include "core/optimize.h"
#include "study/overfitting.h"
#include "study/rule.h"
#include "study/sample.h"

namespace zorvane {

/// The 5th, 50th and 95th percentiles of one quantity, and how many values they are taken from.
struct Percentiles {
    double p5 = 0, p50 = 0, p95 = 0;
    int n = 0;
};

/// Percentiles of the chosen setting's income, drawdown and ratio on one side. The ratio uses
/// only the pairs whose drawdown exceeds 1e-7, as the sample statistics do.
struct SidePercentiles {
    Percentiles income, drawdown, ratio;
};

/// Least-squares line of test income on base income across pairs.
struct Degradation {
    double slope = 0, intercept = 0, r2 = 0;
};

/// The shape of a rule's setting tables: a row per value of the first axis and a column per
/// combination of the others, or the one axis of a one-axis rule across a single row. Setting
/// index k is row k / columns, column k % columns (the first axis runs slowest). Inline, as the
/// picture module draws the tables without linking the study's library.
inline int SettingRows(const RuleSettings& settings) {
    if (settings.axes.empty()) {
        return 0;
    }
    return settings.axes.size() == 1 ? 1 : static_cast<int>(settings.axes.front().values.size());
}
inline int SettingColumns(const RuleSettings& settings) {
    const int rows = SettingRows(settings);
    return rows > 0 ? settings.Size() / rows : 0;
}

/// A value per setting of a rule, in the shape above.
template <typename T> struct SettingTable {
    int rows = 0;
    int columns = 0;
    std::vector<T> cells; // row by row: in setting order

    SettingTable() = default;
    explicit SettingTable(const RuleSettings& settings)
        : rows(SettingRows(settings)), columns(SettingColumns(settings)),
          cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), T{}) {}
    T& operator()(int row, int column) {
        return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                     static_cast<std::size_t>(column)];
    }
    const T& operator()(int row, int column) const {
        return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                     static_cast<std::size_t>(column)];
    }
    /// The cell of setting `index`.
    T& operator[](int index) { return cells[static_cast<std::size_t>(index)]; }
    const T& operator[](int index) const { return cells[static_cast<std::size_t>(index)]; }
};

struct CarryOver {
    RuleSettings settings; // the rule's settings the tables run over
    Criterion criterion = Criterion::Income;
    int pairs = 0;    // pairs the figures are taken over
    int excluded = 0; // pairs left out for a NaN or infinite score or result
    int noChoice = 0; // pairs whose search chose no setting (of all V)
    /// Share of pairs whose chosen setting's logit rank among the test scores of all settings is at
    /// most 0 (the same as measured.pbo).
    double pbo = 0;
    /// The chosen settings' ranks among the test scores: pbo, ties and the logits' spread.
    MeasuredOverfitting measured;
    /// Per pair (V entries) the logit L of the chosen setting's test rank; NaN for a pair left
    /// out.
    std::vector<double> logits;
    /// Mean of (chosen setting's test score - mean of the test scores of all settings).
    double premium = 0;
    /// Mean over pairs of the Spearman correlation (average ranks for ties) between the base and
    /// the test scores of all settings; pairs where either side is constant have none and are
    /// skipped.
    double rankCorrelation = 0;
    int rankCorrelationPairs = 0;
    SettingTable<int> choiceCounts;
    SettingTable<double> meanBase, meanTest;
    /// Under the ratio criterion, per setting: how many of the pairs used scored -100000 there
    /// (no drawdown), and the mean of the other pairs' scores (NaN when none is left); all
    /// zero counts, and the means equal to meanBase and meanTest, under the income criterion.
    SettingTable<int> noDrawdownBase, noDrawdownTest;
    SettingTable<double> drawdownMeanBase, drawdownMeanTest;
    /// Pairs used with no drawdown at some setting on either series.
    int noDrawdownPairs = 0;
    /// Share of pairs whose test income is below 0.
    double lossProbability = 0;
    /// Mean base income and mean test income of the chosen settings, and their difference.
    double meanBaseIncome = 0, meanTestIncome = 0;
    double optimism = 0;
    /// NaN slope, intercept and R^2 when the base incomes do not vary; NaN R^2 alone when the
    /// test incomes do not vary.
    Degradation degradation;
    SidePercentiles base, test;
};

/// For callers that hold the trend rule's window and level of a traded setting: its grid index,
/// the window's row and the first level equal to it, or else the nearest level within 1e-12 (a
/// decimal read back); -1 when the setting is not on the grid.
int SettingIndex(const SettingGrid& grid, int window, double level);

/// Percentile q (0..1) of values by linear interpolation between order statistics; NaN when
/// empty. The values are taken as given: the caller leaves out the ones that are not numbers.
double Percentile(std::span<const double> values, double q);

/// Spearman rank correlation with average ranks for ties; NaN when either side is constant or
/// holds a NaN. Both sides have the same length.
double SpearmanCorrelation(std::span<const double> a, std::span<const double> b);

/// The carry-over figures of a sample of V pairs: the per-pair score surfaces on the base and
/// the test series, the setting index each pair was traded with and the sample's four arrays,
/// all V entries long, over the rule's settings. Throws std::invalid_argument when the lengths
/// differ or a traded setting is not one of the rule's.
CarryOver ComputeCarryOver(std::span<const GridScores> baseScores,
                           std::span<const GridScores> testScores, std::span<const int> traded,
                           std::span<const double> baseIncome, std::span<const double> baseDrawdown,
                           std::span<const double> testIncome, std::span<const double> testDrawdown,
                           Criterion criterion, const RuleSettings& settings);

/// The same for the trend rule over `grid`, each pair's setting given by its window and level.
CarryOver ComputeCarryOver(std::span<const GridScores> baseScores,
                           std::span<const GridScores> testScores, std::span<const int> windows,
                           std::span<const double> levels, std::span<const double> baseIncome,
                           std::span<const double> baseDrawdown, std::span<const double> testIncome,
                           std::span<const double> testDrawdown, Criterion criterion,
                           const SettingGrid& grid = DefaultGrid());

/// The carry-over figures computed while the sample runs: an observer of RunSample that reduces
/// every pair, as soon as it is done, to a few numbers (its rank, premium and correlation, 40
/// bytes) and adds its scores to the per-setting sums, so that no pair keeps its scores. The
/// sums are added in pair order, as ComputeCarryOver adds them: a pair that finishes before an
/// earlier one waits, with a copy of its scores, until the earlier ones are added (a few pairs
/// per thread). Finish gives what ComputeCarryOver gives for the same sample, to the bit.
class CarryOverObserver : public PairObserver {
public:
    /// For a sample of V pairs over the rule's settings, under the criterion.
    CarryOverObserver(const RuleSettings& settings, Criterion criterion, int V);
    /// For the trend rule over `grid`.
    CarryOverObserver(const SettingGrid& grid, Criterion criterion, int V);

    bool WantsScores() const override { return true; }
    void Observe(const PairView& pair) override;

    /// One pair by hand: its scores on both series, the setting index it was traded with, whether
    /// its own search chose it and its four results. Safe for different pairs at once.
    void AddPair(int index, const GridScores& base, const GridScores& test, int traded, bool chose,
                 double baseIncome, double baseDrawdown, double testIncome, double testDrawdown);

    /// After every pair: the figures, with the sample's four arrays (V entries each) for the
    /// percentiles and the regression. Throws std::invalid_argument when a pair was never added
    /// or the arrays differ in length.
    CarryOver Finish(std::span<const double> baseIncome, std::span<const double> baseDrawdown,
                     std::span<const double> testIncome, std::span<const double> testDrawdown);

    /// The most pairs that were waiting with their scores at once.
    std::size_t MostWaiting() const { return mostWaiting_; }

private:
    struct Pair {
        ChosenRank rank;
        double premium = 0; // chosen test score minus the mean test score
        double rho = 0;     // Spearman correlation, NaN when none
        std::int32_t traded = -1;
        bool added = false;
        bool chose = false;
        bool used = false;       // every score and result finite
        bool noDrawdown = false; // a -100000 score on either series (ratio criterion)
    };
    struct Waiting {
        bool used = false;
        std::vector<double> base, test;
    };

    // Adds the scores of `index` and of the waiting pairs after it to the sums; lock held.
    void AddInOrder(int index, bool used, const std::vector<double>& base,
                    const std::vector<double>& test);

    RuleSettings settings_;
    int size_; // the number of settings
    Criterion criterion_;
    std::vector<Pair> pairs_;
    std::mutex mutex_;
    int nextToSum_ = 0; // guarded by mutex_, as are the three below
    std::map<int, Waiting> waiting_;
    std::size_t mostWaiting_ = 0;
    std::vector<double> sumBase_, sumTest_;
    // Under the ratio criterion, the sums without the -100000 scores and their counts.
    std::vector<double> drawnBase_, drawnTest_;
    std::vector<int> noneBase_, noneTest_;
};

} // namespace zorvane

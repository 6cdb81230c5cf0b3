// The estimators of one pair's base series, and their summary over a sample beside the
// over-fitting measured on the test series.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "research/cscv.h"
#include "research/dsr.h"
#include "research/snooping.h"

namespace zorvane {
struct StudySetup;
}

namespace zorvane::research {

/// What the estimators say of one base series.
struct PairEstimate {
    CscvResult cscv;
    DeflatedSharpe dsr;    // of the search's choice; not defined when it chose none
    bool searched = false; // the search chose a setting
    SnoopingResult tests;  // the data-snooping tests, when asked for (tests.valid)
};

/// The CSCV estimate and the deflated Sharpe ratio of the series prices[0 .. N] under the
/// criterion over the grid's settings, for the grid index the search chose (-1 for none). Uses
/// buffers of the calling thread, so pairs can be estimated on many threads at once. Requires
/// N - maxWindow >= 1. With `tests` asking for any, also the data-snooping tests of the settings'
/// incomes (T = N steps, K settings, no benchmark) for the chosen setting (the best mean when the
/// search chose none).
PairEstimate EstimatePair(const CscvPlan& plan, const double* prices, int N, Criterion criterion,
                          int chosen, const SettingGrid& grid = DefaultGrid(),
                          const SnoopingOptions* tests = nullptr);
/// The same for the study's rule over its settings: the trend rule as above over the study's
/// grid, any other from each setting's literal signal and its per-step incomes.
PairEstimate EstimatePair(const CscvPlan& plan, const double* prices, int N, Criterion criterion,
                          int chosen, const StudySetup& setup,
                          const SnoopingOptions* tests = nullptr);

/// One test's rejections over the pairs at 0.01, 0.05 and 0.10, each with its standard error
/// sqrt(s (1 - s) / n); and of the pairs it rejects at 0.05, the share whose chosen setting then
/// earns more than 0 on the test series.
struct RejectionRow {
    std::string name;
    std::string key; // "rc", "spa_lower", ...: of the sweep's columns
    int pairs = 0;
    std::array<double, 3> share{}, error{};
    int rejected = 0; // at 0.05
    double gainAfter = kNoFigure;
};

/// The area under the ROC curve of one per-pair quantity for telling the pairs measured
/// over-fitted (L <= 0) from the others, the quantity read as a warning (`higherWarns`: a higher
/// value says over-fitted; else a lower one), with its Hanley-McNeil standard error, and the
/// curve's points (false against true positive share) from the strictest threshold on.
struct RocRow {
    std::string name;
    std::string key; // "cscv", "rc_p", ...
    bool higherWarns = true;
    int positives = 0, negatives = 0;
    double auc = kNoFigure, error = kNoFigure;
    std::vector<std::array<double, 2>> curve;
};
/// The ROC of warnings (greater = more alarm) against labels (true = over-fitted); entries with a
/// NaN warning are left out. Ties count one half.
RocRow Roc(std::span<const double> warning, std::span<const char> overfit);

/// One of ten groups of a probability-like quantity: low <= value < high (1 in the last).
struct TenthRow {
    double low = 0, high = 0;
    int pairs = 0;
    double stated = kNoFigure;      // the mean value in the group
    double testGain = kNoFigure;    // share whose chosen setting earns more than 0 on the test
    double aboveMiddle = kNoFigure; // share with measured L > 0
};
struct TenthCalibration {
    std::string name;
    std::array<TenthRow, 10> rows;
};

/// The tests beside the truth: rejections (the size where the study is trendless, else the
/// power), discrimination and calibration.
struct TruthTable {
    bool any = false;       // some pair was tested
    bool trendless = false; // no pair has a true edge: the rejections are the tests' size
    int pairs = 0;          // tested pairs
    int blockLength = 0, replicates = 0;
    std::vector<RejectionRow> rejections;
    std::vector<RocRow> roc;
    std::vector<TenthCalibration> calibration;
};

/// The sweep's columns of the truth table for the tests asked for: per test KEY,
/// test_KEY_reject01, _reject05, _reject05_error, _reject10, _gain_after; per quantity KEY,
/// auc_KEY and auc_KEY_error. And their values, NaN where the table has none.
std::vector<std::string> TruthColumns(const SnoopingOptions& tests);
std::vector<double> TruthColumnValues(const TruthTable& truth, const SnoopingOptions& tests);

/// The truth table over V pairs from their estimates (with tests), measured logits and the chosen
/// settings' test incomes.
TruthTable TruthOf(std::span<const PairEstimate> pairs, std::span<const double> logits,
                   std::span<const double> testIncome, bool trendless);

struct EstimatorSummary {
    int blocks = 0;
    int ways = 0;
    /// Pairs with both a CSCV estimate and a measured rank; the three figures below are means
    /// over them.
    int pairs = 0;
    double estimated = 0; // mean CSCV estimate
    double measured = 0;  // share with the measured logit L <= 0
    double bias = 0;      // estimated - measured
    /// Mean estimate over the pairs measured as over-fitted (L <= 0) and over the others.
    double estimatedWhenOverfit = 0, estimatedWhenNot = 0;
    int tooShort = 0, outOfRange = 0, noChoice = 0; // pairs without an estimate, by reason

    int dsrPairs = 0;             // pairs with a deflated Sharpe ratio
    double meanDsr = 0;           // over them
    int dsrUndefined = 0;         // pairs without one
    double meanWithoutSharpe = 0; // settings with no SR per pair, over all pairs
    Calibration calibration;
    TruthTable truth; // when the pairs were tested
};

/// The summary over V pairs: their estimates, the measured logit of every pair (NaN for one
/// that has none) and the chosen settings' test incomes. Throws std::invalid_argument when the
/// lengths differ.
EstimatorSummary SummarizeEstimates(const CscvPlan& plan, std::span<const PairEstimate> pairs,
                                    std::span<const double> logits,
                                    std::span<const double> testIncome, bool trendless = false);

} // namespace zorvane::research

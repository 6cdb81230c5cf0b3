// The estimators of one pair's base series, and their summary over a sample beside the
// over-fitting measured on the test series.
#pragma once

#include <span>

#include "research/cscv.h"
#include "research/dsr.h"

namespace zorvane::research {

/// What the estimators say of one base series.
struct PairEstimate {
    CscvResult cscv;
    DeflatedSharpe dsr;    // of the search's choice; not defined when it chose none
    bool searched = false; // the search chose a setting
};

/// The CSCV estimate and the deflated Sharpe ratio of the series prices[0 .. N] under the
/// criterion over the grid's settings, for the grid index the search chose (-1 for none). Uses
/// buffers of the calling thread, so pairs can be estimated on many threads at once. Requires
/// N - maxWindow >= 1.
PairEstimate EstimatePair(const CscvPlan& plan, const double* prices, int N, int criterion,
                          int chosen, const SettingGrid& grid = DefaultGrid());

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
};

/// The summary over V pairs: their estimates, the measured logit of every pair (NaN for one
/// that has none) and the chosen settings' test incomes. Throws std::invalid_argument when the
/// lengths differ.
EstimatorSummary SummarizeEstimates(const CscvPlan& plan, std::span<const PairEstimate> pairs,
                                    std::span<const double> logits,
                                    std::span<const double> testIncome);

} // namespace zorvane::research

// The estimators' figures over a sample as tables (see study/figures.h): the sweep's estimator
// columns and the truth table's columns are generated from them.
#pragma once

#include "research/estimators.h"
#include "research/snooping.h"
#include "study/figures.h"

namespace zorvane::research {

/// The estimators' summary figures: cscv_ways, cscv_pairs, cscv_pbo, cscv_measured_pbo,
/// cscv_bias, cscv_mean_when_overfit, cscv_mean_when_not, cscv_too_short, cscv_out_of_range,
/// cscv_no_choice, dsr_pairs, dsr_mean, dsr_undefined, dsr_mean_without_sharpe, and for the five
/// DSR groups dsr_groupG_pairs, _test_gain, _above_middle.
const FigureTable<EstimatorSummary>& EstimatorFigures();

/// The truth table's figures for the tests asked for: per test KEY test_KEY_reject01,
/// _reject05, _reject05_error, _reject10, _gain_after; per quantity KEY auc_KEY and
/// auc_KEY_error; NaN where the table has none.
FigureTable<TruthTable> TruthFigures(const SnoopingOptions& tests);

} // namespace zorvane::research

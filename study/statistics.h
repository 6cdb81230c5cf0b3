// Sample statistics: mean, population variance, extremes and histogram bins of income, drawdown
// and income/drawdown ratio for the base and the test side.
#pragma once

#include <vector>

#include "core/criterion.h"

namespace zorvane {

inline constexpr double kRatioThreshold = 1e-7;

/// Mean and population variance; with n = 0 both are not numbers.
void MeanVar(double* mean, double* variance, const double* values, int n);

/// Extremes from the fixed starts +-1000000 and the counts of `bins` equal bins.
void MinMaxHist(double* largest, double* smallest, const double* values, int n, int* counts,
                int bins);

/// Entries of ratio[] for pairs whose drawdown exceeds 1e-7; returns R.
int BuildRatios(const double* income, const double* drawdown, int V, double* ratio);

/// One quantity over the sample: its extremes, mean, population variance and histogram bins.
struct QuantityStats {
    double min = 0;
    double max = 0;
    double mean = 0;
    double variance = 0;
    std::vector<int> counts;
};

/// One side of the sample: income, drawdown and their ratio, which is taken only over the pairs
/// whose drawdown is above kRatioThreshold (ratioCount of them).
struct SideSummary {
    QuantityStats income;
    QuantityStats drawdown;
    QuantityStats ratio;
    int ratioCount = 0;
};

/// The three quantities of a side in the order the table, the page and the outputs show them.
inline constexpr QuantityStats SideSummary::*kQuantities[] = {
    &SideSummary::income, &SideSummary::drawdown, &SideSummary::ratio};

/// What the histogram mode shows: both sides of the sample.
struct SampleSummary {
    SideSummary base;
    SideSummary test;

    /// The side a show value selects: 0 base, anything else test.
    const SideSummary& Side(zorvane::Side side) const {
        return side == zorvane::Side::Base ? base : test;
    }
};

/// The summary of the four sample series of V values into B bins, in the fixed order of calls.
void SummarizeSample(const double* baseIncome, const double* baseDrawdown, const double* testIncome,
                     const double* testDrawdown, int V, int B, SampleSummary& out);

} // namespace zorvane

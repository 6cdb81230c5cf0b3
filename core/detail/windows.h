// The window statistics of the trend rule, shared by the search and the estimators' incomes:
// window sums that grow by one difference per window length (the same additions, in the same
// order, as summing each window from scratch), and each window's mean and |t|. The windows are
// independent, so the loops run on vector lanes where the including file is built without errno
// from sqrt (-fno-math-errno); sqrt and division are exact in every lane, so the bits are those
// of the step-by-step rule.
#pragma once

#include <cmath>

#include "core/detail/lanes.h"

namespace zorvane::detail {

// Adds the next difference d[i] to the sums of window i, for `windows` windows.
ZORVANE_LANE_INLINE void AddDifferences(const double* __restrict d, double* __restrict sums,
                                        double* __restrict squares, int windows) {
    for (int i = 0; i < windows; ++i) {
        sums[i] = sums[i] + d[i];
        squares[i] = squares[i] + d[i] * d[i];
    }
}

// Adds the last difference d[i] of each window of length m and gives its mean and |t|. Window
// sums grow by one difference per window length: the same additions, in the same order, as
// summing each window from scratch.
ZORVANE_LANE_INLINE void CompleteWindows(const double* __restrict d, double* __restrict sums,
                                         double* __restrict squares, double* __restrict means,
                                         double* __restrict magnitudes, int windows, int m) {
    const double inv = 1.0 / m;
    const double c = std::sqrt(static_cast<double>(m - 1));
    for (int i = 0; i < windows; ++i) {
        sums[i] = sums[i] + d[i];
        squares[i] = squares[i] + d[i] * d[i];
        const double mean = sums[i] * inv;
        const double var = squares[i] * inv - mean * mean;
        const double t = mean * (c / std::sqrt(var));
        means[i] = mean;
        magnitudes[i] = std::fabs(t);
    }
}

} // namespace zorvane::detail

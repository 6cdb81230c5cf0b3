// Critical |t| values: the significance test "Cdf(|t|) below 1 - p/2" as a comparison of |t|.
#pragma once

#include <array>

#include "core/grid.h"

namespace zorvane::detail {

/// The critical |t| of every level of the default grid, computed once.
const std::array<double, kDefaultLevelCount>& GridCriticalValues();

/// For the threshold 1 - p * 0.5 of any level p, writes the critical value c with: for every
/// b >= 0 and every NaN b, Cdf(b) < threshold exactly when b < c. Levels of the default grid come
/// from the table, others are searched for. Returns false, writing nothing, when no such c exists:
/// a threshold above 1 is above every value of Cdf, even at infinity.
bool CriticalValue(double threshold, double* critical);

} // namespace zorvane::detail

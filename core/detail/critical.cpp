#include "core/detail/critical.h"

#include "core/detail/normal.h"

namespace zorvane::detail {

const std::array<double, kDefaultLevelCount>& GridCriticalValues() {
    // A function-local static: built once, safely, by whichever thread comes first.
    static const std::array<double, kDefaultLevelCount> critical = [] {
        std::array<double, kDefaultLevelCount> values{};
        for (int j = 0; j < kDefaultLevelCount; ++j) {
            values[j] = FirstAtLeast(1.0 - GridLevel(j) * 0.5);
        }
        return values;
    }();
    return critical;
}

bool CriticalValue(double threshold, double* critical) {
    if (threshold > 1.0) {
        return false;
    }
    const std::array<double, kDefaultLevelCount>& grid = GridCriticalValues();
    for (int j = 0; j < kDefaultLevelCount; ++j) {
        // Equal thresholds give the same test, whichever level they came from.
        if (threshold == 1.0 - GridLevel(j) * 0.5) {
            *critical = grid[static_cast<std::size_t>(j)];
            return true;
        }
    }
    // No value is below a NaN threshold, so the search ends at 0, and no b is below 0 either.
    *critical = FirstAtLeast(threshold);
    return true;
}

} // namespace zorvane::detail

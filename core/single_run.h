// The single run: a base series optimised, and the setting found traded unchanged on an
// independent test series.
#pragma once

#include <vector>

#include "core/optimize.h"
#include "core/params.h"
#include "core/random.h"

namespace zorvane {

struct SingleRun {
    std::vector<double> baseNoise, baseTrend, testNoise, testTrend; // N + 1 each
    std::vector<double> basePrice, testPrice;                       // N + 1 each
    std::vector<int> baseSignal, testSignal; // N + 1 each, 0 .. N - m - 1 meaningful
    int window = kFallbackWindow;
    double level = kFallbackLevel;
    double bestValue = 0; // what Optimize returned
    bool chosen = false;  // Optimize chose a setting (else the first of the grid is traded)
};

/// Computes the run from `stream` in its fixed order: base noise, base trend, test noise, test
/// trend, base price, the search, base signal, test price, test signal. The stream is left past
/// the four series' draws (the search and the signals draw none).
SingleRun ComputeSingleRun(const SimParams& sim, Generator& stream);

} // namespace zorvane

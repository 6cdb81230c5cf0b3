// The estimators picture on the 800 by 800 area: left, the CSCV estimate of every pair against
// its measured over-fitting (binned means with the diagonal, every pair as a dot when there are
// few); right, the share of pairs that gain on the test series and that rank above the middle,
// by group of deflated Sharpe ratio.
#pragma once

#include <string>
#include <vector>

#include "render/surface.h"

namespace zorvane {

struct EstimatorsPlotData {
    std::string subtitle;
    /// Per pair: the CSCV estimate (0..1) and 1 when the pair was measured over-fitted, else 0.
    std::vector<double> estimate, overfit;
    double meanEstimate = 0, measuredPbo = 0;
    struct Group {
        std::string label; // "0.9-0.95"
        int pairs = 0;
        double gain = 0;  // share earning more than 0 on the test series; NaN when empty
        double above = 0; // share with L > 0
    };
    std::vector<Group> groups;
};

/// Pairs up to this many are drawn one by one; more as means in ten bins of the estimate.
inline constexpr std::size_t kEstimatorDotLimit = 200;

/// One bin of the left panel: estimates in [low, high), the last bin with 1.
struct EstimateBin {
    double low = 0, high = 0;
    int pairs = 0;
    double meanEstimate = 0, shareOverfit = 0; // NaN when empty
};
/// Ten bins of width 0.1 over the estimates.
std::vector<EstimateBin> BinEstimates(const EstimatorsPlotData& data);

void DrawEstimatorsPlot(Surface& surface, const EstimatorsPlotData& data);

} // namespace zorvane

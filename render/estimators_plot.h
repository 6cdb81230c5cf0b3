// The estimators picture on the 800 by 800 area: left, the CSCV estimate of every pair against
// its measured over-fitting (binned means with the diagonal, every pair as a dot when there are
// few); right, the share of pairs that gain on the test series and that rank above the middle,
// by group of deflated Sharpe ratio. With the data-snooping tests the four panels share the area:
// those two above, and below the ROC curves of the per-pair quantities and each test's rejection
// share at 0.05 (its size on a trendless study, else its power).
#pragma once

#include <array>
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

    /// The tests' panels, drawn when `curves` or `rejections` hold anything.
    struct Curve {
        std::string label; // "CSCV estimate"
        double auc = 0;
        std::vector<std::array<double, 2>> points; // false and true positive shares, 0..1
    };
    std::vector<Curve> curves;
    struct Rejection {
        std::string label; // short: "RC", "SPA-c"
        double share = 0;  // at 0.05; NaN when not tested
        double error = 0;
    };
    std::vector<Rejection> rejections;
    bool trendless = false; // the shares are sizes (a line at 0.05)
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

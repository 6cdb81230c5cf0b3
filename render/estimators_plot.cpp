#include "render/estimators_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace zorvane {

namespace {

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kFrame{90, 90, 90};
constexpr Rgb kGrid{225, 225, 225};
constexpr Rgb kDiagonal{160, 160, 160};
constexpr Rgb kPoint{31, 94, 170};
constexpr Rgb kMean{200, 40, 40};
constexpr Rgb kGain{70, 140, 70};
constexpr Rgb kAbove{31, 94, 170};

// A panel: value 0 at the bottom or left edge, 1 at the top or right.
struct Panel {
    double left, top, width, height;
    double X(double v) const { return left + std::clamp(v, 0.0, 1.0) * width; }
    double Y(double v) const { return top + height - std::clamp(v, 0.0, 1.0) * height; }
};

std::string Decimals(double value, int decimals) {
    if (std::isnan(value)) {
        return "n/a";
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

void Axes(Surface& surface, const Panel& p, const std::string& xTitle, const std::string& yTitle,
          bool xTicks) {
    Label tick{.pixels = 12, .color = kFrame};
    for (int i = 0; i <= 4; ++i) {
        const double v = i * 0.25;
        surface.FineLine(p.left, p.Y(v), p.left + p.width, p.Y(v), kGrid);
        Label right = tick;
        right.horizontal = Label::Align::Right;
        surface.Write({p.left - 46, p.Y(v) - 9, 40, 18}, Decimals(v, 2), right);
        if (xTicks) {
            surface.FineLine(p.X(v), p.top, p.X(v), p.top + p.height, kGrid);
            surface.Write({p.X(v) - 20, p.top + p.height + 4, 40, 18}, Decimals(v, 2), tick);
        }
    }
    surface.FrameArea({p.left, p.top, p.width, p.height}, kFrame);
    Label title{.pixels = 13, .color = Rgb{40, 40, 40}};
    surface.Write({p.left, p.top + p.height + 26, p.width, 20}, xTitle, title);
    Label upright = title;
    upright.upright = true;
    surface.Write({p.left - 72, p.top, 20, p.height}, yTitle, upright);
}

void Dot(Surface& surface, double x, double y, double r, Rgb color) {
    surface.FillArea({x - r, y - r, 2 * r, 2 * r}, color);
}

} // namespace

std::vector<EstimateBin> BinEstimates(const EstimatorsPlotData& data) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    std::vector<EstimateBin> bins(10);
    std::vector<double> sums(10, 0.0), overfit(10, 0.0);
    for (std::size_t b = 0; b < bins.size(); ++b) {
        bins[b].low = static_cast<double>(b) / 10;
        bins[b].high = static_cast<double>(b + 1) / 10;
    }
    const std::size_t n = std::min(data.estimate.size(), data.overfit.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double e = data.estimate[i];
        if (!(e >= 0 && e <= 1)) {
            continue;
        }
        const auto b = std::min<std::size_t>(static_cast<std::size_t>(e * 10), 9);
        ++bins[b].pairs;
        sums[b] += e;
        overfit[b] += data.overfit[i];
    }
    for (std::size_t b = 0; b < bins.size(); ++b) {
        const int count = bins[b].pairs;
        bins[b].meanEstimate = count > 0 ? sums[b] / count : kNaN;
        bins[b].shareOverfit = count > 0 ? overfit[b] / count : kNaN;
    }
    return bins;
}

void DrawEstimatorsPlot(Surface& surface, const EstimatorsPlotData& data) {
    surface.FillArea({0, 0, kDrawingWidth, kDrawingHeight}, kWhite);
    Label title{.pixels = 18, .bold = true, .color = Rgb{20, 20, 20}};
    surface.Write({0, 18, kDrawingWidth, 26}, "Over-fitting: estimated beside measured", title);
    Label subtitle{.pixels = 13, .color = Rgb{70, 70, 70}};
    surface.Write({0, 46, kDrawingWidth, 20}, data.subtitle, subtitle);

    // Left: the CSCV estimate against the measured share over-fitted.
    const Panel left{100, 130, 280, 470};
    Axes(surface, left, "CSCV estimate of the pair", "measured over-fitted (share)", true);
    surface.FineLine(left.X(0), left.Y(0), left.X(1), left.Y(1), kDiagonal);
    Label small{.pixels = 11, .color = kFrame};
    const std::size_t n = std::min(data.estimate.size(), data.overfit.size());
    if (n <= kEstimatorDotLimit) {
        for (std::size_t i = 0; i < n; ++i) {
            if (std::isnan(data.estimate[i])) {
                continue;
            }
            // Measured is 0 or 1: the dots sit on the panel's bottom and top edges, nudged in.
            const double y = data.overfit[i] > 0.5 ? left.Y(1) + 6 : left.Y(0) - 6;
            Dot(surface, left.X(data.estimate[i]), y, 2.5, kPoint);
        }
        surface.Write({left.left - 60, left.top - 22, left.width + 120, 16},
                      "each dot a pair (top: over-fitted, bottom: not)", small);
    } else {
        double previousX = 0, previousY = 0;
        bool previous = false;
        for (const EstimateBin& bin : BinEstimates(data)) {
            if (bin.pairs == 0) {
                previous = false;
                continue;
            }
            const double x = left.X(bin.meanEstimate);
            const double y = left.Y(bin.shareOverfit);
            if (previous) {
                surface.FineLine(previousX, previousY, x, y, kPoint);
            }
            const double r = 2.5 + std::min(5.0, std::sqrt(static_cast<double>(bin.pairs)) / 6);
            Dot(surface, x, y, r, kPoint);
            surface.Write({x - 30, y - r - 16, 60, 14}, std::to_string(bin.pairs), small);
            previousX = x;
            previousY = y;
            previous = true;
        }
        surface.Write({left.left - 60, left.top - 22, left.width + 120, 16},
                      "share over-fitted per tenth of the estimate (pairs above)", small);
    }
    // The sample's means: mean estimate across, measured pbo up.
    if (!std::isnan(data.meanEstimate) && !std::isnan(data.measuredPbo)) {
        Dot(surface, left.X(data.meanEstimate), left.Y(data.measuredPbo), 4.5, kMean);
    }
    Label legend{.pixels = 12, .color = kMean, .horizontal = Label::Align::Left};
    surface.Write({left.left, left.top + left.height + 52, left.width + 40, 18},
                  "red: mean estimate " + Decimals(data.meanEstimate, 3) + ", measured pbo " +
                      Decimals(data.measuredPbo, 3),
                  legend);

    // Right: calibration bars by DSR group.
    const Panel right{490, 130, 280, 470};
    Axes(surface, right, "deflated Sharpe ratio of the chosen setting", "share of pairs", false);
    const std::size_t groups = data.groups.size();
    if (groups > 0) {
        const double slot = right.width / static_cast<double>(groups);
        const double bar = slot * 0.32;
        for (std::size_t g = 0; g < groups; ++g) {
            const EstimatorsPlotData::Group& group = data.groups[g];
            const double x = right.left + slot * static_cast<double>(g);
            if (!std::isnan(group.gain)) {
                surface.FillArea(
                    {x + slot * 0.15, right.Y(group.gain), bar, right.Y(0) - right.Y(group.gain)},
                    kGain);
            }
            if (!std::isnan(group.above)) {
                surface.FillArea({x + slot * 0.15 + bar, right.Y(group.above), bar,
                                  right.Y(0) - right.Y(group.above)},
                                 kAbove);
            }
            surface.Write({x, right.top + right.height + 4, slot, 16}, group.label, small);
            surface.Write({x, right.top - 18, slot, 14}, std::to_string(group.pairs), small);
        }
    }
    Label gainLegend{.pixels = 12, .color = kGain, .horizontal = Label::Align::Left};
    surface.Write({right.left, right.top + right.height + 52, right.width, 18},
                  "green: test income > 0", gainLegend);
    Label aboveLegend{.pixels = 12, .color = kAbove, .horizontal = Label::Align::Left};
    surface.Write({right.left, right.top + right.height + 70, right.width, 18},
                  "blue: test rank above the middle (L > 0)", aboveLegend);
    surface.Write({right.left, right.top - 36, right.width, 14}, "pairs in each group", small);
}

} // namespace zorvane

/*
 * Draws a picture that sets estimates of over-fitting beside what was measured. DrawEstimatorsPlot
 * paints the background and headings, then picks a layout: two tall panels, or the same two
 * shortened with an ROC panel and a rejection panel beneath when there is data for either. A Panel
 * maps shares from 0 to 1 onto pixels, and Axes draws the common grid, frame and titles. Later
 * shapes cover earlier ones, so grids come before data and the red marks come after it. Missing
 * values arrive as NaN and are skipped as shapes or printed as n/a.
 */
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
    // Values outside 0 to 1 are held at the panel's edge, so nothing is drawn outside it. A NaN
    // passes through the clamp unchanged, which is why callers test for it first. With left 100
    // and width 280, 0.25 falls at 170.
    double X(double v) const { return left + std::clamp(v, 0.0, 1.0) * width; }
    // Pixel rows grow downward, so the value is taken off the bottom edge: with top 110 and height
    // 220, 0.25 falls at 330 - 55 = 275.
    double Y(double v) const { return top + height - std::clamp(v, 0.0, 1.0) * height; }
};

std::string Decimals(double value, int decimals) {
    if (std::isnan(value)) {
        return "n/a";
    }
    char buffer[32];
    // snprintf is bounded by the buffer, so a very large value is cut short and does not overrun
    // it.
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
        // A panel whose horizontal axis holds groups passes false and writes its own labels in
        // place of the number scale.
        if (xTicks) {
            surface.FineLine(p.X(v), p.top, p.X(v), p.top + p.height, kGrid);
            surface.Write({p.X(v) - 20, p.top + p.height + 4, 40, 18}, Decimals(v, 2), tick);
        }
    }
    // The frame follows the grid because the lines at 0 and 1 run along the panel's edges and
    // would otherwise cover it.
    surface.FrameArea({p.left, p.top, p.width, p.height}, kFrame);
    Label title{.pixels = 13, .color = Rgb{40, 40, 40}};
    surface.Write({p.left, p.top + p.height + 26, p.width, 20}, xTitle, title);
    Label upright = title;
    upright.upright = true;
    surface.Write({p.left - 72, p.top, 20, p.height}, yTitle, upright);
}

void Dot(Surface& surface, double x, double y, double r, Rgb color) {
    // The dot is a filled square with side 2r centred on the point.
    surface.FillArea({x - r, y - r, 2 * r, 2 * r}, color);
}

} // namespace

// Sorts the pairs into ten equal bins of the estimate and averages both series in each. Estimates
// 0.32 and 0.38 with overfit 1 and 0 both go to bin 3, giving a mean estimate of 0.35 and a share
// of 0.5.
std::vector<EstimateBin> BinEstimates(const EstimatorsPlotData& data) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    std::vector<EstimateBin> bins(10);
    std::vector<double> sums(10, 0.0), overfit(10, 0.0);
    for (std::size_t b = 0; b < bins.size(); ++b) {
        bins[b].low = static_cast<double>(b) / 10;
        bins[b].high = static_cast<double>(b + 1) / 10;
    }
    // Only pairs present in both series count; surplus entries of the longer one are ignored.
    const std::size_t n = std::min(data.estimate.size(), data.overfit.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double e = data.estimate[i];
        // Written as a negated test so that NaN is dropped too, along with values outside 0 to 1.
        // It also keeps the conversion to an index within range.
        if (!(e >= 0 && e <= 1)) {
            continue;
        }
        // An estimate of exactly 1 would give index 10; the cap puts it in the last bin, which
        // therefore includes its upper end.
        const auto b = std::min<std::size_t>(static_cast<std::size_t>(e * 10), 9);
        ++bins[b].pairs;
        sums[b] += e;
        overfit[b] += data.overfit[i];
    }
    for (std::size_t b = 0; b < bins.size(); ++b) {
        const int count = bins[b].pairs;
        // An empty bin gets NaN, so it cannot be taken for a bin whose mean is zero.
        bins[b].meanEstimate = count > 0 ? sums[b] / count : kNaN;
        bins[b].shareOverfit = count > 0 ? overfit[b] / count : kNaN;
    }
    return bins;
}

namespace {

// The estimate against the measured share, and the DSR calibration, in two panels of the given
// top and height.
void DrawEstimatorPanels(Surface& surface, const EstimatorsPlotData& data, double top,
                         double height) {
    // Left: the CSCV estimate against the measured share over-fitted.
    const Panel left{100, top, 280, height};
    Axes(surface, left, "CSCV estimate of the pair", "measured over-fitted (share)", true);
    surface.FineLine(left.X(0), left.Y(0), left.X(1), left.Y(1), kDiagonal);
    Label small{.pixels = 11, .color = kFrame};
    const std::size_t n = std::min(data.estimate.size(), data.overfit.size());
    // Up to the limit each pair has its own dot; beyond it the dots would hide one another, so the
    // pairs are summed up by bin.
    if (n <= kEstimatorDotLimit) {
        for (std::size_t i = 0; i < n; ++i) {
            if (std::isnan(data.estimate[i])) {
                continue;
            }
            // Measured is 0 or 1: the dots sit on the panel's bottom and top edges, nudged in.
            const double y = data.overfit[i] > 0.5 ? left.Y(1) + 6 : left.Y(0) - 6;
            // An estimate outside 0 to 1 still appears here, held at the panel's edge, whereas
            // BinEstimates leaves it out.
            Dot(surface, left.X(data.estimate[i]), y, 2.5, kPoint);
        }
        surface.Write({left.left - 60, left.top - 22, left.width + 120, 16},
                      "each dot a pair (top: over-fitted, bottom: not)", small);
    } else {
        double previousX = 0, previousY = 0;
        bool previous = false;
        for (const EstimateBin& bin : BinEstimates(data)) {
            if (bin.pairs == 0) {
                // An empty bin breaks the line, so no segment suggests a value where there are no
                // pairs.
                previous = false;
                continue;
            }
            // The point stands at the mean estimate of its bin, not at the bin's centre, so it can
            // be read against the diagonal.
            const double x = left.X(bin.meanEstimate);
            const double y = left.Y(bin.shareOverfit);
            if (previous) {
                surface.FineLine(previousX, previousY, x, y, kPoint);
            }
            // The size grows with the square root of the pair count and stops at 7.5: 36 pairs
            // give 2.5 + 1 = 3.5, and 900 pairs or more give the full 7.5.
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
    // The legend is written even when the red dot is skipped; a missing mean then reads n/a.
    surface.Write({left.left, left.top + left.height + 52, left.width + 40, 18},
                  "red: mean estimate " + Decimals(data.meanEstimate, 3) + ", measured pbo " +
                      Decimals(data.measuredPbo, 3),
                  legend);

    // Right: calibration bars by DSR group.
    const Panel right{490, top, 280, height};
    Axes(surface, right, "deflated Sharpe ratio of the chosen setting", "share of pairs", false);
    const std::size_t groups = data.groups.size();
    if (groups > 0) {
        const double slot = right.width / static_cast<double>(groups);
        // Two bars of 0.32 of a slot stand side by side after a margin of 0.15, which leaves 0.21
        // free before the next group. With four groups a slot is 70 wide: green runs from 10.5 to
        // 32.9 and blue from there to 55.3.
        const double bar = slot * 0.32;
        for (std::size_t g = 0; g < groups; ++g) {
            const EstimatorsPlotData::Group& group = data.groups[g];
            const double x = right.left + slot * static_cast<double>(g);
            // A group without a value has no bar, but its label and pair count are still written,
            // so an absent bar can be told from an empty group.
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

constexpr Rgb kCurveColors[] = {{200, 40, 40},  {31, 94, 170},  {70, 140, 70},   {150, 80, 170},
                                {220, 130, 20}, {60, 160, 170}, {120, 120, 120}, {170, 110, 60}};

// Below left: the ROC curves, false positive share across, true positive share up.
void DrawRocPanel(Surface& surface, const EstimatorsPlotData& data, const Panel& p) {
    Axes(surface, p, "share of the other pairs warned", "share of over-fitted pairs warned", true);
    surface.FineLine(p.X(0), p.Y(0), p.X(1), p.Y(1), kDiagonal);
    Label small{.pixels = 11, .color = kFrame};
    surface.Write({p.left - 60, p.top - 22, p.width + 120, 16},
                  "ROC: pairs measured over-fitted (L <= 0) against the others", small);
    for (std::size_t c = 0; c < data.curves.size(); ++c) {
        const EstimatorsPlotData::Curve& curve = data.curves[c];
        // The palette repeats after its last entry, so any number of curves can be drawn, though
        // colours are then shared.
        const Rgb color = kCurveColors[c % std::size(kCurveColors)];
        // Each segment joins a point to the one before it, so a curve with fewer than two points
        // has no line but keeps its legend entry.
        for (std::size_t i = 1; i < curve.points.size(); ++i) {
            surface.FineLine(p.X(curve.points[i - 1][0]), p.Y(curve.points[i - 1][1]),
                             p.X(curve.points[i][0]), p.Y(curve.points[i][1]), color);
        }
        Label legend{.pixels = 11, .color = color, .horizontal = Label::Align::Left};
        // The legend is stacked upward from the bottom right of the panel, first curve on top.
        // With three curves the entries begin 46, 32 and 18 pixels above the bottom edge, and the
        // last ends 4 above it.
        surface.Write({p.left + p.width * 0.5, p.Y(0) - 14.0 * (data.curves.size() - c) - 4,
                       p.width * 0.5, 14},
                      curve.label + " " + Decimals(curve.auc, 3), legend);
    }
}

// Below right: each test's rejection share at 0.05 with +-2 standard errors.
void DrawRejectionPanel(Surface& surface, const EstimatorsPlotData& data, const Panel& p) {
    // The scale: up to the largest bar's top, at least 0.2, in steps of 0.2.
    double most = 0.2;
    // Shares or errors that are not finite are left out, since one infinite value would stretch
    // the scale for every bar.
    for (const EstimatorsPlotData::Rejection& r : data.rejections) {
        if (std::isfinite(r.share) && std::isfinite(r.error)) {
            most = std::max(most, std::min(1.0, r.share + 2 * r.error));
        }
    }
    // Rounds up to a step of 0.2: a share of 0.31 with error 0.03 reaches 0.37, times 5 is 1.85,
    // so the scale ends at 0.4. The small subtraction keeps a value that sits on a step, but is a
    // hair above it through rounding, from jumping to the next.
    most = std::min(1.0, std::ceil(most * 5 - 1e-9) / 5);
    // Stretches the panel so that `most` reaches its top edge; with `most` at 0.4, a share of 0.2
    // is drawn halfway up. Everything in this panel must go through it and not through p.Y
    // directly.
    auto y = [&](double v) { return p.Y(v / most); };
    Label tick{.pixels = 12, .color = kFrame, .horizontal = Label::Align::Right};
    for (int i = 0; i <= 4; ++i) {
        // This panel draws its own grid because Axes labels a fixed scale of 0 to 1. Quarters of a
        // multiple of 0.2 are multiples of 0.05, so two decimals show them exactly.
        const double v = most * i / 4;
        surface.FineLine(p.left, y(v), p.left + p.width, y(v), kGrid);
        surface.Write({p.left - 46, y(v) - 9, 40, 18}, Decimals(v, 2), tick);
    }
    surface.FrameArea({p.left, p.top, p.width, p.height}, kFrame);
    Label title{.pixels = 13, .color = Rgb{40, 40, 40}};
    Label upright = title;
    upright.upright = true;
    surface.Write({p.left - 72, p.top, 20, p.height},
                  data.trendless ? "size: share rejected at 0.05" : "power: share rejected at 0.05",
                  upright);
    Label small{.pixels = 11, .color = kFrame};
    surface.Write({p.left - 60, p.top - 22, p.width + 120, 16},
                  data.trendless ? "no pair has a true edge; red line: 0.05, bars +-2 s.e."
                                 : "the study draws trends; bars +-2 s.e.",
                  small);
    const std::size_t n = data.rejections.size();
    // The floor of 1 avoids a division by zero when there are ROC curves but no rejections; the
    // panel then shows only its frame, scale and headings.
    const double slot = p.width / static_cast<double>(std::max<std::size_t>(n, 1));
    Label name{.pixels = 11, .color = Rgb{40, 40, 40}};
    for (std::size_t i = 0; i < n; ++i) {
        const EstimatorsPlotData::Rejection& r = data.rejections[i];
        const double x = p.left + slot * static_cast<double>(i);
        // Names on two rows, alternately, so that neighbours do not run into each other.
        surface.Write(
            {x - slot / 2, p.top + p.height + 4 + (i % 2 == 0 ? 0.0 : 15.0), 2 * slot, 16}, r.label,
            name);
        // The name is already written, so a test without a share keeps its place in the row.
        if (!std::isfinite(r.share)) {
            continue;
        }
        const double top = y(std::clamp(r.share, 0.0, most));
        surface.FillArea({x + slot * 0.2, top, slot * 0.6, y(0) - top}, kAbove);
        if (std::isfinite(r.error)) {
            const double cx = x + slot / 2;
            // The error bar is cut at the panel's scale: a share of 0.02 with error 0.02 would
            // start at -0.02 and is drawn from 0.
            const double hi = y(std::clamp(r.share + 2 * r.error, 0.0, most));
            const double lo = y(std::clamp(r.share - 2 * r.error, 0.0, most));
            surface.FineLine(cx, hi, cx, lo, kFrame);
            surface.FineLine(cx - 4, hi, cx + 4, hi, kFrame);
            surface.FineLine(cx - 4, lo, cx + 4, lo, kFrame);
        }
    }
    if (data.trendless) { // over the bars
        // The scale never ends below 0.2, so the 0.05 line always falls inside the panel.
        surface.FineLine(p.left, y(0.05), p.left + p.width, y(0.05), kMean);
    }
}

} // namespace

void DrawEstimatorsPlot(Surface& surface, const EstimatorsPlotData& data) {
    surface.FillArea({0, 0, kDrawingWidth, kDrawingHeight}, kWhite);
    Label title{.pixels = 18, .bold = true, .color = Rgb{20, 20, 20}};
    surface.Write({0, 18, kDrawingWidth, 26}, "Over-fitting: estimated beside measured", title);
    Label subtitle{.pixels = 13, .color = Rgb{70, 70, 70}};
    surface.Write({0, 46, kDrawingWidth, 20}, data.subtitle, subtitle);
    // With neither curves nor rejections the upper panels take the whole height. If only one of
    // the two is present, both lower panels are still drawn and the other shows an empty frame.
    if (data.curves.empty() && data.rejections.empty()) {
        DrawEstimatorPanels(surface, data, 130, 470);
        return;
    }
    // The shortened panels end at row 330 and their lowest legend line at 418, which leaves room
    // for the headings of the lower panels, starting at 448.
    DrawEstimatorPanels(surface, data, 110, 220);
    DrawRocPanel(surface, data, Panel{100, 470, 280, 220});
    DrawRejectionPanel(surface, data, Panel{490, 470, 280, 220});
}

} // namespace zorvane

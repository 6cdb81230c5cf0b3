/*
 * Draws a fixed page of four charts on a Surface: a histogram, a scatter with a fitted line, two
 * cumulative curves and a ranked bar list. DrawMatrixPlot paints the background and titles, then
 * gives the four functions the same data and a Panel holding only a pixel area. Those with ticks
 * set the value range on their own copy of the Panel before calling Frame, because Frame reads its
 * tick values from it, and draw their data afterwards. The statistics shown, such as slope and
 * R^2, arrive in the data and are not worked out here.
 */
#include "render/matrix_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zorvane {

namespace {

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kFrame{90, 90, 90};
constexpr Rgb kGrid{225, 225, 225};
constexpr Rgb kInk{40, 40, 40};
constexpr Rgb kBar{31, 94, 170};
constexpr Rgb kBelow{200, 40, 40};
constexpr Rgb kDot{31, 94, 170};
constexpr Rgb kLine{200, 40, 40};
constexpr Rgb kPooled{150, 150, 150};

std::string Number(double value, int digits = 3) {
    // Keeps "nan" and "inf" out of headings and labels; a missing R^2 reads as n/a.
    if (!std::isfinite(value)) {
        return "n/a";
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    return buffer;
}

// A panel mapping [x0, x1] x [y0, y1] onto its area; values outside are pinned to the edges,
// and an empty or not finite range is widened so that nothing divides by zero.
struct Panel {
    // The value range starts as 0 to 1, which Distributions relies on for its share axis. X and Y
    // divide by the range, so x0 and x1, and y0 and y1, must differ.
    double left, top, width, height;
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    double X(double v) const { return left + std::clamp((v - x0) / (x1 - x0), 0.0, 1.0) * width; }
    double Y(double v) const {
        return top + height - std::clamp((v - y0) / (y1 - y0), 0.0, 1.0) * height;
    }
};

// Makes a range fit for Panel. Callers start from +infinity and -infinity, so having found no
// finite value ends here as 0 to 1.
void Range(double& low, double& high) {
    if (!std::isfinite(low) || !std::isfinite(high)) {
        low = 0;
        high = 1;
    }
    if (!(high > low)) {
        // A flat range at 2 becomes 1.9 to 2.1. The floor of 1e-12 is for a flat range at 0, where
        // 5% would add nothing.
        const double pad = std::max(std::fabs(low) * 0.05, 1e-12);
        low -= pad;
        high += pad;
    }
}

void Frame(Surface& surface, const Panel& p, const std::string& title, const std::string& xTitle,
           const std::string& yTitle, bool ticks, bool wholeY = false) {
    Label tick{.pixels = 11, .color = kFrame};
    if (ticks) {
        for (int i = 0; i <= 4; ++i) {
            // Five ticks at the quarters of the range, not rounded to neat values: 0 to 10 gives
            // 0, 2.5, 5, 7.5 and 10.
            const double fx = p.x0 + (p.x1 - p.x0) * i / 4, fy = p.y0 + (p.y1 - p.y0) * i / 4;
            surface.FineLine(p.left, p.Y(fy), p.left + p.width, p.Y(fy), kGrid);
            surface.FineLine(p.X(fx), p.top, p.X(fx), p.top + p.height, kGrid);
            Label right = tick;
            right.horizontal = Label::Align::Right;
            char whole[32];
            // For counts: Number would turn 12345 into 1.23e+04, while this prints all the digits.
            std::snprintf(whole, sizeof whole, "%.0f", fy);
            surface.Write({p.left - 60, p.Y(fy) - 8, 56, 16}, wholeY ? whole : Number(fy), right);
            surface.Write({p.X(fx) - 30, p.top + p.height + 3, 60, 16}, Number(fx), tick);
        }
    }
    surface.FrameArea({p.left, p.top, p.width, p.height}, kFrame);
    Label heading{.pixels = 13, .bold = true, .color = kInk};
    surface.Write({p.left - 40, p.top - 24, p.width + 80, 18}, title, heading);
    Label axis{.pixels = 12, .color = kInk};
    surface.Write({p.left, p.top + p.height + 20, p.width, 16}, xTitle, axis);
    Label upright = axis;
    upright.upright = true;
    surface.Write({p.left - 68, p.top, 16, p.height}, yTitle, upright);
}

void Histogram(Surface& surface, const MatrixPlotData& d, Panel p) {
    const int bins = static_cast<int>(d.histogram.size());
    p.x0 = d.histogramLow;
    // Counting at least one bin keeps the x range from being empty when there is no histogram.
    p.x1 = d.histogramLow + d.histogramWidth * std::max(bins, 1);
    p.y0 = 0;
    p.y1 = 1;
    // Starting at 1 keeps the y range above zero when the bins are all empty.
    int most = 1;
    for (int n : d.histogram) {
        most = std::max(most, n);
    }
    p.y1 = most;
    Frame(surface, p, "Logits L of the ways (red: below 0)", "L = ln(w / (1 - w))", "ways", true,
          true);
    for (int b = 0; b < bins; ++b) {
        const double low = d.histogramLow + d.histogramWidth * b;
        const double x = p.X(low), x2 = p.X(low + d.histogramWidth);
        const double y = p.Y(d.histogram[static_cast<std::size_t>(b)]);
        if (d.histogram[static_cast<std::size_t>(b)] > 0) {
            // Leaves a pixel free on either side of the bar but keeps it at least 1 wide. Red
            // needs the whole bin at or below 0: one from -0.25 to 0.25 stays blue.
            surface.FillArea({x + 1, y, std::max(1.0, x2 - x - 2), p.Y(0) - y},
                             low + d.histogramWidth <= 0 ? kBelow : kBar);
        }
    }
}

void Scatter(Surface& surface, const MatrixPlotData& d, Panel p) {
    // Values pair up by index, so the surplus of a longer list is ignored.
    const std::size_t n = std::min(d.inSample.size(), d.heldOut.size());
    double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
    for (std::size_t i = 0; i < n; ++i) {
        // A pair counts only if both halves are finite, the same test as for drawing the dots
        // below.
        if (std::isfinite(d.inSample[i]) && std::isfinite(d.heldOut[i])) {
            x0 = std::min(x0, d.inSample[i]);
            x1 = std::max(x1, d.inSample[i]);
            y0 = std::min(y0, d.heldOut[i]);
            y1 = std::max(y1, d.heldOut[i]);
        }
    }
    Range(x0, x1);
    Range(y0, y1);
    p.x0 = x0;
    p.x1 = x1;
    p.y0 = y0;
    p.y1 = y1;
    Frame(surface, p, "Degradation: R^2 " + Number(d.r2) + ", slope " + Number(d.slope),
          "in-sample score of the choice", "held-out score", true);
    // Rounds up so that no more than kMatrixDotLimit dots are drawn: one more than twice the limit
    // gives a step of 3. The range above still covers the skipped pairs.
    const std::size_t step = n > kMatrixDotLimit ? (n + kMatrixDotLimit - 1) / kMatrixDotLimit : 1;
    for (std::size_t i = 0; i < n; i += step) {
        if (std::isfinite(d.inSample[i]) && std::isfinite(d.heldOut[i])) {
            surface.FillArea({p.X(d.inSample[i]) - 1.5, p.Y(d.heldOut[i]) - 1.5, 3, 3}, kDot);
        }
    }
    if (std::isfinite(d.slope) && std::isfinite(d.intercept)) {
        // The line across the panel, cut to its height.
        const int pieces = 64;
        for (int i = 0; i < pieces; ++i) {
            const double a = x0 + (x1 - x0) * i / pieces, b = x0 + (x1 - x0) * (i + 1) / pieces;
            const double ya = d.intercept + d.slope * a, yb = d.intercept + d.slope * b;
            // Y pins values to the panel's edge, so a piece outside the range would show as a
            // false flat line along it. Pieces are kept or dropped whole, so the line may stop up
            // to one piece short of the edge.
            if (ya >= y0 && ya <= y1 && yb >= y0 && yb <= y1) {
                surface.FineLine(p.X(a), p.Y(ya), p.X(b), p.Y(yb), kLine);
            }
        }
    }
}

void Distributions(Surface& surface, const MatrixPlotData& d, Panel p) {
    double x0 = HUGE_VAL, x1 = -HUGE_VAL;
    // Both curves share one x range, otherwise they could not be compared.
    for (const auto* q : {&d.chosenQuantiles, &d.pooledQuantiles}) {
        for (double v : *q) {
            if (std::isfinite(v)) {
                x0 = std::min(x0, v);
                x1 = std::max(x1, v);
            }
        }
    }
    Range(x0, x1);
    p.x0 = x0;
    p.x1 = x1;
    Frame(surface, p, "Dominance: held-out scores", "held-out score", "share at or below", true);
    auto curve = [&](const std::vector<double>& q, Rgb color) {
        // Entry i of a list is drawn at height i / (size - 1), so five entries stand for 0, 0.25,
        // 0.5, 0.75 and 1. Writing i + 1 < size avoids unsigned wraparound for an empty list and a
        // division by zero for a single entry.
        for (std::size_t i = 0; i + 1 < q.size(); ++i) {
            const double l = static_cast<double>(i) / (q.size() - 1);
            const double m = static_cast<double>(i + 1) / (q.size() - 1);
            if (std::isfinite(q[i]) && std::isfinite(q[i + 1])) {
                surface.FineLine(p.X(q[i]), p.Y(l), p.X(q[i + 1]), p.Y(m), color);
            }
        }
    };
    curve(d.pooledQuantiles, kPooled);
    // Drawn second, so that it lies over the grey curve where they meet.
    curve(d.chosenQuantiles, kBar);
    Label legend{.pixels = 11, .color = kBar, .horizontal = Label::Align::Left};
    surface.Write({p.left + 6, p.top + 4, p.width, 14}, "blue: the chosen column", legend);
    legend.color = kPooled;
    surface.Write({p.left + 6, p.top + 18, p.width, 14}, "grey: all columns", legend);
}

void Chosen(Surface& surface, const MatrixPlotData& d, Panel p) {
    // The Panel keeps its default range here, as no ticks are asked for and the bars are placed in
    // pixels.
    Frame(surface, p, "Columns chosen in sample (most chosen)", "share of the ways", "", false);
    // Takes the first 20 entries in the order given; nothing is sorted here.
    const std::size_t n =
        std::min<std::size_t>(std::min(d.chosenNames.size(), d.chosenCounts.size()), 20);
    int most = 1;
    for (std::size_t i = 0; i < n; ++i) {
        most = std::max(most, d.chosenCounts[i]);
    }
    // The height is always split for 20 rows, so bars keep their thickness when there are fewer:
    // 250 pixels give rows of 12.5.
    const double row = p.height / 20;
    Label name{.pixels = 10, .color = kInk, .horizontal = Label::Align::Right};
    Label count{.pixels = 10, .color = kFrame, .horizontal = Label::Align::Left};
    for (std::size_t i = 0; i < n; ++i) {
        const double y = p.top + row * static_cast<double>(i);
        // Bar length is relative to the largest count, while the number beside it is the share of
        // all ways. In a panel 270 wide the longest bar is 220, leaving 50 for that number.
        const double w = (p.width - 50) * d.chosenCounts[i] / most;
        surface.FillArea({p.left + 1, y + 2, std::max(1.0, w), row - 4}, kBar);
        std::string label = d.chosenNames[i];
        if (label.size() > 14) {
            // Cuts to 14 characters including the mark: "momentum_60_120" becomes
            // "momentum_60_1~".
            label = label.substr(0, 13) + "~";
        }
        surface.Write({p.left - 100, y, 96, row}, label, name);
        const double share = d.ways > 0 ? static_cast<double>(d.chosenCounts[i]) / d.ways : 0;
        surface.Write({p.left + w + 4, y, 60, row}, Number(share, 2), count);
    }
}

} // namespace

void DrawMatrixPlot(Surface& surface, const MatrixPlotData& data) {
    // Has to come first, as it covers the whole page.
    surface.FillArea({0, 0, kDrawingWidth, kDrawingHeight}, kWhite);
    Label title{.pixels = 18, .bold = true, .color = Rgb{20, 20, 20}};
    surface.Write({0, 14, kDrawingWidth, 26}, data.title, title);
    Label subtitle{.pixels = 12, .color = Rgb{70, 70, 70}};
    surface.Write({0, 40, kDrawingWidth, 18}, data.subtitle, subtitle);
    // The gaps between the areas hold what is written outside them: Frame puts the y title 68
    // pixels left of an area, and Chosen starts its names 100 pixels left, at 400, clear of the
    // left charts, which end at 360.
    Histogram(surface, data, Panel{90, 100, 270, 250});
    Scatter(surface, data, Panel{500, 100, 270, 250});
    Distributions(surface, data, Panel{90, 470, 270, 250});
    Chosen(surface, data, Panel{500, 470, 270, 250});
}

} // namespace zorvane

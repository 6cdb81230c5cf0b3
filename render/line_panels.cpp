/*
 * Draws a grid of line charts with error bars and a legend through calls on a Surface, and works
 * out the picture's size. DrawPanelGrid walks the cells row by row and passes those to be shown to
 * DrawPanel, which takes its x range from the grid but its y range from the panel, so panels share
 * an x scale and not a y scale. Values go through AxisX first, for log scales, and then through
 * Plot to become pixels. Nothing is kept between calls. The size functions and the drawing clamp
 * rows, columns and group columns alike; changing one side alone would make the picture and its
 * contents disagree.
 */
#include "render/line_panels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zorvane {
namespace {

constexpr Rgb kInk{33, 33, 33};
constexpr Rgb kFrame{120, 120, 120};
constexpr Rgb kGrid{232, 232, 232};
constexpr Rgb kReference{150, 150, 150};

Label Text(int pixels, Label::Align horizontal = Label::Align::Centre, bool bold = false) {
    Label label;
    label.pixels = pixels;
    label.bold = bold;
    label.color = kInk;
    label.horizontal = horizontal;
    return label;
}

// A tick value with as many decimals as the step needs (none for whole steps).
std::string TickText(double value, double step) {
    int decimals = 0;
    const double magnitude = std::fabs(step);
    // Tries more decimals until the scaled step is whole: a step of 0.25 becomes 0.25, 2.5, then
    // 25, so two decimals, and the value 0.5 prints as 0.50. A step such as 1/3 never becomes
    // whole and stops at 8. A zero or not finite step keeps 0 decimals.
    while (decimals < 8 && std::isfinite(magnitude) && magnitude > 0) {
        const double scaled = magnitude * std::pow(10.0, decimals);
        // The tolerance is needed because decimal steps are inexact in binary: 0.07 * 100 comes
        // out slightly above 7.
        if (std::fabs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, scaled)) {
            break;
        }
        ++decimals;
    }
    char text[64];
    // Large values switch to three significant digits to keep the label narrow: 2500000 gives
    // 2.5e+06. Tiny ones do so only when 8 decimals were not enough for the step.
    if (std::fabs(value) >= 1e6 || (value != 0 && std::fabs(value) < 1e-4 && decimals >= 8)) {
        std::snprintf(text, sizeof text, "%.3g", value);
    } else {
        // Negative zero equals 0, so this also keeps "-0" off the axis.
        std::snprintf(text, sizeof text, "%.*f", decimals, value == 0 ? 0.0 : value);
    }
    return text;
}

// The fraction of the way from low to high, computed without overflowing for ranges near the
// largest doubles; 0.5 for an empty range.
double Fraction(double value, double low, double high) {
    // Both ends are halved before subtracting: from -1.7e308 to 1.7e308 the plain difference is
    // infinite, the halved one is not. The numerator is halved too, so the ratio is unchanged.
    const double span = high / 2 - low / 2;
    // Written as !(span > 0) so that a NaN bound is caught as well as an empty or reversed range.
    if (!(span > 0) || !std::isfinite(span)) {
        return 0.5;
    }
    return (value / 2 - low / 2) / span;
}

// A point inside the plot, kept a little beyond its edges so that nothing is drawn far away.
double Clamp(double value, double low, double high) {
    // The result is in pixels: with an edge at 64, anything further left is drawn at 60. A NaN
    // would pass through, so callers drop such values beforehand.
    return std::clamp(value, low - 4, high + 4);
}

// The pixel area of one plot with the value ranges it shows. The x range is in axis units, so on a
// log scale X expects the logarithm and not the raw value.
struct Plot {
    double left, top, width, height;
    ValueRange x, y;

    double X(double value) const {
        return Clamp(left + Fraction(value, x.low, x.high) * width, left, left + width);
    }
    double Y(double value) const {
        // Pixels count downwards while values grow upwards, hence the subtraction from the bottom
        // edge.
        return Clamp(top + height - Fraction(value, y.low, y.high) * height, top, top + height);
    }
};

// Where an x value sits on the axis: itself, or its logarithm on a log scale (NaN for a value
// that has none).
double AxisX(const PanelGrid& grid, double x) {
    if (!grid.xLog) {
        return x;
    }
    return x > 0 ? std::log10(x) : std::nan("");
}

// The x range in the units of AxisX, taken from the ticks and not from the points. Categories take
// precedence: three of them give -0.5 to 2.5, so words 0, 1 and 2 sit half a unit or more from the
// edges.
ValueRange XRange(const PanelGrid& grid) {
    if (!grid.categories.empty()) {
        return {-0.5, static_cast<double>(grid.categories.size()) - 0.5};
    }
    double low = INFINITY, high = -INFINITY;
    for (const double tick : grid.xTicks) {
        const double x = AxisX(grid, tick);
        if (std::isfinite(x)) {
            low = std::min(low, x);
            high = std::max(high, x);
        }
    }
    // With no usable tick low is still +infinity and high -infinity, so this test fails and a
    // default range is used.
    if (!(low <= high)) {
        return {0, 1};
    }
    // A single distinct tick lands in the middle.
    if (low == high) {
        return {low - 1, high + 1};
    }
    // This is 4% of the range at either end, since the difference is already halved: ticks from 0
    // to 10 give -0.4 to 10.4.
    const double margin = (high / 2 - low / 2) * 0.08;
    if (!std::isfinite(low - margin) || !std::isfinite(high + margin)) {
        return {low, high};
    }
    return {low - margin, high + margin};
}

void DashedLine(Surface& surface, double x1, double x2, double y, Rgb color) {
    // Dashes of 4 pixels with gaps of 4; the last is cut at x2, so 0 to 10 gives 0-4 and 8-10.
    for (double x = x1; x < x2; x += 8) {
        surface.FineLine(x, y, std::min(x + 4, x2), y, color);
    }
}

// Draws one panel whose outer corner is (left, top). Grid, ticks, reference and frame come before
// the data, so on a surface that paints in call order the lines and markers lie over them.
void DrawPanel(Surface& surface, const PanelGrid& grid, const Panel& panel,
               const PanelGridLayout& layout, double left, double top) {
    const ValueRange xRange = XRange(grid);
    const ValueRange yRange = PanelRange(panel);
    const Plot plot{left + layout.plotLeft,
                    top + layout.plotTop,
                    double(layout.panelWidth - layout.plotLeft - layout.plotRight),
                    double(layout.panelHeight - layout.plotTop - layout.plotBottom),
                    xRange,
                    yRange};
    surface.Write({left, top + 6, double(layout.panelWidth), 22}, panel.title,
                  Text(layout.panelTitlePixels, Label::Align::Centre, true));

    // Horizontal grid lines at the y ticks, with their labels.
    const std::vector<double> yTicks = NiceTicks(yRange.low, yRange.high, 5);
    // NiceTicks spaces its ticks evenly, so the first gap sets the decimals for the whole axis. A
    // lone tick has no gap and uses 1.
    const double yStep = yTicks.size() > 1 ? yTicks[1] - yTicks[0] : 1;
    for (const double tick : yTicks) {
        const double y = plot.Y(tick);
        surface.FineLine(plot.left, y, plot.left + plot.width, y, kGrid);
        surface.Write({plot.left - 60, y - 9, 54, 18}, TickText(tick, yStep),
                      Text(layout.tickPixels, Label::Align::Right));
    }
    // The x ticks: the sweep's values, or the categories.
    const double xStep = grid.xTicks.size() > 1 ? std::fabs(grid.xTicks[1] - grid.xTicks[0]) : 1;
    // Label every k-th tick so that labels do not run into each other.
    const std::size_t tickCount =
        grid.categories.empty() ? grid.xTicks.size() : grid.categories.size();
    // Allows 46 pixels for a label and rounds the division up. In a plot 322 pixels wide, 20 ticks
    // need 920 pixels: (920 + 321) / 322 is 3, so ticks 0, 3, 6 and so on are labelled. The outer
    // max keeps the modulus below from being zero when there are no ticks.
    const std::size_t every = std::max<std::size_t>(
        1, (tickCount * 46 + static_cast<std::size_t>(plot.width) - 1) /
               std::max<std::size_t>(1, static_cast<std::size_t>(plot.width)));
    for (std::size_t i = 0; i < tickCount; ++i) {
        const double value = grid.categories.empty() ? grid.xTicks[i] : static_cast<double>(i);
        if (!std::isfinite(AxisX(grid, value))) {
            continue;
        }
        const double x = plot.X(AxisX(grid, value));
        surface.FineLine(x, plot.top + plot.height, x, plot.top + plot.height + 5, kFrame);
        if (i % every == 0) {
            // On a log scale the gaps between ticks differ, so a value serves as its own step:
            // 0.01, 0.1 and 1 print with 2, 1 and 0 decimals.
            const std::string text = !grid.categories.empty() ? grid.categories[i]
                                     : grid.xLog              ? TickText(value, value)
                                                              : TickText(value, xStep);
            surface.Write({x - 40, plot.top + plot.height + 7, 80, 18}, text,
                          Text(layout.tickPixels));
        }
    }
    surface.Write({plot.left, plot.top + plot.height + 28, plot.width, 20}, grid.xLabel,
                  Text(layout.axisPixels));
    if (panel.hasReference && std::isfinite(panel.reference)) {
        DashedLine(surface, plot.left, plot.left + plot.width, plot.Y(panel.reference), kReference);
    }
    surface.FrameArea({plot.left, plot.top, plot.width, plot.height}, kFrame);

    // Lines a few pixels apart sideways so that their error bars do not hide each other.
    const double dodge =
        panel.lines.size() > 1 ? std::min(3.0, 24.0 / double(panel.lines.size())) : 0.0;
    for (std::size_t l = 0; l < panel.lines.size(); ++l) {
        const Rgb colour = LineColour(static_cast<int>(l));
        // Spreads the lines evenly about the true x: three lines get -3, 0 and 3 pixels. With more
        // than eight the spacing shrinks, to 2 pixels for twelve, which keeps the whole spread
        // under 24 pixels.
        const double shift = (double(l) - (double(panel.lines.size()) - 1) / 2) * dodge;
        bool have = false;
        double lastX = 0, lastY = 0;
        for (const PanelPoint& point : panel.lines[l].points) {
            if (!std::isfinite(AxisX(grid, point.x)) || !std::isfinite(point.y)) {
                // Breaks the line here, so the next good point starts a new piece instead of being
                // joined across the gap.
                have = false;
                continue;
            }
            const double x = plot.X(AxisX(grid, point.x)) + shift;
            const double y = plot.Y(point.y);
            // PanelRange has already taken in both bar ends, so they normally fall inside the
            // plot. A zero, negative or NaN half width draws no bar.
            if (std::isfinite(point.halfWidth) && point.halfWidth > 0) {
                const double y1 = plot.Y(point.y - point.halfWidth);
                const double y2 = plot.Y(point.y + point.halfWidth);
                surface.FineLine(x, y1, x, y2, colour);
                surface.FineLine(x - 3, y1, x + 3, y1, colour);
                surface.FineLine(x - 3, y2, x + 3, y2, colour);
            }
            if (have) {
                surface.FineLine(lastX, lastY, x, y, colour);
            }
            // The square marks the point even when it has no neighbour to be joined to.
            surface.FillArea({x - 2.5, y - 2.5, 5, 5}, colour);
            have = true;
            lastX = x;
            lastY = y;
        }
    }
}

// The parts of a group label ("model = garch, innovations = student"), each written upright in
// a column of its own so that none is cut at the panel's height.
std::vector<std::string> GroupParts(const std::string& group) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    // Splits at comma and space, stepping over both characters: "a = 1, b = 2" gives "a = 1" and
    // "b = 2". An empty label gives one empty part, so the result is never empty.
    for (std::size_t at = group.find(", "); at != std::string::npos; at = group.find(", ", from)) {
        parts.push_back(group.substr(from, at - from));
        from = at + 2;
    }
    parts.push_back(group.substr(from));
    return parts;
}

// The width the group labels take: one column for each part of the longest label.
int GroupWidth(const PanelGrid& grid, const PanelGridLayout& layout) {
    // Starting at 1 reserves a column even when no panel has a group.
    std::size_t parts = 1;
    for (const Panel& panel : grid.panels) {
        parts = std::max(parts, GroupParts(panel.group).size());
    }
    // The limit of 8 must match the one in DrawPanelGrid, which writes that many columns at most.
    return layout.groupWidth * static_cast<int>(std::min<std::size_t>(parts, 8));
}

} // namespace

int PanelGridWidth(const PanelGrid& grid, const PanelGridLayout& layout) {
    // DrawPanelGrid clamps in the same way. With the default layout, three columns, one group
    // column and a legend take 34 + 1200 + 190 = 1424 pixels.
    const int columns = std::clamp(grid.columns, 1, 64);
    return GroupWidth(grid, layout) + columns * layout.panelWidth +
           (grid.legendTitle.empty() ? 20 : layout.legendWidth);
}

int PanelGridHeight(const PanelGrid& grid, const PanelGridLayout& layout) {
    return layout.headerHeight + std::clamp(grid.rows, 1, 64) * layout.panelHeight + 10;
}

Rgb LineColour(int index) {
    static constexpr Rgb kPalette[] = {
        {31, 119, 180},  {214, 39, 40},  {44, 160, 44},   {255, 127, 14},
        {148, 103, 189}, {140, 86, 75},  {227, 119, 194}, {127, 127, 127},
        {188, 189, 34},  {23, 190, 207}, {0, 0, 128},     {128, 0, 0},
    };
    const int count = static_cast<int>(std::size(kPalette));
    // The second modulus handles negative indices, for which % gives a negative result in C++: -1
    // becomes 11, and 12 becomes 0.
    return kPalette[((index % count) + count) % count];
}

std::vector<double> NiceTicks(double low, double high, int count) {
    if (!std::isfinite(low) || !std::isfinite(high) || !(low < high) || count < 1) {
        return {std::isfinite(low) ? low : 0.0};
    }
    const double raw = (high / 2 - low / 2) * 2 / count;
    // Doubling the halved range can still overflow, and dividing a minute one can reach 0; log10
    // below could use neither.
    if (!std::isfinite(raw) || raw <= 0) {
        return {low};
    }
    // The step of 1, 2, 5 or 10 times a power of ten that gives the count nearest to `count`.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double span = (high / 2 - low / 2) * 2;
    double step = power;
    double best = INFINITY;
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        // Compares the number of steps in the range with the count. For 0.3 to 9.7 and 5, power is
        // 1 and the steps 1, 2 and 5 give 9.4, 4.7 and 1.88, so 2 wins. The strict comparison
        // keeps the smaller step on a tie.
        const double miss = std::fabs(span / (m * power) - count);
        if (std::isfinite(m * power) && miss < best) {
            best = miss;
            step = m * power;
        }
    }
    std::vector<double> ticks;
    // The first multiple of the step at or above low; for 0.3 and a step of 2 that is 1, so the
    // ticks are 2, 4, 6 and 8.
    const double first = std::ceil(low / step);
    // A little slack, because 3 * 0.1 is slightly more than 0.3 and the last tick would be lost.
    const double end = high + std::fabs(high) * 1e-12 + step * 1e-9;
    // Multiplying k avoids the error that repeated adding would build up. The limit of 50 also
    // ends the loop where k is so large that adding 1 no longer changes it.
    for (double k = first; k * step <= end && ticks.size() < 50; ++k) {
        ticks.push_back(k * step == 0 ? 0.0 : k * step);
    }
    if (ticks.empty()) {
        ticks.push_back(low);
    }
    return ticks;
}

ValueRange PanelRange(const Panel& panel) {
    double low = INFINITY, high = -INFINITY;
    auto include = [&](double v) {
        if (std::isfinite(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    };
    for (const PanelLine& line : panel.lines) {
        for (const PanelPoint& point : line.points) {
            // DrawPanel leaves out a point without a finite mean, so its bar must not stretch the
            // range either.
            if (!std::isfinite(point.y)) {
                continue;
            }
            include(point.y);
            if (std::isfinite(point.halfWidth)) {
                include(point.y - point.halfWidth);
                include(point.y + point.halfWidth);
            }
        }
    }
    if (panel.hasReference) {
        include(panel.reference);
    }
    if (!(low <= high)) {
        return {0, 1};
    }
    if (low == high) {
        return {low - 0.5, high + 0.5};
    }
    const double margin = (high / 2 - low / 2) * 0.12; // 6% of the range
    const double bottom = low - margin, top = high + margin;
    // Near the largest doubles the margin can overflow; the bare range is still usable.
    if (!std::isfinite(bottom) || !std::isfinite(top)) {
        return {low, high};
    }
    return {bottom, top};
}

void DrawPanelGrid(Surface& surface, const PanelGrid& grid, const PanelGridLayout& layout) {
    const double width = PanelGridWidth(grid, layout);
    const double height = PanelGridHeight(grid, layout);
    surface.FillArea({0, 0, width, height}, {255, 255, 255});
    surface.Write({0, 12, width, 28}, grid.title,
                  Text(layout.titlePixels, Label::Align::Centre, true));
    surface.Write({0, 44, width, 20}, grid.subtitle, Text(layout.subtitlePixels));

    const int columns = std::clamp(grid.columns, 1, 64);
    const int rows = std::clamp(grid.rows, 1, 64);
    const int groupWidth = GroupWidth(grid, layout);
    for (int r = 0; r < rows; ++r) {
        const double top = layout.headerHeight + double(r) * layout.panelHeight;
        for (int c = 0; c < columns; ++c) {
            const std::size_t index = static_cast<std::size_t>(r) * columns + c;
            // The panel list may be shorter than rows times columns; the places past its end stay
            // white.
            if (index >= grid.panels.size()) {
                break;
            }
            const Panel& panel = grid.panels[index];
            if (panel.blank) {
                continue;
            }
            // Only the first panel of a row supplies the group label. If that place is blank, the
            // row has none.
            if (c == 0 && !panel.group.empty()) {
                Label label = Text(layout.axisPixels, Label::Align::Centre, true);
                label.upright = true;
                const std::vector<std::string> parts = GroupParts(panel.group);
                const std::size_t shown = std::min<std::size_t>(parts.size(), 8);
                for (std::size_t p = 0; p < shown; ++p) {
                    // The last column holds whatever is left of a label of more parts.
                    std::string text = parts[p];
                    // Runs for the last shown column only: with ten parts, column 7 holds parts 7,
                    // 8 and 9 joined again by commas.
                    for (std::size_t rest = shown; p + 1 == shown && rest < parts.size(); ++rest) {
                        text += ", " + parts[rest];
                    }
                    surface.Write({4 + double(p) * layout.groupWidth, top + layout.plotTop,
                                   double(layout.groupWidth - 8),
                                   double(layout.panelHeight - layout.plotTop - layout.plotBottom)},
                                  text, label);
                }
            }
            DrawPanel(surface, grid, panel, layout, groupWidth + double(c) * layout.panelWidth,
                      top);
        }
    }

    if (!grid.legendTitle.empty()) {
        const double left = groupWidth + double(columns) * layout.panelWidth + 12;
        // Level with the top of the first row's plots.
        double y = layout.headerHeight + layout.plotTop;
        surface.Write({left, y, double(layout.legendWidth - 20), 20}, grid.legendTitle,
                      Text(layout.legendPixels, Label::Align::Left, true));
        y += 26;
        for (std::size_t i = 0; i < grid.legend.size(); ++i) {
            // The same index picks the colour in DrawPanel, so legend entries must be in the order
            // of the panels' lines.
            const Rgb colour = LineColour(static_cast<int>(i));
            surface.FineLine(left, y + 9, left + 26, y + 9, colour);
            // Centred on the 26 pixel sample line: 10.5 + 2.5 is 13, and 6.5 + 2.5 is 9.
            surface.FillArea({left + 10.5, y + 6.5, 5, 5}, colour);
            surface.Write({left + 34, y, double(layout.legendWidth - 54), 18}, grid.legend[i],
                          Text(layout.legendPixels, Label::Align::Left));
            y += 22;
        }
    }
}

} // namespace zorvane

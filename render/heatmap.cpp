/*
 * Turns a carry-over result into titles, tables and notes, derives one colour scale from both
 * tables, and paints two panels and a colour bar through a Surface. MakeHeatmapData fills the
 * content, WideHeatmapLayout or PageHeatmapLayout fixes the geometry, and DrawHeatmap joins the
 * two. ColourValue feeds both the scale and the cell fills, so the two must keep using it together
 * or the bar would no longer match the cells. A layout should be made for the same rows and
 * columns as the tables, since the panels take their size from the tables but the bar takes its
 * own from the layout.
 */
#include "render/heatmap.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "render/text_format.h"

namespace zorvane {

// Forwards to the text overload below, which is visible here through the header's declaration. The
// argument is a std::string by then, so the call does not come back to this overload.
std::string CarryOverDetails(int pairs, int length, std::int64_t seed) {
    return CarryOverDetails(pairs, length, std::to_string(seed));
}

std::string CarryOverDetails(int pairs, int length, const std::string& seed) {
    return CountText(pairs, "pair", "pairs") + ", length " + std::to_string(length) + ", seed " +
           seed;
}

namespace {

// The axis titles and labels of the rule's settings, in the shape of its SettingTable.
void SetAxes(HeatmapData& data, const RuleSettings& settings) {
    const auto& axes = settings.axes;
    // Without axes the titles and labels stay empty, and DrawPanel then draws none of them.
    if (axes.empty()) {
        return;
    }
    // A one-axis rule is a single row with its axis across.
    const std::size_t across = axes.size() == 1 ? 0 : 1;
    if (across == 1) {
        data.rowTitle = axes.front().label;
        data.rowLabels = axes.front().values;
    } else {
        // One empty label stands for the single row; DrawPanel skips empty texts, and rowTitle
        // stays empty too.
        data.rowLabels.assign(1, std::string());
    }
    const int columns = SettingColumns(settings);
    for (std::size_t a = across; a < axes.size(); ++a) {
        data.columnTitle += (a == across ? "" : ", ") + axes[a].label;
    }
    // Column j is setting j of the first row: the other axes' values of that setting.
    for (int j = 0; j < columns; ++j) {
        // With three axes a label joins the values of the second and third, for example "5, 0.1";
        // the first axis is already named by the row.
        std::string label;
        for (std::size_t a = across; a < axes.size(); ++a) {
            const int value = settings.ValueIndex(j, static_cast<int>(a));
            label += (a == across ? "" : ", ") + axes[a].values[static_cast<std::size_t>(value)];
        }
        data.columnLabels.push_back(std::move(label));
    }
}

} // namespace

HeatmapData MakeHeatmapData(const CarryOver& carryOver, const std::string& details) {
    HeatmapData data;
    const bool ratio = carryOver.criterion == Criterion::Ratio;
    data.title =
        ratio ? "Mean income per unit of drawdown of each setting" : "Mean income of each setting";
    // The leading std::string makes the chain a string concatenation instead of pointer
    // arithmetic. \xC2\xB7 is a middle dot in UTF-8; the spaces after it must stay, because a hex
    // escape swallows every hex digit that follows and the "c" of "cell" is one.
    data.subtitle = std::string("Criterion: ") +
                    (ratio ? "income / drawdown (-100000 for no drawdown)" : "income") +
                    (details.empty() ? "" : "   \xC2\xB7   " + details) +
                    "   \xC2\xB7   cell numbers: times the setting was chosen (blank: never)";
    data.scaleLabel = ratio ? "mean income / drawdown" : "mean income";
    SetAxes(data, carryOver.settings);
    data.base = carryOver.meanBase;
    data.test = carryOver.meanTest;
    data.counts = carryOver.choiceCounts;
    // Otherwise the four tables stay empty, which IsHatched reads as no hatched cell, so that
    // ColourValue returns the plain means.
    if (ratio && carryOver.noDrawdownPairs > 0) {
        data.baseNoDrawdown = carryOver.noDrawdownBase;
        data.testNoDrawdown = carryOver.noDrawdownTest;
        data.baseDrawdownMean = carryOver.drawdownMeanBase;
        data.testDrawdownMean = carryOver.drawdownMeanTest;
        data.noDrawdownPairs = carryOver.noDrawdownPairs;
        const int n = carryOver.noDrawdownPairs;
        // The noun follows the total and the verb follows n: "1 of 20 pairs has", "3 of 20 pairs
        // have", "1 of 1 pair has".
        data.hatchNote =
            "Hatched: pulled down by pairs with no drawdown (-100000), coloured by the "
            "rest; " +
            std::to_string(n) + " of " + std::to_string(carryOver.pairs) +
            (carryOver.pairs == 1 ? " pair" : " pairs") + (n == 1 ? " has" : " have") +
            " none somewhere";
    }
    // NaN gets its own text because printf's spelling of it differs between platforms. A number
    // too long for the buffer is cut by snprintf and still terminated.
    const auto figure = [](double value, int decimals) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        return std::isnan(value) ? std::string("n/a") : std::string(text);
    };
    const char* dot = "   \xC2\xB7   ";
    data.footnote = "Chosen settings: mean income " + figure(carryOver.meanBaseIncome, 2) +
                    " on the base series, " + figure(carryOver.meanTestIncome, 2) +
                    " on the test series" + dot + "pbo " + figure(carryOver.pbo, 3) + dot +
                    "premium " + figure(carryOver.premium, 3) + dot + "rank correlation " +
                    figure(carryOver.rankCorrelation, 3);
    return data;
}

// The empty test and the upper bounds let callers pass a table that was left unfilled or is
// smaller than the means. Row and column must not be negative, which is not checked.
bool IsHatched(const SettingTable<int>& noDrawdown, int row, int column) {
    return !noDrawdown.cells.empty() && row < noDrawdown.rows && column < noDrawdown.columns &&
           noDrawdown(row, column) > 0;
}

// Scores of 2, 4 and -100000 average about -33331, which would set the scale by itself; the cell
// is coloured by 3, the mean of the first two, and hatched to say so. If drawdownMeans does not
// reach the cell, the plain mean is used.
double ColourValue(const SettingTable<double>& means, const SettingTable<int>& noDrawdown,
                   const SettingTable<double>& drawdownMeans, int row, int column) {
    if (IsHatched(noDrawdown, row, column) && row < drawdownMeans.rows &&
        column < drawdownMeans.columns) {
        return drawdownMeans(row, column);
    }
    return means(row, column);
}

ColourScale MakeColourScale(const HeatmapData& data) {
    double largest = 0;
    // The members are references, so the tables are not copied; data outlives the array.
    const struct {
        const SettingTable<double>& means;
        const SettingTable<int>& none;
        const SettingTable<double>& drawn;
    } sides[] = {{data.base, data.baseNoDrawdown, data.baseDrawdownMean},
                 {data.test, data.testNoDrawdown, data.testDrawdownMean}};
    for (const auto& side : sides) {
        for (int row = 0; row < side.means.rows; ++row) {
            for (int column = 0; column < side.means.columns; ++column) {
                const double v = ColourValue(side.means, side.none, side.drawn, row, column);
                // NaN and infinite values are left out, as one of them would spoil the maximum for
                // every other cell.
                if (std::isfinite(v)) {
                    largest = std::max(largest, std::fabs(v));
                }
            }
        }
    }
    ColourScale scale;
    if (largest > 0 && largest <= 1e300) { // beyond, ten times a power could overflow
        // For a largest value of 0.37 the power is 0.1, the steps 0.1 to 0.3 are too small and 4
        // gives a limit of 0.4, with ticks at -0.4, -0.2, 0, 0.2 and 0.4.
        const double power = std::pow(10.0, std::floor(std::log10(largest)));
        // Stands when rounding in log10 or pow keeps even the last step just below the largest
        // value.
        scale.limit = 10 * power;
        for (double step : {1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0, 10.0}) {
            if (step * power >= largest) {
                scale.limit = step * power;
                break;
            }
        }
    }
    // Ascending order matters: DrawColourBar takes the tick step from the first two entries. The
    // product with limit comes first, so k / 2 is not an integer division.
    for (int k = -2; k <= 2; ++k) {
        scale.ticks.push_back(scale.limit * k / 2);
    }
    return scale;
}

Rgb DivergingColour(double value, double limit) {
    // Red through near-white to blue, eleven steps of a perceptually even diverging palette.
    static constexpr std::array<Rgb, 11> kPalette = {{{103, 0, 31},
                                                      {178, 24, 43},
                                                      {214, 96, 77},
                                                      {244, 165, 130},
                                                      {253, 219, 199},
                                                      {247, 247, 247},
                                                      {209, 229, 240},
                                                      {146, 197, 222},
                                                      {67, 147, 195},
                                                      {33, 102, 172},
                                                      {5, 48, 97}}};
    // Written as !(limit > 0) so that a NaN limit is caught as well as zero and negative ones,
    // before the division.
    if (std::isnan(value) || !(limit > 0)) {
        return {200, 200, 200};
    }
    const double t = std::clamp(value / limit, -1.0, 1.0); // NaN cannot reach here
    // Maps -1..1 to 0..10 along the palette, zero landing on entry 5, the near-white. A value of
    // half the limit gives 7.5, halfway between entries 7 and 8.
    const double position = (t + 1) * 0.5 * (kPalette.size() - 1);
    // Capped at 9 because lower + 1 is read too: at t = 1 the position is 10, and the cap gives
    // entry 9 with f = 1, which is the last colour.
    const int lower = std::min(static_cast<int>(position), static_cast<int>(kPalette.size()) - 2);
    const double f = position - lower;
    // The channels are promoted to int before the subtraction, so b - a may be negative where the
    // channel falls.
    const auto mix = [f](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>(std::lround(a + (b - a) * f));
    };
    const Rgb& a = kPalette[lower];
    const Rgb& b = kPalette[lower + 1];
    return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

// Tries 0, 1, 2 and more decimals until the step becomes a whole number: 0.2 needs one, 0.75 needs
// two, so that all ticks of a scale show the same number of decimals. It stops at six, and a zero
// or non-finite step gives none.
std::string TickLabel(double value, double step) {
    int decimals = 0;
    const double magnitude = std::fabs(step);
    while (decimals < 6 && std::isfinite(magnitude) && magnitude > 0) {
        const double scaled = magnitude * std::pow(10.0, decimals);
        // The tolerance absorbs binary rounding, since a step such as 0.2 has no exact double; it
        // grows with the scaled value above 1.
        if (std::fabs(scaled - std::round(scaled)) < 1e-9 * std::max(1.0, scaled)) {
            break;
        }
        ++decimals;
    }
    char text[64];
    // Negative zero compares equal to 0, so it is printed without a minus sign.
    std::snprintf(text, sizeof text, "%.*f", decimals, value == 0 ? 0.0 : value);
    return text;
}

namespace {

// Label steps and count size for the layout's cells: level labels are about `labelWidth`
// pixels wide, window labels about 18 high, and a count needs a third of the cell's width.
void FitLabels(HeatmapLayout& layout, int labelWidth, int largestCount) {
    // Rounded up: a 40 pixel label on 44 pixel cells gives 1, on 10 pixel cells 4, so every fourth
    // column is labelled. Both steps come out at least 1, which DrawPanel's label loops need in
    // order to advance.
    layout.levelLabelStep = (labelWidth + layout.cellWidth - 1) / layout.cellWidth;
    layout.windowLabelStep = (18 + layout.cellHeight - 1) / layout.cellHeight;
    // Below 7 pixels the counts are dropped by setting the size to 0. That takes cells at least 21
    // wide and 11 high; a 44 by 52 cell allows 14.
    const int fits = std::min(layout.cellHeight - 4, layout.cellWidth / 3);
    layout.countPixels = fits >= 7 ? std::min(largestCount, fits) : 0;
}

} // namespace

HeatmapLayout WideHeatmapLayout(int rows, int columns) {
    HeatmapLayout layout;
    // At least one row and column, as both are divisors below.
    rows = std::max(rows, 1);
    columns = std::max(columns, 1);
    constexpr int kSmallestCell = 10;
    // The default panel's 704 pixels across; up to 520 down before the picture grows.
    layout.cellWidth = std::max(kSmallestCell, std::min(44, 704 / columns));
    // 5 rows would allow 104 pixels each and are held to 52; 20 rows get 26. Past 52 rows the 10
    // pixel minimum holds and the panel grows beyond 520.
    layout.cellHeight = std::max(kSmallestCell, std::min(52, 520 / rows));
    const int panelWidth = columns * layout.cellWidth;
    const int panelHeight = rows * layout.cellHeight;
    // The panels and the bar are chained from left to right, so a wider panel pushes the rest
    // along. For 16 columns this gives 104 + 704 + 100 = 908, then 1652 for the bar and 1800 for
    // the width, the same as the struct's defaults.
    layout.testLeft = layout.baseLeft + panelWidth + 100;
    layout.barLeft = layout.testLeft + panelWidth + 40;
    layout.barHeight = panelHeight;
    layout.width = std::max(kHeatmapWidth, layout.barLeft + 148);
    // The 116 pixels under the cells hold the column labels and title (52), the hatch note (24)
    // and the footnote with its margin (40).
    layout.height = std::max(kHeatmapHeight, layout.baseTop + panelHeight + 116);
    layout.footnoteTop = layout.height - 40;
    // Comes after the cell sizes, which it reads.
    FitLabels(layout, 40, 14);
    return layout;
}

HeatmapLayout PageHeatmapLayout(int rows, int columns) {
    rows = std::max(rows, 1);
    columns = std::max(columns, 1);
    HeatmapLayout page;
    page.width = kDrawingWidth;
    page.height = kDrawingHeight;
    page.cellWidth = 38;
    page.cellHeight = 40;
    page.baseLeft = 80;
    page.baseTop = 76;
    // The first panel ends at 276 at most for the default grid, and the gap to 364 takes its
    // labels and axis title and the second panel's title. That panel ends at 564, as does the bar,
    // which starts at 76 and is 488 high.
    page.testLeft = 80;
    page.testTop = 364;
    page.barLeft = 708;
    page.barTop = 76;
    page.barWidth = 16;
    page.barHeight = 488;
    // Zero makes DrawHeatmap skip these texts; the hatch note goes with the footnote.
    page.titlePixels = page.subtitlePixels = page.footnotePixels = 0;
    page.panelTitlePixels = 15;
    page.countPixels = 12;
    page.windowPixels = 13;
    page.levelPixels = 10;
    page.axisPixels = 13;
    page.tickPixels = 11;
    page.scalePixels = 13;
    // The default grid's panels are 608 x 200 pixels: larger grids fit their cells into them.
    page.cellWidth = std::max(4, std::min(38, 608 / columns));
    page.cellHeight = std::max(4, std::min(40, 200 / rows));
    // Must follow the final cell sizes; it also replaces the countPixels set above.
    FitLabels(page, 30, 12);
    return page;
}

Rgb TextColourOn(Rgb background) {
    // The channels as fractions the way Qt's QColor gives them (16 bits per channel).
    const auto channel = [](std::uint8_t v) { return v * 257 / 65535.0; };
    // The weights add up to 1, so the result runs from 0 to 1. The palette's {178, 24, 43} comes
    // to about 0.23 and gets white text, {214, 96, 77} to about 0.47 and gets dark text.
    const double luminance = 0.2126 * channel(background.r) + 0.7152 * channel(background.g) +
                             0.0722 * channel(background.b);
    return luminance < 0.45 ? Rgb{255, 255, 255} : Rgb{33, 33, 33};
}

namespace {

constexpr Rgb kInk{33, 33, 33};
constexpr Rgb kFrame{90, 90, 90};

Label Text(int pixels, Rgb color = kInk, bool bold = false,
           Label::Align horizontal = Label::Align::Centre) {
    Label label;
    label.pixels = pixels;
    label.bold = bold;
    label.color = color;
    label.horizontal = horizontal;
    return label;
}

// Text turned upright, centred on (x, y) in a box 24 wide and 400 high.
void UprightText(Surface& surface, double x, double y, const std::string& text, int pixels) {
    Label label = Text(pixels);
    label.upright = true;
    surface.Write({x - 12, y - 200, 24, 400}, text, label);
}

// Diagonal lines across a cell, clipped to it, in a colour that reads on its fill.
void HatchCell(Surface& surface, const Area& cell, Rgb fill) {
    // Softer than the text colour of the same fill, so that a count written over the lines still
    // stands out.
    const Rgb ink = TextColourOn(fill) == Rgb{255, 255, 255} ? Rgb{235, 235, 235} : Rgb{70, 70, 70};
    constexpr double kStep = 6;
    const double l = cell.left, t = cell.top, r = cell.left + cell.width,
                 b = cell.top + cell.height;
    // Lines x + y = c, from the top left corner to the bottom right one.
    for (double c = l + t + kStep; c < r + b; c += kStep) {
        // On the line y = c - x, y stays between t and b while x is between c - b and c - t; that
        // range is cut to the cell's sides. In a 44 by 52 cell at the origin, c = 60 runs from (8,
        // 52) to (44, 16).
        const double x1 = std::max(l, c - b), x2 = std::min(r, c - t);
        if (x2 > x1) {
            surface.FineLine(x1, c - x1, x2, c - x2, ink);
        }
    }
}

// Paints from back to front: fill, hatching, count, separators, frame, then the labels outside. A
// changed order would let the hatching cover the counts or the fills cover the separators.
void DrawPanel(Surface& surface, const HeatmapLayout& layout, int left, int top,
               const std::string& title, const SettingTable<double>& values,
               const SettingTable<int>& noDrawdown, const SettingTable<double>& drawdownMeans,
               const SettingTable<int>& counts, const HeatmapData& axes, double limit) {
    const int cw = layout.cellWidth, ch = layout.cellHeight;
    const int width = values.columns * cw, height = values.rows * ch;
    if (layout.panelTitlePixels > 0) {
        surface.Write({double(left), double(top - 34), double(width), 26}, title,
                      Text(layout.panelTitlePixels, kInk, true));
    }
    for (int row = 0; row < values.rows; ++row) {
        for (int j = 0; j < values.columns; ++j) {
            const Area cell{double(left + j * cw), double(top + row * ch), double(cw), double(ch)};
            const Rgb fill =
                DivergingColour(ColourValue(values, noDrawdown, drawdownMeans, row, j), limit);
            surface.FillArea(cell, fill);
            if (IsHatched(noDrawdown, row, j)) {
                HatchCell(surface, cell, fill);
            }
            // Read without a bounds check, so counts must have at least the rows and columns of
            // values.
            const int count = counts(row, j);
            if (count > 0 && layout.countPixels > 0) {
                surface.Write(cell, std::to_string(count),
                              Text(layout.countPixels, TextColourOn(fill)));
            }
        }
    }
    // Thin white separators keep neighbouring cells of near-equal colour apart.
    for (int j = 1; j < values.columns; ++j) {
        const int x = left + j * cw;
        surface.FineLine(x, top, x, top + height, Rgb{255, 255, 255});
    }
    for (int row = 1; row < values.rows; ++row) {
        const int y = top + row * ch;
        surface.FineLine(left, y, left + width, y, Rgb{255, 255, 255});
    }
    // Half a pixel outside the cells on each side, hence the added 1.
    surface.FrameArea({left - 0.5, top - 0.5, width + 1.0, height + 1.0}, kFrame);

    // Axes: the first one down the left, the others along the bottom.
    const int rowLabels = std::min(values.rows, static_cast<int>(axes.rowLabels.size()));
    for (int row = 0; row < rowLabels; row += layout.windowLabelStep) {
        const std::string& text = axes.rowLabels[static_cast<std::size_t>(row)];
        if (!text.empty()) {
            surface.Write({double(left - 40), double(top + row * ch), 32, double(ch)}, text,
                          Text(layout.windowPixels, kInk, false, Label::Align::Right));
        }
    }
    const int labelTop = top + height + 6;
    const int labels = std::min(values.columns, static_cast<int>(axes.columnLabels.size()));
    for (int j = 0; j < labels; j += layout.levelLabelStep) {
        Label level = Text(layout.levelPixels);
        level.top = true;
        // Centred on the cell, as wide as the cells up to the next label.
        const int labelWidth = cw * layout.levelLabelStep + 12;
        // The box is wider than the cell, so the offset is negative: with 44 pixel cells and step
        // 1 it is 56 wide and starts 6 pixels left of the cell.
        surface.Write({double(left + j * cw + (cw - labelWidth) / 2), double(labelTop),
                       double(labelWidth), 18},
                      axes.columnLabels[static_cast<std::size_t>(j)], level);
    }
    if (!axes.columnTitle.empty()) {
        surface.Write({double(left), double(labelTop + 24), double(width), 22}, axes.columnTitle,
                      Text(layout.axisPixels));
    }
    if (!axes.rowTitle.empty()) {
        // The upright box spans left - 74 to left - 50, clear of the row labels, which start at
        // left - 40. The left margin of a layout must leave room for it.
        UprightText(surface, left - 62, top + height / 2.0, axes.rowTitle, layout.axisPixels);
    }
}

void DrawColourBar(Surface& surface, const HeatmapLayout& layout, const ColourScale& scale,
                   const std::string& label) {
    const int left = layout.barLeft, top = layout.barTop;
    const int width = layout.barWidth, height = layout.barHeight;
    // +limit at the top, a stop at every step of the palette (between them the colours mix
    // linearly, as DivergingColour does), so that SVG shows no bands.
    constexpr int kStops = 20;
    std::vector<Rgb> stops;
    // 21 stops over the palette's ten intervals: every second one falls on a palette entry and the
    // others midway between two.
    for (int k = 0; k <= kStops; ++k) {
        const double t = 1.0 - 2.0 * k / kStops;
        stops.push_back(DivergingColour(t * scale.limit, scale.limit));
    }
    surface.FillGradient({double(left), double(top), double(width), double(height)}, stops);
    surface.FrameArea({left - 0.5, top - 0.5, width + 1.0, height + 1.0}, kFrame);

    const Label tick = Text(layout.tickPixels, kInk, false, Label::Align::Left);
    const double step = scale.ticks.size() > 1 ? scale.ticks[1] - scale.ticks[0] : scale.limit;
    // The labels are measured before any is drawn, since the bar's title is placed beside the
    // widest.
    double widest = 0;
    for (double value : scale.ticks) {
        widest = std::max(widest, surface.TextWidth(TickLabel(value, step), tick));
    }
    for (double value : scale.ticks) {
        // +limit falls on the top edge, zero on the middle and -limit on the bottom edge: with top
        // 76 and height 488, zero is at 320.
        const double y = top + (scale.limit - value) / (2 * scale.limit) * height;
        surface.FineLine(left + width, y, left + width + 5, y, kFrame);
        surface.Write({double(left + width + 8), y - 10, 80, 20}, TickLabel(value, step), tick);
    }
    // Beside the widest tick label, kept inside the picture.
    const double labelX = std::min<double>(left + width + 8 + widest + 20, layout.width - 14);
    // The cap of width - 14 in labelX leaves 2 pixels at the picture's edge, as the upright box
    // reaches 12 to each side of its centre.
    UprightText(surface, labelX, top + height / 2.0, label, layout.scalePixels);
}

} // namespace

void DrawHeatmap(Surface& surface, const HeatmapData& data, const HeatmapLayout& layout) {
    // The ground goes first, as everything after it is drawn on top.
    surface.FillArea({0, 0, double(layout.width), double(layout.height)}, Rgb{255, 255, 255});
    if (layout.titlePixels > 0) {
        surface.Write({0, double(layout.titleTop), double(layout.width), 30}, data.title,
                      Text(layout.titlePixels, kInk, true));
    }
    if (layout.subtitlePixels > 0) {
        surface.Write({0, double(layout.subtitleTop), double(layout.width), 22}, data.subtitle,
                      Text(layout.subtitlePixels, Rgb{80, 80, 80}));
    }
    // One scale for both panels, so that equal colours mean equal values on the base and the test
    // series.
    const ColourScale scale = MakeColourScale(data);
    DrawPanel(surface, layout, layout.baseLeft, layout.baseTop, "Base series (in sample)",
              data.base, data.baseNoDrawdown, data.baseDrawdownMean, data.counts, data,
              scale.limit);
    DrawPanel(surface, layout, layout.testLeft, layout.testTop, "Test series (out of sample)",
              data.test, data.testNoDrawdown, data.testDrawdownMean, data.counts, data,
              scale.limit);
    DrawColourBar(surface, layout, scale, data.scaleLabel);
    if (layout.footnotePixels > 0) {
        surface.Write({0, double(layout.footnoteTop), double(layout.width), 24}, data.footnote,
                      Text(layout.footnotePixels));
        // The hatch legend just above the footnote (the page writes its own).
        if (!data.hatchNote.empty()) {
            surface.Write({0, double(layout.footnoteTop - 24), double(layout.width), 22},
                          data.hatchNote, Text(layout.footnotePixels - 1, Rgb{80, 80, 80}));
        }
    }
}

} // namespace zorvane

/*
 * Draws the single-run chart, a histogram panel and a statistics table on a Surface, in fixed
 * pixel coordinates. DrawRow composes the chart from the primitives above it: background and box
 * first, then axes, price curve, trade markers, equity with its drawdown, trend, figures and
 * legend, so later items lie over earlier ones. ToScreenY turns values into rows, and DrawCurve
 * joins those rows. Pens, brushes and fonts are swapped in through SelectObject and the previous
 * object is put back, because plain lines and text use whatever is selected at that moment.
 */
#include "render/charts.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/scoring.h"
#include "core/series.h"
#include "render/text_format.h"

namespace zorvane {
namespace {

// The hatch style every fill of the charts asks for.
constexpr int kFillStyle = 6;

// The single-run chart box.
constexpr int kLeft = 30, kBottom = 230, kRight = 400, kTop = 40;

// Box sums are formed in 64 bits: the routines accept any box, not only the charts' own.
int Add(long long a, long long b) {
    return SaturateToInt(a + b);
}

struct ValueRange {
    double min;
    double max;
};

// The smallest and largest value, each scan starting from its own fixed value: a value replaces
// the running one only when it is strictly smaller or larger.
ValueRange ScanRange(const std::vector<double>& values, double startMin, double startMax) {
    ValueRange range{startMin, startMax};
    for (double v : values) {
        // A NaN fails both comparisons and so never enters the range. The start values also bound
        // the result: min cannot end above startMin, nor max below startMax.
        if (v < range.min) {
            range.min = v;
        }
        if (v > range.max) {
            range.max = v;
        }
    }
    return range;
}

// The column of a marker at series point `index`: integer arithmetic, unlike the curves' step.
int MarkerColumn(long long index, int N) {
    // 370 is kRight - kLeft, so index 0 lands on column 30 and index N on column 400; a change of
    // the chart box has to be carried over here. Multiplying before dividing keeps the loss under
    // one pixel: index 2 of N = 3 gives 740 / 3 = 246, column 276. The 64-bit product leaves room
    // for a large index.
    return static_cast<int>(index * 370LL / N + kLeft);
}

} // namespace

void ToScreenY(int* rows, const double* values, int count, double max, double min, int left,
               int bottom, int right, int top) {
    static_cast<void>(left);
    static_cast<void>(right);
    // The height is widened before the subtraction so that an extreme box cannot overflow int.
    // With bottom 230, top 40, min 0 and max 100, k is 1.9, and a value of 50 lands on row 230 -
    // 95 = 135.
    const double k = static_cast<double>(static_cast<long long>(bottom) - top) / (max - min);
    // The bound is inclusive: both arrays must hold count + 1 entries, count being the number of
    // steps between points.
    for (int i = 0; i <= count; ++i) {
        rows[i] = Add(bottom, -static_cast<long long>(ToPixel((values[i] - min) * k)));
    }
}

void FillBackground(Surface& surface, int r, int g, int b) {
    const Brush previous = surface.SelectObject(HatchBrush(kFillStyle, MakeRgb(r, g, b)));
    surface.Rectangle(0, 0, kDrawingWidth, kDrawingHeight);
    surface.SelectObject(previous);
}

void FillBox(Surface& surface, int r, int g, int b, int left, int bottom, int right, int top) {
    const Brush previous = surface.SelectObject(HatchBrush(kFillStyle, MakeRgb(r, g, b)));
    // The added ones make up for Rectangle leaving out its right and bottom edges; without them
    // the outline would miss column right and row bottom.
    surface.Rectangle(left, Add(bottom, 1), Add(right, 1), top);
    surface.SelectObject(previous);
}

void DrawAxes(Surface& surface, int xMax, int left, int bottom, int right, int top, double max,
              double min) {
    const long long width = static_cast<long long>(right) - left;
    const long long height = static_cast<long long>(bottom) - top;

    surface.MoveTo(left, top);
    surface.LineTo(left, bottom);
    surface.LineTo(right, bottom);

    const Pen previousPen = surface.SelectObject(SolidPen(MakeRgb(130, 250, 200)));
    // Only the inner grid lines are drawn, since the ends belong to the frame. Each position
    // multiplies before it divides, so truncation does not add up: at height 190 the eleventh row
    // line sits at 11 * 190 / 12 = 174 below the top, where 11 steps of 190 / 12 = 15 would reach
    // only 165.
    for (int k = 1; k <= 9; ++k) {
        const int x = Add(left, k * width / 10);
        // Starting one pixel above the bottom, as the row lines start one pixel right of the left
        // edge, keeps the grid colour off the two axis lines already drawn.
        surface.MoveTo(x, Add(bottom, -1));
        surface.LineTo(x, top);
    }
    for (int k = 1; k <= 11; ++k) {
        const int y = Add(top, k * height / 12);
        surface.MoveTo(Add(left, 1), y);
        surface.LineTo(right, y);
    }
    // The caller's pen returns before the ticks, so they match the axis lines and not the grid.
    surface.SelectObject(previousPen);

    Font previousFont = surface.SelectObject(FaceFont("Niagara Solid", 20));
    for (int k = 0; k <= 10; ++k) {
        const int x = Add(left, k * width / 10);
        surface.MoveTo(x, bottom);
        surface.LineTo(x, Add(bottom, 4));
        // Labels are whole numbers cut toward zero: with xMax 25 they run 0, 2, 5, 7, 10, 12 and
        // so on to 25. The product is formed in 64 bits because xMax may be close to the int
        // limit.
        const long long label = k * static_cast<long long>(xMax) / 10;
        surface.TextOut(Add(x, -7), Add(bottom, 5), FormatText("%3lld", label));
    }
    surface.SelectObject(previousFont);

    previousFont = surface.SelectObject(FaceFont("Rerpetua", 12));
    // Ticks go from the top down, so k = 0 carries max and k = 12 carries min, up to rounding.
    for (int k = 0; k <= 12; ++k) {
        const int y = Add(top, k * height / 12);
        surface.MoveTo(right, y);
        surface.LineTo(Add(right, 3), y);
        // The product with the double nearest to 1/12, not a division by 12.
        const double label = max - static_cast<double>(k) * (max - min) * 0.08333333333333333;
        surface.TextOut(Add(right, 10), Add(y, -12), FormatNumber("%3.2f", label));
    }
    surface.SelectObject(previousFont);
}

void DrawCurve(Surface& surface, const int* rows, int count, int left, int bottom, int right,
               int top, int r, int g, int b) {
    static_cast<void>(bottom);
    static_cast<void>(top);
    const Pen previous = surface.SelectObject(SolidPen(MakeRgb(r, g, b)));
    // The step is rounded once, so the last point may fall a column short of right.
    const double step = static_cast<double>(static_cast<long long>(right) - left) / count;
    surface.MoveTo(left, rows[0]);
    // Point 0 was already set by MoveTo. Each column is computed afresh from i, so rounding in the
    // step does not build up from point to point.
    for (int i = 1; i <= count; ++i) {
        surface.LineTo(Add(left, ToPixel(i * step)), rows[i]);
    }
    surface.SelectObject(previous);
}

// One price buffer and one row buffer serve two curves: first the noisy price, later the bare
// trend. Whatever needs the noisy price, meaning its curve, the trade markers and the equity, must
// come before the second MakePrice call.
void DrawRow(Surface& surface, const double* noise, const double* trend, int N, double seed,
             const int* signal, int m) {
    const std::size_t points = static_cast<std::size_t>(N) + 1;
    std::vector<double> price(points);
    MakePrice(noise, trend, N, seed, price.data());
    const auto [pmin, pmax] = ScanRange(price, 100000, -1);

    FillBackground(surface, 253, 255, 255);
    FillBox(surface, 230, 250, 240, kLeft, kBottom, kRight, kTop);
    DrawAxes(surface, N, kLeft, kBottom, kRight, kTop, pmax, pmin);

    std::vector<int> priceRows(points);
    ToScreenY(priceRows.data(), price.data(), N, pmax, pmin, kLeft, kBottom, kRight, kTop);
    DrawCurve(surface, priceRows.data(), N, kLeft, kBottom, kRight, kTop, 190, 40, 210);

    Font previousFont = surface.SelectObject(FaceFont("Rerpetua", 10));
    // This is the mapping of ToScreenY written out for one value, with 190 standing for kBottom -
    // kTop. With pmin 90, pmax 110 and seed 100 it gives 9.5 * 10 = 95, row 135, so the label
    // stands level with the price curve's value at seed.
    const int seedRow =
        Add(kBottom, -static_cast<long long>(ToPixel((190 / (pmax - pmin)) * (seed - pmin))));
    surface.TextOut(10, seedRow, FormatNumber("%3.1f", seed));
    surface.SelectObject(previousFont);

    // Signal entry j trades at series point j + m + 1.
    for (int i = m + 1; i <= N; ++i) {
        // The loop reads signal entries 0 to N - m - 1. With N = 10 and m = 3, points 4 to 10 take
        // entries 0 to 6. When m >= N nothing is read and no marker is drawn.
        const int s = signal[i - m - 1];
        if (s == 0) {
            continue;
        }
        // A signal of 1 is drawn blue, and every other nonzero value red.
        const Rgb color = s == 1 ? MakeRgb(0, 0, 200) : MakeRgb(200, 0, 0);
        const Brush previous = surface.SelectObject(HatchBrush(kFillStyle, color));
        const int x = MarkerColumn(i, N);
        const int y = priceRows[static_cast<std::size_t>(i)];
        surface.Ellipse(x - 3, y - 3, x + 3, y + 3);
        surface.SelectObject(previous);
    }

    std::vector<double> equity(points);
    // Must run while price still holds the noisy series, because that buffer is refilled with the
    // trend further down.
    CalcEquity(price.data(), signal, N, m, equity.data());
    // Equity is scaled to its own range, so its curve fills the box on its own terms; the labels
    // of the y axis belong to the price only.
    const auto [emin, emax] = ScanRange(equity, 10000000, -10000000);
    std::vector<int> equityRows(points);
    ToScreenY(equityRows.data(), equity.data(), N, emax, emin, kLeft, kBottom, kRight, kTop);
    DrawCurve(surface, equityRows.data(), N, kLeft, kBottom, kRight, kTop, 210, 140, 160);

    Brush previousBrush = surface.SelectObject(HatchBrush(kFillStyle, MakeRgb(185, 155, 154)));
    int start = 0;
    int end = 0;
    // The two indices are used twice: for the ellipses on the equity curve and for the drawdown
    // figure in the heading.
    FindDrawdown(equity.data(), N, &start, &end);
    for (int idx : {start, end}) {
        const int x = MarkerColumn(idx, N);
        const int y = equityRows[static_cast<std::size_t>(idx)];
        surface.Ellipse(x - 3, y - 4, x + 3, y + 4);
    }
    surface.SelectObject(previousBrush);

    {
        const std::vector<double> zeros(points, 0.0);
        // Zero noise leaves the trend's own price path, built from the same seed. It overwrites
        // the noisy price, which is no longer needed.
        MakePrice(zeros.data(), trend, N, seed, price.data());
    }
    // The trend too gets a range of its own, so its height in the box cannot be compared with the
    // price curve point by point.
    const auto [tmin, tmax] = ScanRange(price, 100000, -100000);
    ToScreenY(priceRows.data(), price.data(), N, tmax, tmin, kLeft, kBottom, kRight, kTop);
    DrawCurve(surface, priceRows.data(), N, kLeft, kBottom, kRight, kTop, 0, 0, 0);

    const double profit = equity[static_cast<std::size_t>(N)];
    surface.TextOut(85, 5, "profit: " + FormatNumber("%5.2f", profit) + "$,");
    // Start minus end, so a fall in equity shows as a positive figure.
    const double drawdown =
        equity[static_cast<std::size_t>(start)] - equity[static_cast<std::size_t>(end)];
    surface.TextOut(181, 5, "drawdown: " + FormatNumber("%5.2f", drawdown) + "$,");

    struct LegendBar {
        Rgb color;
        int left, top, right, bottom;
    };
    const LegendBar bars[] = {{MakeRgb(210, 140, 160), 30, 280, 60, 283},
                              {MakeRgb(190, 40, 210), 170, 280, 200, 283},
                              {MakeRgb(0, 0, 0), 310, 280, 340, 283}};
    for (const LegendBar& bar : bars) {
        previousBrush = surface.SelectObject(HatchBrush(kFillStyle, bar.color));
        surface.Rectangle(bar.left, bar.top, bar.right, bar.bottom);
        surface.SelectObject(previousBrush);
    }

    previousFont = surface.SelectObject(FaceFont("Monotype Corsiva", 20));
    surface.TextOut(65, 270, "curve of profit");
    surface.TextOut(205, 270, "curve of stock");
    surface.TextOut(340, 270, "trand");
    surface.SelectObject(previousFont);
}

// Bars are scaled to the largest count, which is found first and also printed beside the axis. The
// axes are drawn with the caller's pen, 200 pixels wide and 133 high.
void DrawHist(Surface& surface, double max, double min, const int* counts, int n, double x0,
              double y0) {
    int largest = 0;
    for (int i = 0; i < n; ++i) {
        if (counts[i] > largest) {
            largest = counts[i];
        }
    }

    surface.MoveTo(ToPixel(x0), ToPixel(y0));
    surface.LineTo(ToPixel(x0), ToPixel(y0 - 133));
    surface.MoveTo(ToPixel(x0), ToPixel(y0));
    surface.LineTo(ToPixel(x0 + 200), ToPixel(y0));

    const Brush previousBrush = surface.SelectObject(HatchBrush(kFillStyle, MakeRgb(0, 222, 213)));
    Font previousFont = surface.SelectObject(FaceFont("Niagara Solid", 16));
    if (n > 0) {
        const long long bins = static_cast<long long>(n) + 1;
        // Spacing comes from integer divisions, so it moves in whole pixels. For n = 10, bins is
        // 11, step 17, barLeft 1, barRight 11, tickOffset 2 and labelOffset 5: the first bar spans
        // x0 + 7 to x0 + 17 and the second begins at x0 + 24.
        const long long step = 194 / bins;
        const long long barLeft = 388 / (22 * bins);
        const long long barRight = 2716 / (22 * bins);
        const long long tickOffset = 1746 / (22 * bins) - 5;
        const long long labelOffset = 1746 / (30 * bins);
        for (int i = 0; i < n; ++i) {
            const long long pos = i * step;
            const double x = x0 + 6 + static_cast<double>(pos);
            // With every count zero the heights have no value: such a panel has no bars.
            if (largest > 0) {
                // The fullest bin is 113 pixels high and the others are cut to whole pixels: a
                // count of 5 beside a largest of 20 gives 565 / 20 = 28.
                const long long height = counts[i] * 113LL / largest;
                surface.Rectangle(ToPixel(x + static_cast<double>(barLeft)), ToPixel(y0 + 1),
                                  ToPixel(x + static_cast<double>(barRight)),
                                  ToPixel(y0 - static_cast<double>(height)));
            }
            const int tick = ToPixel(x + static_cast<double>(tickOffset));
            surface.MoveTo(tick, ToPixel(y0 - 2));
            surface.LineTo(tick, ToPixel(y0 + 2));
            // The label is the lower edge of the bin, so max itself is not printed: for -10 to 10
            // in 10 bins, bin 3 reads -4.00 and the last one 8.00.
            const double label = min + (static_cast<double>(i) * (max - min)) / n;
            surface.TextOut(ToPixel(x0 + static_cast<double>(pos + labelOffset + 1)),
                            ToPixel(y0 + (i % 2 == 0 ? 3 : 5)), FormatNumber("%3.2f", label));
        }
    }
    surface.SelectObject(previousFont);
    surface.SelectObject(previousBrush);

    previousFont = surface.SelectObject(FaceFont("Rerpetua", 10));
    // This tick lies 113 pixels above the axis, the height of the fullest bar, and so must change
    // together with the bar scale.
    surface.MoveTo(ToPixel(x0 - 4), ToPixel(y0 - 113));
    surface.LineTo(ToPixel(x0 + 2), ToPixel(y0 - 113));
    surface.TextOut(ToPixel(x0 - 15), ToPixel(y0 - 123), FormatText("%3d", largest));
    surface.SelectObject(previousFont);
}

std::string FormatCell(double value) {
    return FormatNumber("%5.2f", value);
}

void DrawStatTable(Surface& surface, const SampleSummary& summary, Side show) {
    surface.Rectangle(20, 180, 220, 300);

    surface.TextOut(30, 205, "min");
    surface.TextOut(30, 230, "max");
    surface.TextOut(40, 255, "E");
    surface.TextOut(40, 280, "D");

    const Pen previousPen = surface.SelectObject(SolidPen(MakeRgb(155, 155, 155)));
    for (int y : {200, 225, 250, 275}) {
        surface.MoveTo(20, y);
        surface.LineTo(220, y);
    }
    for (int x : {61, 114, 167}) {
        surface.MoveTo(x, 180);
        surface.LineTo(x, 300);
    }
    surface.SelectObject(previousPen);

    const Font previousFont = surface.SelectObject(FaceFont("Rerpetua", 14));
    surface.TextOut(70, 185, "income");
    surface.TextOut(118, 185, "dr.-down");
    surface.TextOut(176, 185, "in./dr.");

    const SideSummary& side = summary.Side(show);
    // The columns follow the order of kQuantities, which has to agree with the headings written
    // above: income, drawdown, ratio.
    const int columns[] = {74, 127, 180};
    // The extremes first, then the mean and variance column by column.
    for (int c = 0; c < 3; ++c) {
        const QuantityStats& quantity = side.*kQuantities[c];
        surface.TextOut(columns[c], 205, FormatCell(quantity.min));
        surface.TextOut(columns[c], 230, FormatCell(quantity.max));
    }
    for (int c = 0; c < 3; ++c) {
        const QuantityStats& quantity = side.*kQuantities[c];
        surface.TextOut(columns[c], 255, FormatCell(quantity.mean));
        surface.TextOut(columns[c], 280, FormatCell(quantity.variance));
    }
    surface.SelectObject(previousFont);
}

} // namespace zorvane

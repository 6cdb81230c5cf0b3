// The charts: primitives of a chart box, the single-run chart, the histogram panels and the
// statistics table. They draw on any Surface in fixed pixel coordinates and hand it back with the
// objects the caller had selected.
//
// A chart box is four integers in the order left, bottom, right, top (left < right, top < bottom).
// Every double becomes a pixel through ToPixel, every integer division truncates toward zero.
#pragma once

#include "render/surface.h"
#include "study/statistics.h"

namespace zorvane {

/// rows[i] = bottom - trunc((values[i] - min) * k) for i = 0 to count, k = (bottom - top) /
/// (max - min) computed once. A flat series (max == min) maps onto the bottom row.
void ToScreenY(int* rows, const double* values, int count, double max, double min, int left,
               int bottom, int right, int top);

/// Paints the 800 by 800 drawing area with a style-6 brush of RGB(r, g, b).
void FillBackground(Surface& surface, int r, int g, int b);

/// Paints a chart box with a style-6 brush; the outline falls on columns left and right and
/// rows top and bottom.
void FillBox(Surface& surface, int r, int g, int b, int left, int bottom, int right, int top);

/// Frame, 10 by 12 grid, x ticks labelled 0 to xMax and y ticks labelled max down to min.
void DrawAxes(Surface& surface, int xMax, int left, int bottom, int right, int top, double max,
              double min);

/// Polyline through (left + trunc(i * (right - left) / count), rows[i]) for i = 0 to count.
void DrawCurve(Surface& surface, const int* rows, int count, int left, int bottom, int right,
               int top, int r, int g, int b);

/// The chart of one run: price, signals, equity with its largest drawdown, trend, figures and
/// legend. noise, trend and signal hold N + 1 entries; requires N >= 1 and m >= 0.
void DrawRow(Surface& surface, const double* noise, const double* trend, int N, double seed,
             const int* signal, int m);

/// One histogram panel of n bins with its axes crossing at (x0, y0). With every count zero the
/// panel has its axes, ticks and bin labels and no bars.
void DrawHist(Surface& surface, double max, double min, const int* counts, int n, double x0,
              double y0);

/// The table of min, max, mean and variance of income, drawdown and ratio; show 0 is the base
/// side, any other value the test side.
void DrawStatTable(Surface& surface, const SampleSummary& summary, Side show);

/// A table cell: "%5.2f" of the value, or "  n/a" when it is not a number.
std::string FormatCell(double value);

} // namespace zorvane

// The carry-over heatmap: the mean score of every setting on the base and on the test series,
// side by side, the rule's first axis down and its others across (window m down and level p
// across for the trend rule), on one diverging colour scale centred on zero, with the number of
// times each setting was chosen written in its cells. The axes are titled and labelled from
// the rule's settings alone.
//
// This header holds the picture's content, its pure parts (colours, scale, labels) and its
// drawing on a Surface, in two layouts: the batch tool's wide picture and the window's page.
// render/qt/heatmap_painter.h encodes the wide one as a picture file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/surface.h"
#include "study/carry_over.h"

namespace zorvane {

/// What the heatmap shows.
struct HeatmapData {
    std::string title;                     // "Mean income of each setting"
    std::string subtitle;                  // criterion, pairs, length
    std::string scaleLabel;                // above the colour bar: "mean income"
    std::string footnote;                  // the carry-over figures of the chosen settings
    std::string rowTitle;                  // down the left: "window m"; empty for none
    std::string columnTitle;               // along the bottom: "significance level p"
    std::vector<std::string> rowLabels;    // a label per row: "3"
    std::vector<std::string> columnLabels; // a label per column: "0.005"
    SettingTable<double> base, test;       // in the shape of the rule's SettingTable
    SettingTable<int> counts;
    /// Under the ratio criterion: per cell, the pairs with no drawdown there (their -100000
    /// pulls the mean down), and the mean of the others, which colours such a cell; empty
    /// tables when no pair had none.
    SettingTable<int> baseNoDrawdown, testNoDrawdown;
    SettingTable<double> baseDrawdownMean, testDrawdownMean;
    int noDrawdownPairs = 0;
    /// The legend of the hatched cells, empty when there are none.
    std::string hatchNote;
};

/// The value a cell is coloured by: the mean of the scores with a drawdown where some pair had
/// none there, else the mean.
double ColourValue(const SettingTable<double>& means, const SettingTable<int>& noDrawdown,
                   const SettingTable<double>& drawdownMeans, int row, int column);
/// Whether a cell's mean is pulled by pairs with no drawdown (it is drawn hatched).
bool IsHatched(const SettingTable<int>& noDrawdown, int row, int column);

/// The details of a study for the subtitle: "2006 pairs, length 1050, seed 1".
std::string CarryOverDetails(int pairs, int length, std::int64_t seed);
/// The same with the seed as text: "12345678901 (counter generator)".
std::string CarryOverDetails(int pairs, int length, const std::string& seed);

/// The content for a carry-over: the criterion names the score, `details` ends the subtitle
/// (for example "2006 pairs, length 1050, seed 1"), the rule's settings title and label the
/// axes: the first axis's label and values down the left, the others' across (joined by ", "
/// where there are several); a one-axis rule's across its single row, the row unlabelled.
HeatmapData MakeHeatmapData(const CarryOver& carryOver, const std::string& details);

/// The symmetric colour scale: values from -limit to +limit, limit the smallest of 1, 1.5, 2,
/// 2.5, 3, 4, 5, 6 or 8 times a power of ten at or above the largest magnitude shown (1 when
/// nothing is), with five ticks from -limit to +limit. The values are the cells' ColourValue,
/// so that a pair without a drawdown (-100000) does not set the scale.
struct ColourScale {
    double limit = 1;
    std::vector<double> ticks;
};
ColourScale MakeColourScale(const HeatmapData& data);

/// Diverging colour: red below zero, white at zero, blue above, saturating at +-limit; grey for
/// a value that is not a number.
Rgb DivergingColour(double value, double limit);

/// A tick value as text, with as many decimals as the tick step needs.
std::string TickLabel(double value, double step);

/// Pixel size of the batch tool's picture of the default grid, in every format.
inline constexpr int kHeatmapWidth = 1800;
inline constexpr int kHeatmapHeight = 500;

/// Where the parts of the heatmap go, in pixels, and the sizes of their texts. A text size of 0
/// leaves that text out.
struct HeatmapLayout {
    int width = kHeatmapWidth, height = kHeatmapHeight; // the white ground
    int cellWidth = 44, cellHeight = 52;
    int baseLeft = 104, baseTop = 124; // top left corner of each panel's cells
    int testLeft = 908, testTop = 124;
    int barLeft = 1652, barTop = 124, barWidth = 26, barHeight = 260;
    int titleTop = 14, subtitleTop = 48, footnoteTop = 460;
    int titlePixels = 22, subtitlePixels = 14, footnotePixels = 14;
    int panelTitlePixels = 18, countPixels = 14, windowPixels = 15, levelPixels = 13;
    int axisPixels = 15, tickPixels = 13, scalePixels = 15;
    int levelLabelStep = 1, windowLabelStep = 1; // every how many columns and rows get a label
    friend bool operator==(const HeatmapLayout&, const HeatmapLayout&) = default;
};

/// The batch tool's picture, the panels side by side: for the default grid's 5 rows and 16
/// columns kHeatmapWidth by kHeatmapHeight with cells of 44 x 52 pixels. More rows or columns
/// get smaller cells, down to 10 pixels, in a picture that grows to hold them and never
/// shrinks; labels are thinned out and the counts left out where they would not fit.
HeatmapLayout WideHeatmapLayout(int rows = kDefaultMaxWindow - kDefaultMinWindow + 1,
                                int columns = kDefaultLevelCount);

/// The window's page: the two panels one above the other in the 800 by 800 area, the colour bar
/// beside both; no title, subtitle or footnote (the page writes its own figures). Larger grids
/// get smaller cells within the same panels.
HeatmapLayout PageHeatmapLayout(int rows = kDefaultMaxWindow - kDefaultMinWindow + 1,
                                int columns = kDefaultLevelCount);

/// Text colour that reads on a cell of the background colour: white on dark, near-black on light.
Rgb TextColourOn(Rgb background);

/// Draws the heatmap with the layout.
void DrawHeatmap(Surface& surface, const HeatmapData& data, const HeatmapLayout& layout);

} // namespace zorvane

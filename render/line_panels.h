// A grid of line panels with error bars, one x axis shared by a row of panels: the picture of a
// sweep. Drawn with the fine drawing calls of the Surface; render/qt encodes it as a file.
#pragma once

#include <string>
#include <vector>

#include "render/surface.h"

namespace zorvane {

struct PanelPoint {
    double x = 0;
    double y = 0;
    double halfWidth = 0; // error bar from y - halfWidth to y + halfWidth; none when not finite
};

struct PanelLine {
    std::vector<PanelPoint> points; // in x order; points whose y is not finite are left out
};

struct Panel {
    std::string title; // above the panel
    std::string group; // written left of the row of panels it begins; may be empty
    double reference = 0;
    bool hasReference = false;    // a dashed level line
    std::vector<PanelLine> lines; // one per legend entry, in its colour
    bool blank = false;           // a place left empty (the end of a wrapped row)
};

struct PanelGrid {
    std::string title, subtitle;
    std::string xLabel;
    std::vector<std::string> categories; // when set, x = 0, 1, ... are these words
    std::vector<double> xTicks;          // the x values to label (the points' x values)
    bool xLog = false;                   // a log scale: every x is above 0
    std::string legendTitle;             // the second parameter's name; empty: no legend
    std::vector<std::string> legend;     // one label per line
    int columns = 1, rows = 1;
    std::vector<Panel> panels; // rows x columns, row by row
};

/// Pixel sizes of the picture's parts.
struct PanelGridLayout {
    int panelWidth = 400, panelHeight = 290; // one panel with its axes and labels
    int plotLeft = 64, plotTop = 34, plotRight = 14, plotBottom = 56; // margins inside a panel
    int groupWidth = 34;                      // the upright group labels at the left
    int headerHeight = 78, legendWidth = 190; // the title above, the legend at the right
    int titlePixels = 22, subtitlePixels = 14, panelTitlePixels = 15, tickPixels = 12;
    int axisPixels = 13, legendPixels = 13;
};

/// The picture's size in pixels for the grid.
int PanelGridWidth(const PanelGrid& grid, const PanelGridLayout& layout = {});
int PanelGridHeight(const PanelGrid& grid, const PanelGridLayout& layout = {});

/// The colour of line i: a palette of twelve that tells lines apart, then round again.
Rgb LineColour(int index);

/// Round tick values covering [low, high]: 1, 2 or 5 times a power of ten apart, about `count`
/// of them. A range that is empty, reversed or not finite gives the single tick low (or 0).
std::vector<double> NiceTicks(double low, double high, int count);

/// The y range a panel shows: every finite mean and bar end, and the reference, with a margin;
/// a flat range is widened to one unit about its value.
struct ValueRange {
    double low = 0, high = 1;
};
ValueRange PanelRange(const Panel& panel);

/// Draws the grid from the top left corner (0, 0).
void DrawPanelGrid(Surface& surface, const PanelGrid& grid, const PanelGridLayout& layout = {});

} // namespace zorvane

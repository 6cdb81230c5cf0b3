// What the picture of a sweep shows: for the first varied parameter on the x axis, one panel per
// figure (measured pbo, the CSCV estimate when the rows have it, premium, rank correlation), one
// line per value of the second varied parameter, and one row of panels per combination of the
// further varied parameters. Each point is the mean over the replicates of that point, with
// error bars of +-2 standard errors (the sample standard deviation over sqrt(n)).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "research/sweep.h"

namespace zorvane {

struct SweepPlotPoint {
    double x = 0;         // the parameter's value, or the category's index for a text parameter
    double mean = 0;      // mean over the finite values of the point's replicates
    double halfWidth = 0; // 2 standard errors; NaN with fewer than two values
    int n = 0;            // finite values the mean is taken over
};

struct SweepPlotLine {
    std::string label; // the second varied parameter's value, "0.1"; empty without one
    std::vector<SweepPlotPoint> points;
};

struct SweepPlotPanel {
    std::string figure; // column name: "pbo"
    std::string title;  // "measured pbo"
    std::string group;  // "optimization = ratio", the further parameters' values; may be empty
    /// A level worth a line: for pbo the pbo of a random choice (the rows' null_pbo; NaN, no
    /// line, when it differs between them), 0 for the others.
    double reference = 0;
    std::vector<SweepPlotLine> lines;
};

struct SweepPlotData {
    std::string title;
    std::string subtitle;
    std::string xName;                   // the first varied parameter
    std::vector<std::string> categories; // its values when they are words (x = index)
    std::vector<double> xValues;         // the x positions of the points, in order
    bool xLog = false;    // the values are above 0 and spaced more evenly on a log scale
    std::string lineName; // the second varied parameter, or empty
    std::vector<std::string> lineLabels; // its values
    int columns = 0;                     // figures
    int rows = 0;                        // groups
    std::vector<SweepPlotPanel> panels;  // rows x columns, row by row
    /// At most this many panels a row in the picture, a group's figures wrapped onto rows of
    /// as equal a length as can be; 0 for all of a group's figures in one row (the default
    /// figures).
    int perRow = 0;
};

/// The label of the rows that do not have a varied field (of another rule or model than theirs).
inline constexpr const char* kNotUsedLabel = "(not used)";

/// Panels a row when the figures are named.
inline constexpr int kMaxPlotPanelsARow = 3;

inline constexpr int kMaxPlotLines = 12;
inline constexpr int kMaxPlotGroups = 8;

/// Before a sweep runs: whether its rows will make a picture (an axis with two values or more,
/// at most 12 values on the second such axis, at most 8 combinations of the further ones).
/// Returns an empty string or what is wrong.
std::string CheckSweepPlot(const SweepDesign& design);

/// The varied parameters of a table: the parameter columns whose value is not the same in every
/// row, in column order (which is the sweep's axis order).
std::vector<std::string> VariedColumns(const SweepTable& table);

/// The picture's content from the rows of a sweep (in any order). Refuses a table without rows,
/// one that varies no parameter, more than 12 values of the second varied parameter and more
/// than 8 combinations of the further ones, with a message.
/// `figures` names the columns to draw, one panel each, in place of the default ones (measured
/// pbo, the CSCV estimate when the rows have it, premium, rank correlation); a name the rows do
/// not have is refused. The reference line of a figure: 0.5 for pbo and the areas under the ROC
/// curve (auc_*), the level for the rejection shares (test_*_reject01, 05, 10), else 0. Named
/// figures are drawn at most kMaxPlotPanelsARow a row.
std::optional<SweepPlotData> MakeSweepPlot(const SweepTable& table, std::string* error,
                                           const std::vector<std::string>& figures = {});

} // namespace zorvane

// --plot FILE of the sweep command: the picture of the rows, drawn by the render code.
#pragma once

#include <string>

#include "io/result.h"
#include "render/line_panels.h"
#include "research/sweep_plot.h"

namespace zorvane::cli {

/// The render code's panel grid for the sweep's picture.
PanelGrid SweepPanelGrid(const SweepPlotData& data);

/// Draws the picture into `path` (.png, .svg or .pdf) and writes it; on failure the reason.
/// Builds that draw no pictures return a reason.
Result<> WriteSweepPlot(const SweepPlotData& data, const std::string& path);

} // namespace zorvane::cli

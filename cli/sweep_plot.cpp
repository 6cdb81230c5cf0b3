/*
 * Translates the sweep's plot data into the panel grid the render code draws: first the titles,
 * axis and layout, then the panels, their lines and their points, in the order given.
 */
#include "cli/sweep_plot.h"

namespace zorvane::cli {

PanelGrid SweepPanelGrid(const SweepPlotData& data) {
    PanelGrid grid;
    grid.title = data.title;
    grid.subtitle = data.subtitle;
    grid.xLabel = data.xName + (data.xLog ? " (log scale)" : "");
    grid.categories = data.categories;
    grid.xTicks = data.xValues;
    grid.xLog = data.xLog;
    grid.legendTitle = data.lineName;
    // Without a line name the legend stays empty, even if labels were given.
    if (!data.lineName.empty()) {
        grid.legend = data.lineLabels;
    }
    grid.columns = data.columns;
    grid.rows = data.rows;
    for (const SweepPlotPanel& source : data.panels) {
        Panel panel;
        panel.title = source.title;
        panel.group = source.group;
        panel.reference = source.reference;
        // The flag goes with the reference value just copied, so each panel carries one.
        panel.hasReference = true;
        for (const SweepPlotLine& sourceLine : source.lines) {
            PanelLine line;
            for (const SweepPlotPoint& point : sourceLine.points) {
                line.points.push_back({point.x, point.mean, point.halfWidth});
            }
            panel.lines.push_back(std::move(line));
        }
        grid.panels.push_back(std::move(panel));
    }
    return grid;
}

} // namespace zorvane::cli

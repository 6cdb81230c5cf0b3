#include "cli/sweep_plot.h"

#include <algorithm>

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
    if (!data.lineName.empty()) {
        grid.legend = data.lineLabels;
    }
    // A group's figures on rows of at most perRow panels, as few rows as that takes and as
    // equal in length as can be (4: 2 and 2; 5: 3 and 2; 7: 3, 3 and 1).
    const int figures = std::max(1, data.columns);
    const int wrap = data.perRow > 0 && figures > data.perRow ? data.perRow : figures;
    const int rowsAGroup = (figures + wrap - 1) / wrap;
    const int perRow = (figures + rowsAGroup - 1) / rowsAGroup;
    grid.columns = perRow;
    grid.rows = data.rows * rowsAGroup;
    for (std::size_t i = 0; i < data.panels.size(); ++i) {
        const SweepPlotPanel& source = data.panels[i];
        const int figure = static_cast<int>(i % static_cast<std::size_t>(figures));
        if (rowsAGroup > 1 && figure % perRow == 0) {
            // A group's next row: the places left in the row before stay blank.
            while (grid.panels.size() % static_cast<std::size_t>(perRow) != 0) {
                grid.panels.push_back({});
                grid.panels.back().blank = true;
            }
        }
        Panel panel;
        panel.title = source.title;
        panel.group = source.group;
        panel.reference = source.reference;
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

// The heatmap of --heatmap, painted with Qt on the offscreen platform when there is no display.
#include "cli/quiet_gui.h"
#include "cli/report.h"
#include "render/heatmap.h"
#include "render/qt/export.h"
#include "render/qt/heatmap_painter.h"

namespace zorvane::cli {

std::string WriteHeatmapFile(const CarryOver& carryOver, const std::string& details,
                             const std::string& path) {
    const auto format = HeatmapFormatOf(path);
    if (!format) {
        return "the file name must end in .png or .svg";
    }
    QuietGuiScope application;
    return WriteHeatmap(MakeHeatmapData(carryOver, details), path, *format);
}

} // namespace zorvane::cli

// The heatmap of --heatmap, painted with Qt on the batch tool's own offscreen platform.
#include "cli/quiet_gui.h"
#include "cli/report.h"
#include "io/write_file.h"
#include "render/heatmap.h"
#include "render/picture_format.h"
#include "render/qt/heatmap_painter.h"

namespace zorvane::cli {

Result<> WriteHeatmapFile(const CarryOver& carryOver, const std::string& details,
                          const std::string& path) {
    const auto format = PictureFormatOf(path);
    if (!format) {
        return Failed{"the file name must end in .png, .svg or .pdf"};
    }
    QuietGuiScope application;
    Result<std::string> bytes = EncodeHeatmap(MakeHeatmapData(carryOver, details), *format);
    if (!bytes) {
        return Failed{bytes.error()};
    }
    return WriteFile(path, *bytes);
}

} // namespace zorvane::cli

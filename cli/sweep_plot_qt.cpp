// The sweep's picture painted with Qt on the batch tool's own offscreen platform.
#include "cli/quiet_gui.h"
#include "cli/sweep_plot.h"
#include "io/write_file.h"
#include "render/picture_format.h"
#include "render/qt/line_panels_painter.h"

namespace zorvane::cli {

Result<> WriteSweepPlot(const SweepPlotData& data, const std::string& path) {
    const auto format = PictureFormatOf(path);
    if (!format) {
        return Failed{"the file name must end in .png, .svg or .pdf"};
    }
    QuietGuiScope application;
    Result<std::string> bytes = EncodePanelGrid(SweepPanelGrid(data), *format);
    if (!bytes) {
        return Failed{bytes.error()};
    }
    return WriteFile(path, *bytes);
}

} // namespace zorvane::cli

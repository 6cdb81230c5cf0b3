// The picture module: the Qt encoding of the commands' pictures (the row and sample pictures,
// the carry-over heatmap and the sweep's plot), on the batch tool's own offscreen platform.
#include "cli/picture_module.h"

#include "cli/quiet_gui.h"
#include "render/qt/export.h"
#include "render/qt/heatmap_painter.h"
#include "render/qt/line_panels_painter.h"

namespace zorvane::cli {
namespace {

std::vector<Result<std::string>> EncodePictures(const std::vector<PictureFormat>& formats,
                                                const std::function<void(Surface&)>& draw) {
    std::vector<Result<std::string>> pictures;
    if (formats.empty()) {
        return pictures;
    }
    QuietGuiScope application;
    for (const PictureFormat format : formats) {
        pictures.push_back(EncodePicture(format, draw));
    }
    return pictures;
}

Result<std::string> EncodeHeatmapPicture(const HeatmapData& data, PictureFormat format) {
    QuietGuiScope application;
    return EncodeHeatmap(data, format);
}

Result<std::string> EncodePanelGridPicture(const PanelGrid& grid, PictureFormat format) {
    QuietGuiScope application;
    return EncodePanelGrid(grid, format);
}

constexpr PictureModule kModule{EncodePictures, EncodeHeatmapPicture, EncodePanelGridPicture};

} // namespace
} // namespace zorvane::cli

extern "C" __attribute__((visibility("default"))) const zorvane::cli::PictureModule*
zorvane_cli_picture_module(int version) {
    return version == zorvane::cli::kPictureModuleVersion ? &zorvane::cli::kModule : nullptr;
}

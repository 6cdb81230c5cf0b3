// The interface between zorvane-cli and its picture module, the shared object that holds
// everything that needs Qt. The tool opens the module only when a picture is asked for, so a run
// without pictures never loads Qt's libraries.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "io/result.h"
#include "render/heatmap.h"
#include "render/line_panels.h"
#include "render/picture_format.h"
#include "render/surface.h"

namespace zorvane::cli {

/// File name of the module, looked for beside the executable and then in the install's folder.
inline constexpr const char* kPictureModuleName = "zorvane-cli-pictures.so";

/// Bumped whenever the table below or a type it passes changes: a module of another version is
/// refused rather than called with the wrong layout.
inline constexpr int kPictureModuleVersion = 1;

/// What the module offers: the encoding, each call on the tool's own offscreen platform. The tool
/// writes the bytes itself.
struct PictureModule {
    /// The picture `draw` makes, in each of the formats, in order.
    std::vector<Result<std::string>> (*encodePictures)(const std::vector<PictureFormat>& formats,
                                                       const std::function<void(Surface&)>& draw);
    /// The heatmap's picture in the format.
    Result<std::string> (*encodeHeatmap)(const HeatmapData& data, PictureFormat format);
    /// The panel grid's picture (the sweep's plot) in the format.
    Result<std::string> (*encodePanelGrid)(const PanelGrid& grid, PictureFormat format);
};

/// The module's one exported symbol: its table when `version` is its own, else nullptr.
using PictureModuleEntry = const PictureModule* (*)(int version);
inline constexpr const char* kPictureModuleEntry = "zorvane_cli_picture_module";

/// Folders looked in before the built-in ones; the build tree's test programs add theirs.
void AddPictureModuleFolder(const std::string& folder);

} // namespace zorvane::cli

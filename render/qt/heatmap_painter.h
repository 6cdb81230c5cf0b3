// Painting and encoding the carry-over heatmap with Qt. Text needs a QGuiApplication.
#pragma once

#include <string>

#include "io/result.h"
#include "render/heatmap.h"
#include "render/picture_format.h"

class QPainter;

namespace zorvane {

/// Paints the wide picture into the area (0, 0) to (kHeatmapWidth, kHeatmapHeight), through the
/// Qt surface.
void PaintHeatmap(QPainter& painter, const HeatmapData& data);

/// The picture as the bytes of a `format` file, the size of the area in every format.
Result<std::string> EncodeHeatmap(const HeatmapData& data, PictureFormat format);

} // namespace zorvane

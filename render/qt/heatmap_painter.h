// Painting and writing the carry-over heatmap with Qt. Text needs a QGuiApplication.
#pragma once

#include <string>

#include "render/heatmap.h"

class QPainter;

namespace zorvane {

/// Paints the wide picture into the area (0, 0) to (kHeatmapWidth, kHeatmapHeight), through the
/// Qt surface.
void PaintHeatmap(QPainter& painter, const HeatmapData& data);

/// Writes the picture as PNG or SVG, whole or not at all: the file keeps its old contents when
/// anything fails. Returns an empty string, or the reason the file could not be written.
std::string WriteHeatmap(const HeatmapData& data, const std::string& path, HeatmapFormat format);

} // namespace zorvane

/*
 * Connects the heatmap drawing to Qt: PaintHeatmap draws through a QtSurface, and EncodeHeatmap
 * passes it as the callback to EncodePainting.
 */
#include "render/qt/heatmap_painter.h"

#include <QPainter>
#include <QSize>
#include <QString>

#include "render/qt/export.h"
#include "render/qt/qt_surface.h"

namespace zorvane {

void PaintHeatmap(QPainter& painter, const HeatmapData& data) {
    QtSurface surface(painter);
    DrawHeatmap(surface, data, WideHeatmapLayout(data.base.rows, data.base.columns));
}

Result<std::string> EncodeHeatmap(const HeatmapData& data, PictureFormat format) {
    // The same layout call as in PaintHeatmap, so the encoded area matches what is drawn.
    const HeatmapLayout layout = WideHeatmapLayout(data.base.rows, data.base.columns);
    return EncodePainting(
        format, QSize(layout.width, layout.height),
        [&](QPainter& painter) { PaintHeatmap(painter, data); }, QString::fromStdString(data.title),
        QString::fromStdString(data.subtitle));
}

} // namespace zorvane

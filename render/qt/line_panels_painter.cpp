/*
 * Encodes a panel grid by drawing it through a QtSurface inside EncodePainting's callback.
 */
#include "render/qt/line_panels_painter.h"

#include <QPainter>
#include <QSize>
#include <QString>

#include "render/qt/export.h"
#include "render/qt/qt_surface.h"

namespace zorvane {

Result<std::string> EncodePanelGrid(const PanelGrid& grid, PictureFormat format) {
    return EncodePainting(
        format, QSize(PanelGridWidth(grid), PanelGridHeight(grid)),
        [&](QPainter& painter) {
            QtSurface surface(painter);
            // Uses the default layout, as the size above does; a different one here would no
            // longer fit the area.
            DrawPanelGrid(surface, grid);
        },
        QString::fromStdString(grid.title), QString::fromStdString(grid.subtitle));
}

} // namespace zorvane

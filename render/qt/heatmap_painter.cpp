#include "render/qt/heatmap_painter.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QString>
#include <QSvgGenerator>

#include "render/qt/qt_surface.h"

namespace zorvane {

void PaintHeatmap(QPainter& painter, const HeatmapData& data) {
    QtSurface surface(painter);
    DrawHeatmap(surface, data, WideHeatmapLayout());
}

std::string WriteHeatmap(const HeatmapData& data, const std::string& path, HeatmapFormat format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (format == HeatmapFormat::Png) {
        QImage image(kHeatmapWidth, kHeatmapHeight, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            PaintHeatmap(painter, data);
        }
        if (!image.save(&buffer, "PNG")) {
            return "the PNG image could not be encoded";
        }
    } else {
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(QSize(kHeatmapWidth, kHeatmapHeight));
        generator.setViewBox(QRect(0, 0, kHeatmapWidth, kHeatmapHeight));
        generator.setResolution(96);
        generator.setTitle(QString::fromStdString(data.title));
        generator.setDescription(QString::fromStdString(data.subtitle));
        QPainter painter;
        if (!painter.begin(&generator)) {
            return "the SVG drawing could not be started";
        }
        PaintHeatmap(painter, data);
        painter.end();
    }
    buffer.close();

    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString().toStdString();
    }
    // commit() does not check the last flush of the buffer: a write that fails there would put
    // a cut file in place of the old one, so the buffer is flushed and checked first.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const std::string reason = file.errorString().toStdString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit()) {
        return file.errorString().toStdString();
    }
    return {};
}

} // namespace zorvane

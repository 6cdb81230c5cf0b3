#include "render/qt/export.h"

#include <algorithm>

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMarginsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>

#include "render/qt/qt_surface.h"

namespace zorvane {
namespace {

const QRect kArea(0, 0, kDrawingWidth, kDrawingHeight);

bool Fail(std::string* error, const std::string& path, const QString& reason) {
    if (error != nullptr) {
        *error = "cannot write " + path + ": " + reason.toStdString();
    }
    return false;
}

// The 800-pixel area as a PDF page: 96 pixels to the inch.
QPageSize DrawingPage() {
    return QPageSize(QSizeF(kDrawingWidth * 72.0 / 96.0, kDrawingHeight * 72.0 / 96.0),
                     QPageSize::Point, QStringLiteral("Zorvane"), QPageSize::ExactMatch);
}

} // namespace

GuiApplicationScope::GuiApplicationScope() {
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    // Pictures never need a screen, and the offscreen platform draws text exactly as a window
    // does; a stale DISPLAY (a closed forwarded session) would otherwise abort the program.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
}

GuiApplicationScope::~GuiApplicationScope() = default;

void DrawFitted(QPainter& painter, QSize deviceSize, const Drawing& drawing) {
    const double scale = std::min(deviceSize.width() / static_cast<double>(kDrawingWidth),
                                  deviceSize.height() / static_cast<double>(kDrawingHeight));
    painter.save();
    painter.scale(scale, scale);
    {
        QtSurface surface(painter);
        drawing(surface);
    }
    painter.restore();
}

QImage RenderImage(const Drawing& drawing) {
    QImage image(kDrawingWidth, kDrawingHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    {
        QtSurface surface(painter);
        drawing(surface);
    }
    painter.end();
    return image;
}

bool ExportPicture(PictureFormat format, const std::string& path, const Drawing& drawing,
                   std::string* error) {
    // The picture is made in memory and written with one checked write: QSaveFile::commit()
    // renames whatever reached the disk over the old file, even after a short write (a full
    // disk, a file size limit) that the image, SVG and PDF writers may not notice.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    switch (format) {
    case PictureFormat::Png: {
        QImageWriter writer(&buffer, "png");
        if (!writer.write(RenderImage(drawing))) {
            return Fail(error, path, writer.errorString());
        }
        break;
    }
    case PictureFormat::Svg: {
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(kArea.size());
        generator.setViewBox(kArea);
        generator.setResolution(96);
        generator.setTitle(QStringLiteral("Zorvane"));
        QPainter painter;
        if (!painter.begin(&generator)) {
            return Fail(error, path, QStringLiteral("the SVG cannot be drawn"));
        }
        painter.fillRect(kArea, Qt::white);
        {
            QtSurface surface(painter);
            drawing(surface);
        }
        painter.end();
        break;
    }
    case PictureFormat::Pdf: {
        QPdfWriter writer(&buffer);
        writer.setPageSize(DrawingPage());
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(1200);
        writer.setCreator(QStringLiteral("Zorvane"));
        writer.setTitle(QStringLiteral("Zorvane"));
        QPainter painter;
        if (!painter.begin(&writer)) {
            return Fail(error, path, QStringLiteral("the PDF cannot be drawn"));
        }
        DrawFitted(painter, QSize(writer.width(), writer.height()), drawing);
        painter.end();
        break;
    }
    }
    buffer.close();

    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) {
        return Fail(error, path, file.errorString());
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return Fail(error, path, reason);
    }
    if (!file.commit()) {
        return Fail(error, path, file.errorString());
    }
    return true;
}

} // namespace zorvane

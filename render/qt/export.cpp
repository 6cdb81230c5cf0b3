/*
 * Runs a drawing or painting callback on a QPainter over an image, an SVG or a PDF, and returns
 * the result as an image or as bytes. ExportPicture calls EncodePicture, which wraps the drawing
 * in a QtSurface and hands it to EncodePainting, where the formats differ. Text needs a live
 * application object, so a GuiApplicationScope comes before any drawing with text.
 */
#include "render/qt/export.h"

#include <algorithm>
#include <clocale>

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMarginsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>

#include "io/write_file.h"
#include "render/qt/qt_surface.h"

namespace zorvane {
namespace {

const QRect kArea(0, 0, kDrawingWidth, kDrawingHeight);

} // namespace

void KeepNumbersInTheCLocale() {
    std::setlocale(LC_NUMERIC, "C");
}

GuiApplicationScope::GuiApplicationScope() {
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    // Pictures never need a screen, and the offscreen platform draws text exactly as a window
    // does; a stale DISPLAY (a closed forwarded session) would otherwise abort the program.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Must be set before the application is constructed, which is when Qt chooses its
        // platform.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Qt keeps using argc and argv while the application lives; as members declared before app_
    // they are destroyed after it.
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    KeepNumbersInTheCLocale();
}

// Defined here, where QGuiApplication is a complete type, as the unique_ptr needs to delete it.
GuiApplicationScope::~GuiApplicationScope() = default;

void DrawFitted(QPainter& painter, QSize deviceSize, const Drawing& drawing) {
    // The smaller ratio wins: a 1600 by 1200 device gives min(2, 1.5) = 1.5, a square of 1200
    // pixels.
    const double scale = std::min(deviceSize.width() / static_cast<double>(kDrawingWidth),
                                  deviceSize.height() / static_cast<double>(kDrawingHeight));
    painter.save();
    painter.scale(scale, scale);
    {
        // The surface must end before the restore below: its destructor draws pending lines and
        // undoes its own save of the painter.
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

// Everything is encoded in memory. The callback must leave the painter active, since end is called
// here, after it returns.
Result<std::string> EncodePainting(PictureFormat format, QSize size, const Painting& paint,
                                   const QString& title, const QString& description) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const QRect area(QPoint(0, 0), size);
    switch (format) {
    case PictureFormat::Png: {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        paint(painter);
        // Painting has to be finished before the image is read by the writer.
        painter.end();
        QImageWriter writer(&buffer, "png");
        if (!writer.write(image)) {
            return Failed{"the PNG image cannot be encoded: " + writer.errorString().toStdString()};
        }
        break;
    }
    case PictureFormat::Svg: {
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(size);
        // With the view box equal to the size, one drawing unit is one pixel of the picture.
        generator.setViewBox(area);
        generator.setResolution(96);
        generator.setTitle(title);
        generator.setDescription(description);
        QPainter painter;
        if (!painter.begin(&generator)) {
            return Failed{"the SVG drawing cannot be started"};
        }
        painter.fillRect(area, Qt::white);
        paint(painter);
        painter.end();
        break;
    }
    case PictureFormat::Pdf: {
        QPdfWriter writer(&buffer);
        // Pixels become points at 72 to 96, so 800 pixels are 600 points. ExactMatch keeps this
        // size from being swapped for a similar standard page.
        writer.setPageSize(
            QPageSize(QSizeF(size.width() * 72.0 / 96.0, size.height() * 72.0 / 96.0),
                      QPageSize::Point, QStringLiteral("Zorvane"), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(1200);
        writer.setCreator(QStringLiteral("Zorvane"));
        writer.setTitle(title);
        QPainter painter;
        if (!painter.begin(&writer)) {
            return Failed{"the PDF page cannot be started"};
        }
        // At 1200 dots to the inch a page 800 pixels wide has about 10000 units, a scale of 12.5,
        // so the callback still works in picture pixels.
        const double scale = std::min(writer.width() / static_cast<double>(size.width()),
                                      writer.height() / static_cast<double>(size.height()));
        painter.scale(scale, scale);
        paint(painter);
        painter.end();
        break;
    }
    }
    buffer.close();
    return bytes.toStdString();
}

Result<std::string> EncodePicture(PictureFormat format, const Drawing& drawing) {
    return EncodePainting(
        format, kArea.size(),
        [&](QPainter& painter) {
            // Ends with the callback, so its last lines are drawn before the painter is ended.
            QtSurface surface(painter);
            drawing(surface);
        },
        QStringLiteral("Zorvane"));
}

Result<> ExportPicture(PictureFormat format, const std::string& path, const Drawing& drawing) {
    // Encoding comes first, so a failure there returns before the path is touched.
    Result<std::string> bytes = EncodePicture(format, drawing);
    if (!bytes) {
        return Failed{bytes.error()};
    }
    return WriteFile(path, *bytes);
}

} // namespace zorvane

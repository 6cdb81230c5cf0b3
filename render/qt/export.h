// Pictures of a drawing on the 800 by 800 area: on a QImage, fitted onto any painter (printing),
// and written to PNG, SVG or PDF files.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QImage>
#include <QSize>

#include "render/surface.h"

class QGuiApplication;
class QPainter;

namespace zorvane {

/// A picture: draws on a surface handed over in its default state.
using Drawing = std::function<void(Surface&)>;

enum class PictureFormat { Png, Svg, Pdf };

/// Text needs a QGuiApplication. This makes one for the scope's lifetime when the program has
/// none, on the offscreen platform unless QT_QPA_PLATFORM names another.
class GuiApplicationScope {
public:
    GuiApplicationScope();
    ~GuiApplicationScope();
    GuiApplicationScope(const GuiApplicationScope&) = delete;
    GuiApplicationScope& operator=(const GuiApplicationScope&) = delete;
    /// True when this scope made the application.
    bool created() const { return app_ != nullptr; }

private:
    int argc_ = 1;
    char name_[8] = "zorvane";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
};

/// Draws onto a painter whose device is `deviceSize` big, the 800 by 800 area scaled to fit it
/// with its proportions kept, from the top left corner.
void DrawFitted(QPainter& painter, QSize deviceSize, const Drawing& drawing);

/// The drawing on an 800 by 800 image with a white ground, pixel for pixel.
QImage RenderImage(const Drawing& drawing);

/// Writes the drawing to `path`: through a temporary file in the same folder renamed over the
/// target, so a failure leaves the target as it was. On failure returns false and sets *error to
/// a message naming the path and the reason.
bool ExportPicture(PictureFormat format, const std::string& path, const Drawing& drawing,
                   std::string* error);
inline bool ExportPng(const std::string& path, const Drawing& drawing, std::string* error) {
    return ExportPicture(PictureFormat::Png, path, drawing, error);
}
inline bool ExportSvg(const std::string& path, const Drawing& drawing, std::string* error) {
    return ExportPicture(PictureFormat::Svg, path, drawing, error);
}
inline bool ExportPdf(const std::string& path, const Drawing& drawing, std::string* error) {
    return ExportPicture(PictureFormat::Pdf, path, drawing, error);
}

} // namespace zorvane

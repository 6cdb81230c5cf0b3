// Pictures of a drawing on the 800 by 800 area: on a QImage, fitted onto any painter (printing),
// and encoded as PNG, SVG or PDF.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QImage>
#include <QSize>

#include "io/result.h"
#include "render/picture_format.h"
#include "render/surface.h"

class QGuiApplication;
class QPainter;

namespace zorvane {

/// A picture: draws on a surface handed over in its default state.
using Drawing = std::function<void(Surface&)>;

/// A Qt application sets the C library's locale from the environment when it starts. Numbers
/// are written with a point whatever the user's locale, so this puts LC_NUMERIC back to "C";
/// call it after making the application.
void KeepNumbersInTheCLocale();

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

/// Paints on a painter whose area is the picture's, over a white ground.
using Painting = std::function<void(QPainter&)>;

/// The painting of the area (0, 0) to `size` as the bytes of a `format` file: PNG pixel for
/// pixel, SVG at 96 dpi, PDF as one page of that size at 96 pixels to the inch. `title` and
/// `description` go into the SVG's and the PDF's own fields.
Result<std::string> EncodePainting(PictureFormat format, QSize size, const Painting& paint,
                                   const QString& title, const QString& description = {});

/// The drawing on the 800 by 800 area as the bytes of a `format` file.
Result<std::string> EncodePicture(PictureFormat format, const Drawing& drawing);

/// Writes the drawing to `path` (see io/write_file.h); on failure the reason.
Result<> ExportPicture(PictureFormat format, const std::string& path, const Drawing& drawing);

} // namespace zorvane

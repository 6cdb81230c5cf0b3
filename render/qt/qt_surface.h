// The drawing surface on a QPainter: a window, a printer, a QImage, an SVG or a PDF.
//
// It paints like a raster device context: no antialiasing of lines and shapes, a one-pixel line
// at a whole coordinate covers exactly that pixel row or column, fonts are sized in pixels. On a
// raster device at a whole scale (1, or a device pixel ratio of 2 or 3) the surface sets the
// pixels itself (lines, outlines and ellipse rows
// as runs of whole pixels, clipped to the device), so the result does not hang on how Qt rounds
// half pixels. On any other device (scaled, SVG, PDF) the same geometry goes to QPainter through
// pixel centres with one-unit-wide pens, so that it scales with the drawing, hatches included.
#pragma once

#include <map>
#include <string>
#include <utility>

#include <QFont>
#include <QPainterPath>
#include <QRect>
#include <QString>

#include "render/surface.h"

class QPainter;
class QColor;

namespace zorvane {

/// The colour as Qt takes it.
QColor ToQColor(Rgb rgb);

/// The installed face (fonts-dejavu-core) that stands in for a requested one, and how its glyphs
/// are shaped to resemble it.
struct FaceStandIn {
    QString family;
    bool bold = false;
    double widthScale = 1.0; // horizontal scale of the glyphs
    double slant = 0.0;      // rightward lean per pixel of height, for a script face
    friend bool operator==(const FaceStandIn&, const FaceStandIn&) = default;
};

/// The stand-in for a face name; the empty name is the system font. Fixed for every machine.
FaceStandIn StandInFor(const std::string& face);

/// The cell height of the system font and of a font of height 0 or less.
inline constexpr int kSystemFontHeight = 16;

/// The Qt font of a surface font: its stand-in at the largest pixel size whose line height fits
/// the cell height.
QFont QtFontFor(const Font& font);

class QtSurface : public Surface {
public:
    /// Paints on an active painter. The painter's state is saved and restored on destruction.
    explicit QtSurface(QPainter& painter);
    ~QtSurface() override;
    QtSurface(const QtSurface&) = delete;
    QtSurface& operator=(const QtSurface&) = delete;

    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void Rectangle(int left, int top, int right, int bottom) override;
    void Ellipse(int left, int top, int right, int bottom) override;
    void TextOut(int x, int y, const std::string& text) override;

    Pen SelectObject(const Pen& pen) override;
    Brush SelectObject(const Brush& brush) override;
    Font SelectObject(const Font& font) override;

    void FillArea(const Area& area, Rgb color) override;
    void FillGradient(const Area& area, const std::vector<Rgb>& stops) override;
    void FineLine(double x1, double y1, double x2, double y2, Rgb color) override;
    void FrameArea(const Area& area, Rgb color) override;
    void Write(const Area& box, const std::string& text, const Label& label) override;
    double TextWidth(const std::string& text, const Label& label) override;

    /// The white cell a text gets in the current font: its width and height in pixels.
    std::pair<int, int> TextCell(const std::string& text) const;
    /// Paints what is still pending (a polyline on a scaled device). Called by the destructor.
    void Flush();
    /// True when the surface sets whole pixels itself: a raster device at a whole scale.
    bool pixelAligned() const { return aligned_; }

private:
    // Starts a fine-drawing call: pending lines painted, the state saved, antialiasing on.
    void BeginFine();
    void ApplyPen();
    void ApplyBrush();
    void ApplyFont();
    const QFont& CachedFont(const Font& font);
    // A rectangle and an ellipse take their corners and their degenerate cases alike.
    enum class ShapeKind { Rectangle, Ellipse };
    void DrawShape(ShapeKind kind, int left, int top, int right, int bottom);
    void FillPixels(double left, double top, double width, double height);
    // Whole-pixel painting, clipped to the device: [x0, x1) x [y0, y1).
    void FillRun(long long x0, long long y0, long long x1, long long y1, bool withBrush);
    void PixelLine(long long x1, long long y1, long long x2, long long y2);
    void PixelRectangle(const PixelBox& box);
    void PixelEllipse(const PixelBox& box);

    QPainter& painter_;
    bool aligned_ = true;
    bool thinPens_ = false;
    QRect bounds_; // the device's pixels in drawing coordinates, when aligned
    Pen pen_ = DefaultPen();
    Brush brush_ = DefaultBrush();
    Font font_ = DefaultFont();
    QFont qfont_;
    FaceStandIn standIn_;
    std::map<std::pair<std::string, int>, QFont> fonts_;
    int x_ = 0, y_ = 0;
    QPainterPath pending_;
    bool hasPending_ = false;
};

} // namespace zorvane

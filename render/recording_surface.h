// A surface that paints nothing and keeps every primitive, with the pen, brush and font in
// effect, so that tests can check a layout exactly.
#pragma once

#include <string>
#include <vector>

#include "render/surface.h"

namespace zorvane {

struct Primitive {
    enum class Kind { Line, Rectangle, Ellipse, Text, FillArea, Gradient, FineLine, Frame, Label };
    Kind kind = Kind::Line;
    // Line: from (x1, y1) to (x2, y2). Rectangle and ellipse: the two corners as passed.
    // Text: the top left of its cell in (x1, y1).
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::string text; // Text and Label
    Pen pen;
    Brush brush;
    Font font;
    // Fine drawing: the area or box (a fine line from (left, top) to (left + width, top +
    // height)), the colour, the gradient's stops and the label's style.
    Area area;
    Rgb color{};
    std::vector<Rgb> stops;
    Label label;
    friend bool operator==(const Primitive&, const Primitive&) = default;
};

class RecordingSurface : public Surface {
public:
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
    /// A fixed advance of 0.6 of the pixel size per byte, so that layouts are exact in tests.
    double TextWidth(const std::string& text, const Label& label) override;

    /// Every primitive in drawing order.
    const std::vector<Primitive>& primitives() const { return primitives_; }
    /// The primitives of one kind, in drawing order.
    std::vector<Primitive> Of(Primitive::Kind kind) const;
    /// The texts written and the labels, in order (empty ones included, though they paint
    /// nothing).
    std::vector<std::string> Texts() const;

    const Pen& pen() const { return pen_; }
    const Brush& brush() const { return brush_; }
    const Font& font() const { return font_; }
    int x() const { return x_; }
    int y() const { return y_; }

    /// Forgets the primitives; the selected objects and the position stay.

private:
    Primitive Make(Primitive::Kind kind, int x1, int y1, int x2, int y2) const;

    std::vector<Primitive> primitives_;
    Pen pen_ = DefaultPen();
    Brush brush_ = DefaultBrush();
    Font font_ = DefaultFont();
    int x_ = 0, y_ = 0;
};

} // namespace zorvane

// The drawing surface the charts paint on: integer pixel coordinates, origin top left, y down.
//
// Pens are solid and one pixel wide, brushes hatched, fonts chosen by face name and cell height.
// A chart routine selects its own objects and selects the previous ones back before it returns.
//
// Pixel rules every surface keeps: a line leaves out its end point; a rectangle or an ellipse
// covers the columns left to right - 1 and the rows top to bottom - 1 of its box, whatever the
// order of the corners; text is black on an opaque white cell as wide as the text and as high as
// the font's cell.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zorvane {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

/// RGB(r, g, b) from three integers of which only the low 8 bits count.
constexpr Rgb MakeRgb(int r, int g, int b) {
    return {static_cast<std::uint8_t>(r & 0xFF), static_cast<std::uint8_t>(g & 0xFF),
            static_cast<std::uint8_t>(b & 0xFF)};
}

struct Pen {
    Rgb color{}; // solid, one pixel wide
    friend bool operator==(const Pen&, const Pen&) = default;
};

struct Brush {
    enum class Kind { Solid, Hatch };
    Kind kind = Kind::Solid;
    int hatchStyle =
        0; // with Kind::Hatch: 0 horizontal, 1 vertical, 2 \, 3 /, 4 +, 5 x; else solid
    Rgb color{255, 255, 255};
    friend bool operator==(const Brush&, const Brush&) = default;
};

struct Font {
    std::string face; // empty: the system font
    int height = 0;   // cell height in pixels; 0 with the system font
    friend bool operator==(const Font&, const Font&) = default;
};

/// The defaults a surface starts with: black pen, white brush, system font.
inline Pen DefaultPen() {
    return Pen{};
}
inline Brush DefaultBrush() {
    return Brush{};
}
inline Font DefaultFont() {
    return Font{};
}

/// A pen, a hatched brush, a font: the objects the charts create.
inline Pen SolidPen(Rgb color) {
    return Pen{color};
}
inline Brush HatchBrush(int style, Rgb color) {
    return Brush{Brush::Kind::Hatch, style, color};
}
inline Font FaceFont(std::string face, int height) {
    return Font{std::move(face), height};
}

/// A box with fractional corners, for the fine drawing below.
struct Area {
    double left = 0, top = 0, width = 0, height = 0;
    friend bool operator==(const Area&, const Area&) = default;
};

/// How a label is written: the sans-serif face at a pixel size, in a colour, with no cell behind
/// it, placed in its box; `upright` turns it a quarter turn anticlockwise about the box's centre
/// (the box is then the turned text's outline on the page).
struct Label {
    enum class Align { Left, Centre, Right };
    int pixels = 12;
    bool bold = false;
    Rgb color{};
    Align horizontal = Align::Centre;
    bool top = false; // at the top of the box instead of centred in its height
    bool upright = false;
    friend bool operator==(const Label&, const Label&) = default;
};

/// The fixed drawing area of a picture, in pixels.
inline constexpr int kDrawingWidth = 800;
inline constexpr int kDrawingHeight = 800;

class Surface {
public:
    virtual ~Surface() = default;

    virtual void MoveTo(int x, int y) = 0;
    /// Line in the current pen to (x, y), end point excluded; (x, y) becomes current.
    virtual void LineTo(int x, int y) = 0;
    /// Outline in the pen, inside in the brush; right and bottom edges excluded; any corner order.
    virtual void Rectangle(int left, int top, int right, int bottom) = 0;
    virtual void Ellipse(int left, int top, int right, int bottom) = 0;
    /// Text in the current font, top left of its cell at (x, y), black on an opaque white cell.
    /// An empty text paints nothing.
    virtual void TextOut(int x, int y, const std::string& text) = 0;

    /// Select an object; returns the one selected before.
    virtual Pen SelectObject(const Pen& pen) = 0;
    virtual Brush SelectObject(const Brush& brush) = 0;
    virtual Font SelectObject(const Font& font) = 0;

    // Fine drawing: antialiased, in fractional coordinates, each call complete in itself (it
    // neither uses nor changes the selected pen, brush and font). For figures such as the
    // carry-over heatmap that are drawn as pictures rather than as device-context charts.

    /// Fills the area in one colour.
    virtual void FillArea(const Area& area, Rgb color) = 0;
    /// Fills the area with colours from top to bottom, the stops evenly spaced and mixed linearly
    /// between them.
    virtual void FillGradient(const Area& area, const std::vector<Rgb>& stops) = 0;
    /// A line one unit wide.
    virtual void FineLine(double x1, double y1, double x2, double y2, Rgb color) = 0;
    /// The outline of the area, one unit wide, its centre line on the area's edges.
    virtual void FrameArea(const Area& area, Rgb color) = 0;
    /// Writes the text in the box as the label says.
    virtual void Write(const Area& box, const std::string& text, const Label& label) = 0;
    /// The advance width of the text written with the label, in pixels.
    virtual double TextWidth(const std::string& text, const Label& label) = 0;
};

/// The box of a rectangle or ellipse with its corners put in order: left <= right, top <= bottom.
struct PixelBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const PixelBox&, const PixelBox&) = default;
};
constexpr PixelBox OrderCorners(int x1, int y1, int x2, int y2) {
    return {x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
}

/// Largest magnitude ToPixel returns. Small enough that a chart may add or subtract a few
/// thousand pixels, or a row of the box, without leaving the int range.
inline constexpr int kPixelLimit = 1 << 24;

/// A double as a pixel coordinate: truncated toward zero, saturated to +-kPixelLimit beyond it
/// and for the infinities; a NaN gives 0, so a flat series maps onto the bottom of its box.
int ToPixel(double value);

/// An integer result saturated to the int range (for sums of pixels and ints of any size).
int SaturateToInt(long long value);

} // namespace zorvane

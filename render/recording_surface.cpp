/*
 * Appends one Primitive per line, shape, text or fine-drawing call to primitives_, in call order,
 * and draws nothing. MoveTo and SelectObject append nothing: they change the position and the
 * selected objects, which Make then copies into the primitives recorded later. The fine-drawing
 * calls go through Make too, so their primitives also carry the selected pen, brush and font,
 * though those do not affect them. Of and Texts read the list back, filtered and in the same
 * order.
 */
#include "render/recording_surface.h"

namespace zorvane {

Primitive RecordingSurface::Make(Primitive::Kind kind, int x1, int y1, int x2, int y2) const {
    Primitive p;
    p.kind = kind;
    p.x1 = x1;
    p.y1 = y1;
    p.x2 = x2;
    p.y2 = y2;
    p.pen = pen_;
    p.brush = brush_;
    p.font = font_;
    return p;
}

void RecordingSurface::MoveTo(int x, int y) {
    x_ = x;
    y_ = y;
}

void RecordingSurface::LineTo(int x, int y) {
    // The start point must be recorded before x_ and y_ move. MoveTo(30, 40), LineTo(30, 230),
    // LineTo(400, 230) gives two lines that join at (30, 230).
    primitives_.push_back(Make(Primitive::Kind::Line, x_, y_, x, y));
    x_ = x;
    y_ = y;
}

void RecordingSurface::Rectangle(int left, int top, int right, int bottom) {
    primitives_.push_back(Make(Primitive::Kind::Rectangle, left, top, right, bottom));
}

void RecordingSurface::Ellipse(int left, int top, int right, int bottom) {
    primitives_.push_back(Make(Primitive::Kind::Ellipse, left, top, right, bottom));
}

void RecordingSurface::TextOut(int x, int y, const std::string& text) {
    Primitive p = Make(Primitive::Kind::Text, x, y, x, y);
    p.text = text;
    primitives_.push_back(std::move(p));
}

Pen RecordingSurface::SelectObject(const Pen& pen) {
    // The old pen is handed back as the new one goes in, so a caller can restore it by selecting
    // the returned value.
    return std::exchange(pen_, pen);
}
Brush RecordingSurface::SelectObject(const Brush& brush) {
    return std::exchange(brush_, brush);
}
Font RecordingSurface::SelectObject(const Font& font) {
    return std::exchange(font_, font);
}

void RecordingSurface::FillArea(const Area& area, Rgb color) {
    // Fine drawing keeps its geometry in the area, so the integer corners stay 0.
    Primitive p = Make(Primitive::Kind::FillArea, 0, 0, 0, 0);
    p.area = area;
    p.color = color;
    primitives_.push_back(std::move(p));
}

void RecordingSurface::FillGradient(const Area& area, const std::vector<Rgb>& stops) {
    Primitive p = Make(Primitive::Kind::Gradient, 0, 0, 0, 0);
    p.area = area;
    p.stops = stops;
    primitives_.push_back(std::move(p));
}

void RecordingSurface::FineLine(double x1, double y1, double x2, double y2, Rgb color) {
    Primitive p = Make(Primitive::Kind::FineLine, 0, 0, 0, 0);
    // The size keeps its sign: a line from (10, 20) to (4, 25) is stored with width -6 and height
    // 5.
    p.area = {x1, y1, x2 - x1, y2 - y1};
    p.color = color;
    primitives_.push_back(std::move(p));
}

void RecordingSurface::FrameArea(const Area& area, Rgb color) {
    Primitive p = Make(Primitive::Kind::Frame, 0, 0, 0, 0);
    p.area = area;
    p.color = color;
    primitives_.push_back(std::move(p));
}

void RecordingSurface::Write(const Area& box, const std::string& text, const Label& label) {
    Primitive p = Make(Primitive::Kind::Label, 0, 0, 0, 0);
    p.area = box;
    p.text = text;
    p.label = label;
    primitives_.push_back(std::move(p));
}

double RecordingSurface::TextWidth(const std::string& text, const Label& label) {
    // Three bytes at 12 pixels give 0.6 * 12 * 3 = 21.6; bold makes no difference.
    return 0.6 * label.pixels * static_cast<double>(text.size());
}

std::vector<Primitive> RecordingSurface::Of(Primitive::Kind kind) const {
    std::vector<Primitive> out;
    for (const Primitive& p : primitives_) {
        if (p.kind == kind) {
            out.push_back(p);
        }
    }
    return out;
}

std::vector<std::string> RecordingSurface::Texts() const {
    std::vector<std::string> out;
    for (const Primitive& p : primitives_) {
        if (p.kind == Primitive::Kind::Text || p.kind == Primitive::Kind::Label) {
            out.push_back(p.text);
        }
    }
    return out;
}

} // namespace zorvane

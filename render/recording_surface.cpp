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
    return std::exchange(pen_, pen);
}
Brush RecordingSurface::SelectObject(const Brush& brush) {
    return std::exchange(brush_, brush);
}
Font RecordingSurface::SelectObject(const Font& font) {
    return std::exchange(font_, font);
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
        if (p.kind == Primitive::Kind::Text) {
            out.push_back(p.text);
        }
    }
    return out;
}

} // namespace zorvane

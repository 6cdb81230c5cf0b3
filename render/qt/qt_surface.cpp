#include "render/qt/qt_surface.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QTransform>

namespace zorvane {

QColor ToQColor(Rgb c) {
    return QColor(c.r, c.g, c.b);
}

namespace {

Qt::BrushStyle HatchPattern(int style) {
    switch (style) {
    case 0:
        return Qt::HorPattern;
    case 1:
        return Qt::VerPattern;
    case 2:
        return Qt::FDiagPattern; // top left to bottom right
    case 3:
        return Qt::BDiagPattern; // bottom left to top right
    case 4:
        return Qt::CrossPattern;
    case 5:
        return Qt::DiagCrossPattern;
    default:
        // Every fill of the charts asks for style 6, in pale or strong colours meant to be seen
        // as areas and dots: any style outside the six hatches paints solid.
        return Qt::SolidPattern;
    }
}

bool IsWhole(double v) {
    return v == std::floor(v);
}

// Coordinates are clamped to this before any pixel arithmetic, so products of two differences
// stay far inside 64 bits. The charts never come near it.
constexpr long long kCoordinateLimit = 1LL << 28;

long long Clamp(long long v) {
    return std::clamp(v, -kCoordinateLimit, kCoordinateLimit);
}

long long FloorDiv(long long a, long long b) { // b > 0
    const long long q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

QRectF ToQRect(const Area& area) {
    return QRectF(area.left, area.top, area.width, area.height);
}

QFont LabelFont(const Label& label) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::clamp(label.pixels, 1, 2000));
    font.setBold(label.bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

int LabelFlags(const Label& label) {
    const int horizontal = label.horizontal == Label::Align::Left    ? Qt::AlignLeft
                           : label.horizontal == Label::Align::Right ? Qt::AlignRight
                                                                     : Qt::AlignHCenter;
    return horizontal | (label.top ? Qt::AlignTop : Qt::AlignVCenter);
}

} // namespace

FaceStandIn StandInFor(const std::string& face) {
    // Only faces of fonts-dejavu-core, in their regular and bold styles: the look of the
    // requested face comes from a horizontal scale and a lean, so no other font package can
    // change the picture.
    if (face.empty()) {
        return {QStringLiteral("DejaVu Sans"), false, 0.85, 0.0};
    }
    if (face == "Niagara Solid") { // a tall, very narrow display face
        return {QStringLiteral("DejaVu Sans"), false, 0.5, 0.0};
    }
    if (face == "Rerpetua") { // a light book serif
        return {QStringLiteral("DejaVu Serif"), false, 0.85, 0.0};
    }
    if (face == "Monotype Corsiva") { // a narrow script
        return {QStringLiteral("DejaVu Serif"), false, 0.8, 0.2};
    }
    return {QStringLiteral("DejaVu Sans"), false, 1.0, 0.0};
}

QFont QtFontFor(const Font& font) {
    const FaceStandIn standIn = StandInFor(font.face);
    int cell = font.face.empty() || font.height <= 0 ? kSystemFontHeight : font.height;
    cell = std::min(cell, 2000);
    QFont qfont(standIn.family);
    qfont.setBold(standIn.bold);
    qfont.setStyleStrategy(QFont::PreferMatch);
    // Unhinted advances: the same text is equally wide on the screen, in an SVG and in a PDF.
    qfont.setHintingPreference(QFont::PreferVerticalHinting);
    qfont.setKerning(false);
    // DejaVu's line height is about 1.164 em: start just above and step down to the cell.
    int pixels = std::max(1, static_cast<int>(cell / 1.164) + 1);
    for (;;) {
        qfont.setPixelSize(pixels);
        if (pixels == 1 || QFontMetrics(qfont).height() <= cell) {
            break;
        }
        --pixels;
    }
    return qfont;
}

QtSurface::QtSurface(QPainter& painter) : painter_(painter) {
    painter_.save();
    // Whole drawing pixels stay whole device pixels under a whole translation and a whole
    // scale (the device pixel ratio of a high-density image or screen). The transform leaves
    // out the offset of a widget inside its window.
    const QTransform transform = painter_.combinedTransform();
    const QPaintEngine* engine = painter_.paintEngine();
    const QPaintDevice* target = painter_.device();
    const double scale = transform.m11();
    aligned_ = engine != nullptr && engine->type() == QPaintEngine::Raster && target != nullptr &&
               transform.type() <= QTransform::TxScale && scale >= 1 && IsWhole(scale) &&
               transform.m22() == scale && IsWhole(transform.dx()) && IsWhole(transform.dy());
    // Drawn smaller than its pixels (a preview, a thumbnail), a one-unit pen would fall between
    // the device's pixels: there the pen is one device pixel wide instead.
    thinPens_ = std::sqrt(std::abs(painter_.deviceTransform().determinant())) < 1;
    if (aligned_) {
        // At least the device's pixels; more on a scaled image, which is harmless.
        bounds_ = QRect(static_cast<int>(std::floor(-transform.dx() / scale)),
                        static_cast<int>(std::floor(-transform.dy() / scale)), target->width() + 1,
                        target->height() + 1);
    }
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
    painter_.setRenderHint(QPainter::NonCosmeticBrushPatterns, true);
    painter_.setBackgroundMode(Qt::OpaqueMode); // hatches on a white ground, as text is
    painter_.setBackground(Qt::white);
    painter_.setBrushOrigin(0, 0);
    ApplyPen();
    ApplyBrush();
    ApplyFont();
}

QtSurface::~QtSurface() {
    Flush();
    painter_.restore();
}

void QtSurface::ApplyPen() {
    QPen pen(ToQColor(pen_.color));
    pen.setWidth(1);
    pen.setCosmetic(thinPens_);
    // A flat cap leaves the end point out, as every line here must.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter_.setPen(pen);
}

void QtSurface::ApplyBrush() {
    const Qt::BrushStyle style =
        brush_.kind == Brush::Kind::Hatch ? HatchPattern(brush_.hatchStyle) : Qt::SolidPattern;
    painter_.setBrush(QBrush(ToQColor(brush_.color), style));
}

void QtSurface::ApplyFont() {
    qfont_ = CachedFont(font_);
    standIn_ = StandInFor(font_.face);
}

const QFont& QtSurface::CachedFont(const Font& font) {
    const auto key = std::make_pair(font.face, font.height);
    auto it = fonts_.find(key);
    if (it == fonts_.end()) {
        it = fonts_.emplace(key, QtFontFor(font)).first;
    }
    return it->second;
}

void QtSurface::Flush() {
    if (!hasPending_) {
        return;
    }
    painter_.save();
    painter_.setBrush(Qt::NoBrush);
    painter_.drawPath(pending_);
    painter_.restore();
    pending_.clear();
    hasPending_ = false;
}

void QtSurface::MoveTo(int x, int y) {
    Flush();
    x_ = x;
    y_ = y;
}

void QtSurface::LineTo(int x, int y) {
    if (aligned_) {
        PixelLine(x_, y_, x, y);
    } else {
        // Through pixel centres, one path per run of lines so that the joins close.
        if (!hasPending_) {
            pending_.moveTo(x_ + 0.5, y_ + 0.5);
            hasPending_ = true;
        }
        pending_.lineTo(x + 0.5, y + 0.5);
    }
    x_ = x;
    y_ = y;
}

void QtSurface::FillPixels(double left, double top, double width, double height) {
    painter_.fillRect(QRectF(left, top, width, height), ToQColor(pen_.color));
}

void QtSurface::FillRun(long long x0, long long y0, long long x1, long long y1, bool withBrush) {
    x0 = std::max<long long>(x0, bounds_.left());
    y0 = std::max<long long>(y0, bounds_.top());
    x1 = std::min<long long>(x1, bounds_.right() + 1LL);
    y1 = std::min<long long>(y1, bounds_.bottom() + 1LL);
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    // Edges on whole pixels, so a device pixel ratio scales it without rounding.
    const QRectF rect(static_cast<double>(x0), static_cast<double>(y0),
                      static_cast<double>(x1 - x0), static_cast<double>(y1 - y0));
    if (withBrush) {
        painter_.fillRect(rect, painter_.brush());
    } else {
        painter_.fillRect(rect, ToQColor(pen_.color));
    }
}

// From the start point to the end point, the end left out: one pixel per step along the longer
// axis, the other coordinate rounded half up, painted as runs.
void QtSurface::PixelLine(long long x1, long long y1, long long x2, long long y2) {
    x1 = Clamp(x1);
    y1 = Clamp(y1);
    x2 = Clamp(x2);
    y2 = Clamp(y2);
    const long long dx = x2 - x1;
    const long long dy = y2 - y1;
    if (dx == 0 && dy == 0) {
        return;
    }
    const bool alongX = std::llabs(dx) >= std::llabs(dy);
    const long long steps = alongX ? std::llabs(dx) : std::llabs(dy);
    const long long major0 = alongX ? x1 : y1;
    const long long minor0 = alongX ? y1 : x1;
    const long long direction = (alongX ? dx : dy) > 0 ? 1 : -1;
    const long long minorDelta = alongX ? dy : dx;
    // Only the steps whose major coordinate is on the device.
    const long long low = alongX ? bounds_.left() : bounds_.top();
    const long long high = alongX ? bounds_.right() : bounds_.bottom();
    long long first = direction > 0 ? low - major0 : major0 - high;
    long long last = direction > 0 ? high - major0 : major0 - low;
    first = std::max(first, 0LL);
    last = std::min(last, steps - 1);
    auto minorAt = [&](long long k) {
        return minor0 + FloorDiv(2 * minorDelta * k + steps, 2 * steps);
    };
    long long runStart = first;
    for (long long k = first; k <= last; ++k) {
        const long long minor = minorAt(k);
        if (k < last && minorAt(k + 1) == minor) {
            continue;
        }
        // Steps runStart..k share one minor coordinate.
        const long long a = major0 + direction * runStart;
        const long long b = major0 + direction * k;
        const long long from = std::min(a, b);
        const long long to = std::max(a, b) + 1;
        if (alongX) {
            FillRun(from, minor, to, minor + 1, false);
        } else {
            FillRun(minor, from, minor + 1, to, false);
        }
        runStart = k + 1;
    }
}

void QtSurface::PixelRectangle(const PixelBox& box) {
    const long long l = Clamp(box.left), t = Clamp(box.top);
    const long long r = Clamp(box.right), b = Clamp(box.bottom);
    FillRun(l + 1, t + 1, r - 1, b - 1, true);
    FillRun(l, t, r, t + 1, false);
    FillRun(l, b - 1, r, b, false);
    FillRun(l, t + 1, l + 1, b - 1, false);
    FillRun(r - 1, t + 1, r, b - 1, false);
}

// The ellipse inscribed in [left, right) x [top, bottom): in each row the pixels whose centres
// lie within it, rounded symmetrically. Its outline is the pixels with a 4-neighbour outside.
void QtSurface::PixelEllipse(const PixelBox& box) {
    const long long l = Clamp(box.left), t = Clamp(box.top);
    const long long r = Clamp(box.right), b = Clamp(box.bottom);
    const double halfWidth = static_cast<double>(r - l) / 2;
    const double height = static_cast<double>(b - t);
    // The span [from, to) of row y; empty outside the box.
    auto span = [&](long long y) -> std::pair<long long, long long> {
        if (y < t || y >= b) {
            return {0, 0};
        }
        const double v = static_cast<double>(2 * y + 1 - (t + b)) / height;
        const double half = halfWidth * std::sqrt(std::max(0.0, 1 - v * v));
        const long long inset = static_cast<long long>(std::floor(halfWidth - half + 0.5));
        if (l + inset >= r - inset) {
            return {0, 0};
        }
        return {l + inset, r - inset};
    };
    const long long firstRow = std::max<long long>(t, bounds_.top());
    const long long lastRow = std::min<long long>(b - 1, bounds_.bottom());
    for (long long y = firstRow; y <= lastRow; ++y) {
        const auto [from, to] = span(y);
        if (from >= to) {
            continue;
        }
        const auto [aboveFrom, aboveTo] = span(y - 1);
        const auto [belowFrom, belowTo] = span(y + 1);
        const long long inFrom = std::max({from + 1, aboveFrom, belowFrom});
        const long long inTo = std::min({to - 1, aboveTo, belowTo});
        if (inFrom < inTo) {
            FillRun(inFrom, y, inTo, y + 1, true);
            FillRun(from, y, inFrom, y + 1, false);
            FillRun(inTo, y, to, y + 1, false);
        } else {
            FillRun(from, y, to, y + 1, false);
        }
    }
}

void QtSurface::Rectangle(int left, int top, int right, int bottom) {
    DrawShape(ShapeKind::Rectangle, left, top, right, bottom);
}

void QtSurface::Ellipse(int left, int top, int right, int bottom) {
    DrawShape(ShapeKind::Ellipse, left, top, right, bottom);
}

void QtSurface::DrawShape(ShapeKind kind, int left, int top, int right, int bottom) {
    Flush();
    const PixelBox box = OrderCorners(left, top, right, bottom);
    if (box.left == box.right || box.top == box.bottom) {
        return;
    }
    if (aligned_) {
        if (kind == ShapeKind::Ellipse) {
            PixelEllipse(box);
        } else {
            PixelRectangle(box);
        }
        return;
    }
    const double width = static_cast<double>(box.right) - box.left;
    const double height = static_cast<double>(box.bottom) - box.top;
    if (width < 2 || height < 2) {
        // Nothing but outline: Qt would leave out a shape of no height.
        FillPixels(box.left, box.top, width, height);
        return;
    }
    const QRectF rect(box.left + 0.5, box.top + 0.5, width - 1, height - 1);
    if (kind == ShapeKind::Ellipse) {
        painter_.drawEllipse(rect);
    } else {
        painter_.drawRect(rect);
    }
}

std::pair<int, int> QtSurface::TextCell(const std::string& text) const {
    const double advance = QFontMetricsF(qfont_).horizontalAdvance(QString::fromStdString(text));
    return {static_cast<int>(std::ceil(advance * standIn_.widthScale)),
            QFontMetrics(qfont_).height()};
}

void QtSurface::TextOut(int x, int y, const std::string& text) {
    Flush();
    if (text.empty()) {
        return;
    }
    const auto [width, height] = TextCell(text);
    painter_.fillRect(QRectF(x, y, width, height), Qt::white);
    painter_.save();
    painter_.setBackgroundMode(Qt::TransparentMode);
    painter_.setBrush(Qt::NoBrush);
    painter_.setPen(Qt::black);
    painter_.setFont(qfont_);
    painter_.translate(x, y + QFontMetrics(qfont_).ascent());
    if (standIn_.widthScale != 1.0) {
        painter_.scale(standIn_.widthScale, 1.0);
    }
    if (standIn_.slant != 0.0) {
        painter_.shear(-standIn_.slant, 0.0);
    }
    painter_.drawText(QPointF(0, 0), QString::fromStdString(text));
    painter_.restore();
}

Pen QtSurface::SelectObject(const Pen& pen) {
    Flush();
    const Pen previous = std::exchange(pen_, pen);
    ApplyPen();
    return previous;
}

Brush QtSurface::SelectObject(const Brush& brush) {
    const Brush previous = std::exchange(brush_, brush);
    ApplyBrush();
    return previous;
}

Font QtSurface::SelectObject(const Font& font) {
    const Font previous = std::exchange(font_, font);
    ApplyFont();
    return previous;
}

void QtSurface::BeginFine() {
    Flush();
    painter_.save();
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
    painter_.setBackgroundMode(Qt::TransparentMode);
    painter_.setBrush(Qt::NoBrush);
}

void QtSurface::FillArea(const Area& area, Rgb color) {
    BeginFine();
    painter_.fillRect(ToQRect(area), ToQColor(color));
    painter_.restore();
}

void QtSurface::FillGradient(const Area& area, const std::vector<Rgb>& stops) {
    if (stops.empty()) {
        return;
    }
    BeginFine();
    QLinearGradient gradient(QPointF(0, area.top), QPointF(0, area.top + area.height));
    const int last = static_cast<int>(stops.size()) - 1;
    for (int k = 0; k <= last; ++k) {
        gradient.setColorAt(last == 0 ? 0.0 : static_cast<double>(k) / last, ToQColor(stops[k]));
    }
    painter_.fillRect(ToQRect(area), QBrush(gradient));
    painter_.restore();
}

void QtSurface::FineLine(double x1, double y1, double x2, double y2, Rgb color) {
    BeginFine();
    painter_.setPen(QPen(ToQColor(color), 1));
    painter_.drawLine(QPointF(x1, y1), QPointF(x2, y2));
    painter_.restore();
}

void QtSurface::FrameArea(const Area& area, Rgb color) {
    BeginFine();
    painter_.setPen(QPen(ToQColor(color), 1));
    painter_.setBrush(Qt::NoBrush);
    painter_.drawRect(ToQRect(area));
    painter_.restore();
}

void QtSurface::Write(const Area& box, const std::string& text, const Label& label) {
    if (text.empty()) {
        return;
    }
    BeginFine();
    painter_.setPen(ToQColor(label.color));
    painter_.setFont(LabelFont(label));
    const QString qtext = QString::fromStdString(text);
    if (label.upright) {
        painter_.translate(box.left + box.width / 2, box.top + box.height / 2);
        painter_.rotate(-90);
        painter_.drawText(QRectF(-box.height / 2, -box.width / 2, box.height, box.width),
                          LabelFlags(label), qtext);
    } else {
        painter_.drawText(ToQRect(box), LabelFlags(label), qtext);
    }
    painter_.restore();
}

double QtSurface::TextWidth(const std::string& text, const Label& label) {
    return QFontMetrics(LabelFont(label)).horizontalAdvance(QString::fromStdString(text));
}

} // namespace zorvane

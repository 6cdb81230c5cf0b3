/*
 * Draws the toolbar strip and the two icons in code, so no image files are loaded. The toolbar
 * images are letter grids, one letter per pixel, which are checked for size at compile time and
 * written through Put into one wide strip; ToolbarImage cuts single images out of it. The icons
 * are vector drawings made by IconPainter on a 48-unit square, with DrawChart supplying the chart
 * that both share. The order of drawing in ToolbarStrip must match the order of the buttons in the
 * toolbar table of commands.cpp.
 */
#include "resources/images.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <array>
#include <string_view>

#include "resources/commands.h"

namespace zorvane::res {

namespace {

constexpr int kW = kToolbarImageWidth;
constexpr int kH = kToolbarImageHeight;

using Picture = std::array<std::string_view, kH>;

// Sixteen colours, one letter each; '.' is transparent.
QRgb PaletteColor(char c) {
    // Case matters: 'r' is dark red and 'R' bright red, while 'g' is grey and 'G' green.
    switch (c) {
    case 'k':
        return qRgb(0x00, 0x00, 0x00);
    case 'r':
        return qRgb(0x80, 0x00, 0x00);
    case 'd':
        return qRgb(0x00, 0x80, 0x00);
    case 'o':
        return qRgb(0x80, 0x80, 0x00);
    case 'n':
        return qRgb(0x00, 0x00, 0x80);
    case 'p':
        return qRgb(0x80, 0x00, 0x80);
    case 't':
        return qRgb(0x00, 0x80, 0x80);
    case 'g':
        return qRgb(0x80, 0x80, 0x80);
    case 's':
        return qRgb(0xC0, 0xC0, 0xC0);
    case 'R':
        return qRgb(0xFF, 0x00, 0x00);
    case 'G':
        return qRgb(0x00, 0xFF, 0x00);
    case 'y':
        return qRgb(0xFF, 0xFF, 0x00);
    case 'b':
        return qRgb(0x00, 0x00, 0xFF);
    case 'm':
        return qRgb(0xFF, 0x00, 0xFF);
    case 'c':
        return qRgb(0x00, 0xFF, 0xFF);
    case 'w':
        return qRgb(0xFF, 0xFF, 0xFF);
    // Takes '.' and any letter without a case above, so a mistyped letter shows up as a clear
    // pixel; the size checks below do not look at the letters.
    default:
        return qRgba(0, 0, 0, 0);
    }
}

// Also catches a missing row: an array element left out of the initialiser is an empty
// string_view, whose size is 0 and not 18. A surplus row does not compile at all.
constexpr bool RowsFit(const Picture& picture) {
    for (std::string_view row : picture) {
        if (row.size() != kW)
            return false;
    }
    return true;
}

// One row of pixels per line.
// clang-format off
// Blank page with a folded corner.
constexpr Picture kNew{
    "..................",
    "....kkkkkkk.......",
    "....kwwwwwkk......",
    "....kwwwwwkwk.....",
    "....kwwwwwkkkk....",
    "....kwwwwwwwwk....",
    "....kwwwwwwwwk....",
    "....kwwwwwwwwk....",
    "....kwwwwwwwwk....",
    "....kwwwwwwwwk....",
    "....kwwwwwwwwk....",
    "....kwwwwwwwwk....",
    "....kwwwwwwwwk....",
    "....kkkkkkkkkk....",
    "..................",
};
// Folder with a sheet inside and its front flap swung open.
constexpr Picture kOpen{
    "..................",
    "..................",
    ".kkkk.............",
    "kooookkkkkkk......",
    "kooooooooook......",
    "koowwwwwwwok......",
    "koowwwwwwwok......",
    "kooookkkkkkkkkkkk.",
    "koookyyyyyyyyyyk..",
    "kookyyyyyyyyyyk...",
    "kokyyyyyyyyyyk....",
    "kkyyyyyyyyyyk.....",
    "kyyyyyyyyyyk......",
    "kkkkkkkkkkkk......",
    "..................",
};
// Diskette: shutter at the top, label below.
constexpr Picture kSave{
    "..................",
    "...kkkkkkkkkkkk...",
    "...knnssssssnnk...",
    "...knnsskkssnnk...",
    "...knnsskkssnnk...",
    "...knnssssssnnk...",
    "...knnnnnnnnnnk...",
    "...knwwwwwwwwnk...",
    "...knwkkkkkkwnk...",
    "...knwwwwwwwwnk...",
    "...knwkkkkkkwnk...",
    "...knwwwwwwwwnk...",
    "...knwwwwwwwwnk...",
    "...kkkkkkkkkkkk...",
    "..................",
};
// Scissors: blades crossing at the pivot, red handles below.
constexpr Picture kCut{
    "..................",
    ".....g......g.....",
    ".....kg....gk.....",
    "......kg..gk......",
    "......kg..gk......",
    ".......kggk.......",
    ".......kkkk.......",
    "........kk........",
    ".......kkkk.......",
    "......RR..RR......",
    "....RRRR..RRRR....",
    "...R...R..R...R...",
    "...R...R..R...R...",
    "....RRR....RRR....",
    "..................",
};
// Two written pages, one over the other.
constexpr Picture kCopy{
    "..................",
    ".kkkkkkk..........",
    ".kwwwwwkk.........",
    ".kwkkkwkwk........",
    ".kwwwwwkkkkkkk....",
    ".kwkkkwkwwwwwkk...",
    ".kwwwwwkwkkkwkwk..",
    ".kwkkkwkwwwwwkkkk.",
    ".kwwwwwkwkkkkkwwk.",
    ".kwkkkwkwwwwwwwwk.",
    ".kkkkkkkwkkkkkkwk.",
    ".......kwwwwwwwwk.",
    ".......kwkkkkwwwk.",
    ".......kkkkkkkkkk.",
    "..................",
};
// Clipboard with its clip and a written sheet.
constexpr Picture kPaste{
    "..................",
    "......kkkkkk......",
    "..kkkksssssskkkk..",
    "..kookkkkkkkkook..",
    "..kooooooooooook..",
    "..kooookkkkkkkkkk.",
    "..kooookwwwwwwwwk.",
    "..kooookwkkkkkwwk.",
    "..kooookwwwwwwwwk.",
    "..kooookwkkkkkkwk.",
    "..kooookwwwwwwwwk.",
    "..kooookwkkkkwwwk.",
    "..kooookwwwwwwwwk.",
    "..kkkkkkkkkkkkkkk.",
    "..................",
};
// Printer with a sheet going in at the back and one coming out at the front.
constexpr Picture kPrint{
    "..................",
    ".....kkkkkkk......",
    ".....kwwwwwk......",
    ".....kwkkkwk......",
    ".....kwwwwwk......",
    "..kkkkkkkkkkkkk...",
    ".ksssssssssssssk..",
    ".ksssssssssssGsk..",
    ".ksssssssssssssk..",
    ".kgggggggggggggk..",
    ".kkkkkkkkkkkkkkk..",
    "...kwwwwwwwwwk....",
    "...kwkkkkkkwwk....",
    "...kkkkkkkkkkk....",
    "..................",
};
// Question mark.
constexpr Picture kAbout{
    "..................",
    ".......kkkk.......",
    "......kbbbbk......",
    ".....kbbkkbbk.....",
    ".....kbbk.kbbk....",
    "......kk..kbbk....",
    ".........kbbk.....",
    "........kbbk......",
    "........kbbk......",
    "........kbbk......",
    ".........kk.......",
    "........kkkk......",
    "........kbbk......",
    "........kkkk......",
    "..................",
};
// clang-format on

static_assert(RowsFit(kNew) && RowsFit(kOpen) && RowsFit(kSave) && RowsFit(kCut));
// These checks are what lets DrawPicture index rows and columns without bounds tests, so a new
// picture needs one too.
static_assert(RowsFit(kCopy) && RowsFit(kPaste) && RowsFit(kPrint) && RowsFit(kAbout));

// The inside of the dark red frame of the program's own buttons: 16 x 13 pixels.
constexpr int kInnerW = kW - 2;
constexpr int kInnerH = kH - 2;
using Inner = std::array<std::string_view, kInnerH>;

// clang-format off
// A small line chart: axes, a navy line and four coloured points.
constexpr Inner kChart{
    "wwwwwwwwwwwwwwww",
    "wkwwwwwwwwwwRRww",
    "wkwwwwwwwwwnRRww",
    "wkwwwwwwwwwnwwww",
    "wkwwwGGwwwnwwwww",
    "wkwwwGGnwwnwwwww",
    "wkwwwnwwbbwwwwww",
    "wkwwnwwwbbwwwwww",
    "wkwmmwwwwwwwwwww",
    "wkwmmwwwwwwwwwww",
    "wkwwwwwwwwwwwwww",
    "wkkkkkkkkkkkkkkw",
    "wwwwwwwwwwwwwwww",
};
// Blue bars on a black base line.
constexpr Inner kBars{
    "wwwwwwwwwwwwwwww",
    "wwwwwwwbbwwwwwww",
    "wwwwwwwbbwwwwwww",
    "wwwwwwwbbwwwwwww",
    "wwwwbbwbbwwwwwww",
    "wwwwbbwbbwbbwwww",
    "wwwwbbwbbwbbwwww",
    "wwwwbbwbbwbbwwww",
    "wbbwbbwbbwbbwwww",
    "wbbwbbwbbwbbwbbw",
    "wbbwbbwbbwbbwbbw",
    "kkkkkkkkkkkkkkkk",
    "wwwwwwwwwwwwwwww",
};
// Two small grids of red and blue cells, one above the other: the carry-over heatmap.
constexpr Inner kCells{
    "wwwwwwwwwwwwwwww",
    "wRRwbbwRRwbbwbbw",
    "wRRwbbwRRwbbwbbw",
    "wwwwwwwwwwwwwwww",
    "wbbwRRwbbwRRwRRw",
    "wbbwRRwbbwRRwRRw",
    "wwwwwwwwwwwwwwww",
    "wkkkkkkkkkkkkkkw",
    "wwwwwwwwwwwwwwww",
    "wRRwRRwbbwbbwRRw",
    "wRRwRRwbbwbbwRRw",
    "wwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwww",
};

// clang-format on

constexpr bool InnerFits(const Inner& inner) {
    // Same test as RowsFit, for the 16-pixel rows that fit inside the frame.
    for (std::string_view row : inner) {
        if (row.size() != kInnerW)
            return false;
    }
    return true;
}
static_assert(InnerFits(kChart) && InnerFits(kBars) && InnerFits(kCells));

// Lower-case letters, 4 x 6 pixels.
using Glyph = std::array<std::string_view, 6>;
// An 'x' is ink and anything else leaves the background as it is; these are not palette letters.
// Each row must have four characters, because DrawWord reads columns 0 to 3 without a length test.
constexpr Glyph kLetterA{"....", ".xx.", "...x", ".xxx", "x..x", ".xxx"};
constexpr Glyph kLetterB{"x...", "x...", "xxx.", "x..x", "x..x", "xxx."};
constexpr Glyph kLetterE{"....", ".xx.", "x..x", "xxxx", "x...", ".xxx"};
constexpr Glyph kLetterS{"....", ".xxx", "x...", ".xx.", "...x", "xxx."};
constexpr Glyph kLetterT{".x..", "xxxx", ".x..", ".x..", ".x.x", "..x."};

// Takes x and y relative to one image of the strip: image 9 with x 4 lands in column 9 * 18 + 4 =
// 166. The pixel is replaced and not blended, so '.' clears what was there.
void Put(QImage& strip, int image, int x, int y, char c) {
    strip.setPixel(image * kW + x, y, PaletteColor(c));
}

void DrawPicture(QImage& strip, int image, const Picture& picture) {
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x)
            Put(strip, image, x, y, picture[y][x]);
    }
}

// Fills the whole cell, border and white inside, so it has to run before anything else is drawn in
// that cell.
void DrawFrame(QImage& strip, int image) {
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // The border is one pixel wide: columns 0 and 17, rows 0 and 14.
            const bool edge = x == 0 || y == 0 || x == kW - 1 || y == kH - 1;
            Put(strip, image, x, y, edge ? 'r' : 'w');
        }
    }
}

void DrawFramed(QImage& strip, int image, const Inner& inner) {
    DrawFrame(strip, image);
    for (int y = 0; y < kInnerH; ++y) {
        // The shift by one keeps the border intact: the inner corner (0, 0) goes to (1, 1) and the
        // last pixel (15, 12) to (16, 13).
        for (int x = 0; x < kInnerW; ++x)
            Put(strip, image, x + 1, y + 1, inner[y][x]);
    }
}

// A four-letter word in two rows of two letters, inside the frame.
void DrawWord(QImage& strip, int image, const std::array<const Glyph*, 4>& letters) {
    DrawFrame(strip, image);
    for (int i = 0; i < 4; ++i) {
        // Letters 0 and 2 start at column 4, letters 1 and 3 at column 9, which leaves one blank
        // column between the four-pixel glyphs.
        const int left = 4 + (i % 2) * 5;
        // Integer division picks the row of letters: 0 and 1 start at row 1, 2 and 3 at row 8. The
        // lower pair ends at row 13, just above the border in row 14.
        const int top = 1 + (i / 2) * 7;
        const Glyph& glyph = *letters[i];
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 4; ++x) {
                // Only ink is written, so the white from DrawFrame stays as the background.
                if (glyph[y][x] == 'x')
                    Put(strip, image, left + x, top + y, 'n');
            }
        }
    }
}

// Icon drawing works in a 48-unit square scaled to the requested size.
struct IconPainter {
    // Must be declared before the painter: members are destroyed in reverse order, so the painter
    // lets go of the image before the image is destroyed. Since a QPainter cannot be copied or
    // moved, the struct cannot be either, and the painter's pointer to this member stays valid.
    QImage image;
    QPainter painter;
    explicit IconPainter(int size) : image(size, size, QImage::Format_ARGB32_Premultiplied) {
        // A new QImage holds undefined pixels, so it is cleared before painting starts.
        image.fill(Qt::transparent);
        painter.begin(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 48.0, size / 48.0);
    }
    // Ends painting before the image is read, then converts from the premultiplied format used for
    // drawing to plain ARGB. Call it once, as the last step; the painter is inactive afterwards.
    QImage Finish() {
        painter.end();
        return image.convertToFormat(QImage::Format_ARGB32);
    }
};

// A rising price line with coloured points over a few bars.
void DrawChart(QPainter& painter, const QRectF& area, double lineWidth) {
    const QColor barColor(0x46, 0x78, 0xdc);
    // Nine slots hold four bars with a gap before, between and after them; the bars take slots 1,
    // 3, 5 and 7.
    const double barWidth = area.width() / 9.0;
    // Fractions of the area's height, as are the offsets of the points below, so the chart fits
    // any rectangle.
    const double heights[] = {0.22, 0.38, 0.30, 0.50};
    for (int i = 0; i < 4; ++i) {
        const double h = heights[i] * area.height();
        // y grows downwards, so a bar starts at bottom - h. In an area from y 10 to 38 the second
        // bar is 0.38 * 28 = 10.64 high and starts at 27.36.
        painter.fillRect(
            QRectF(area.left() + (1 + 2 * i) * barWidth, area.bottom() - h, barWidth, h), barColor);
    }
    // Vertical offsets count from the top, so the last point, at 0.10, is the highest.
    const QPointF points[] = {
        {area.left() + 0.08 * area.width(), area.top() + 0.70 * area.height()},
        {area.left() + 0.32 * area.width(), area.top() + 0.42 * area.height()},
        {area.left() + 0.55 * area.width(), area.top() + 0.55 * area.height()},
        {area.left() + 0.90 * area.width(), area.top() + 0.10 * area.height()},
    };
    painter.setPen(
        QPen(QColor(0x00, 0x00, 0x80), lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(points, 4);
    const QColor pointColors[] = {QColor(0xe0, 0x00, 0xe0), QColor(0x00, 0xb0, 0x00),
                                  QColor(0x00, 0x00, 0xff), QColor(0xff, 0x00, 0x00)};
    // Without this the dots would get a navy outline from the line's pen. They are drawn last so
    // that they cover the bends of the line. The changed pen and brush are not restored, so a
    // caller that draws more must set its own.
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        painter.setBrush(pointColors[i]);
        // The radius follows the line width: a width of 2.6 gives 3.38 units, so the dots stay
        // wider than the line at small sizes too.
        painter.drawEllipse(points[i], lineWidth * 1.3, lineWidth * 1.3);
    }
}

// Calls draw anew for each size instead of scaling one image, so the thicker lines chosen for size
// 16 take effect. QPixmap needs a running QGuiApplication, so the icons cannot be built before it
// exists.
QIcon IconAtSizes(QImage (*draw)(int)) {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(draw(size)));
    return icon;
}

} // namespace

// The strip is 13 * 18 = 234 pixels wide and 15 high.
QImage ToolbarStrip() {
    QImage strip(kW * kToolbarImageCount, kH, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    const Picture* pictures[] = {&kNew, &kOpen, &kSave, &kCut, &kCopy, &kPaste, &kPrint, &kAbout};
    // Runs through the strip: the eight pictures take 0 to 7, then come the chart at 8, the two
    // words at 9 and 10, the bars at 11 and the cells at 12. It must end at kToolbarImageCount,
    // since a further image would lie outside the strip.
    int image = 0;
    for (const Picture* picture : pictures)
        DrawPicture(strip, image++, *picture);
    DrawFramed(strip, image++, kChart);
    // Letters are read row by row, so this shows "ba" above "se".
    DrawWord(strip, image++, {&kLetterB, &kLetterA, &kLetterS, &kLetterE});
    DrawWord(strip, image++, {&kLetterT, &kLetterE, &kLetterS, &kLetterT});
    DrawFramed(strip, image++, kBars);
    DrawFramed(strip, image++, kCells);
    return strip;
}

QImage ToolbarImage(int index) {
    // Without this test copy() would return a blank image of full size for a bad index; a null
    // image can be told apart with isNull().
    if (index < 0 || index >= kToolbarImageCount)
        return {};
    // Draws the whole strip on each call, so keep the result if it is needed often. The copy owns
    // its pixels and outlives the temporary strip.
    return ToolbarStrip().copy(index * kW, 0, kW, kH);
}

QImage AppIconImage(int size) {
    IconPainter icon(size);
    QPainter& p = icon.painter;
    // The gradient runs from y 2 to 46, exactly the height of the rounded square it fills.
    QLinearGradient frame(0, 2, 0, 46);
    frame.setColorAt(0, QColor(0xa8, 0x1c, 0x1c));
    frame.setColorAt(1, QColor(0x70, 0x00, 0x00));
    p.setPen(Qt::NoPen);
    p.setBrush(frame);
    p.drawRoundedRect(QRectF(2, 2, 44, 44), 7, 7);
    p.setBrush(Qt::white);
    // Spans 7 to 41 inside the square from 2 to 46, which leaves a red border 5 units wide.
    p.drawRoundedRect(QRectF(7, 7, 34, 34), 2.5, 2.5);
    // At size 16 a width of 4.0 gives about 1.3 pixels, where 2.6 would give less than one and
    // look faint.
    DrawChart(p, QRectF(10, 10, 28, 28), size <= 16 ? 4.0 : 2.6);
    return icon.Finish();
}

QImage DocumentIconImage(int size) {
    IconPainter icon(size);
    QPainter& p = icon.painter;
    // A page with its top right corner folded.
    QPainterPath page;
    page.moveTo(8, 3);
    page.lineTo(31, 3);
    // The slanted edge from (31, 3) to (40, 12) cuts off the corner that the fold then covers.
    page.lineTo(40, 12);
    page.lineTo(40, 45);
    page.lineTo(8, 45);
    page.closeSubpath();
    // At size 16, 3.0 units make one full pixel; 1.5 would make only half of one.
    p.setPen(QPen(QColor(0x50, 0x50, 0x50), size <= 16 ? 3.0 : 1.5));
    p.setBrush(Qt::white);
    p.drawPath(page);
    // Left open on purpose of the outline: filling closes the path by itself, while the pen draws
    // just the two inner edges, as the slanted one is already drawn with the page.
    QPainterPath fold;
    fold.moveTo(31, 3);
    fold.lineTo(31, 12);
    fold.lineTo(40, 12);
    p.setBrush(QColor(0xd8, 0xd8, 0xd8));
    p.drawPath(fold);
    // The program's chart in its dark red frame.
    p.setPen(QPen(QColor(0x80, 0x00, 0x00), size <= 16 ? 3.0 : 2.0));
    // Clears the grey brush left from the fold, which would otherwise fill the frame.
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(12, 17, 24, 24));
    // Inset by 2 units from the frame; its pen reaches at most 1.5 units inwards, so the chart
    // area begins clear of it.
    DrawChart(p, QRectF(14, 19, 20, 20), size <= 16 ? 4.0 : 2.2);
    return icon.Finish();
}

QIcon AppIcon() {
    return IconAtSizes(&AppIconImage);
}
QIcon DocumentIcon() {
    return IconAtSizes(&DocumentIconImage);
}

} // namespace zorvane::res

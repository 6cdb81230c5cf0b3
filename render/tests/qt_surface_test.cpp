// The Qt surface pixel by pixel: end points, edges, corner order, defaults, text cells, hatches,
// fonts, scaled devices and saturated coordinates.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "render/charts.h"
#include "render/qt/export.h"
#include "render/qt/qt_surface.h"

namespace zorvane {
namespace {

// Paints small scenes through QtSurface onto a QImage filled with a ground colour, then compares
// the changed pixels with exact sets of coordinates. Paint makes the picture, Painted reads back
// the touched pixels and Block builds the expected box, so many checks compare two sets. Fitted
// and RowsOf serve the scaled cases, where the surface may leave the pixel grid and some checks
// allow for partly covered rows. Tests with coordinates and data far out of range mainly need the
// drawing to finish.
const QRgb kGround = qRgb(40, 160, 90); // a colour no grey text pixel can have
using Pixels = std::set<std::pair<int, int>>;

// The inner scope destroys the surface while its painter is still active, and the painter is ended
// before the image is returned, so nothing is painting on it any more.
QImage Paint(int width, int height, const std::function<void(QtSurface&)>& draw) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kGround);
    QPainter painter(&image);
    {
        QtSurface surface(painter);
        EXPECT_TRUE(surface.pixelAligned());
        draw(surface);
    }
    painter.end();
    return image;
}

// A colour of 0 selects anything but the ground. It cannot clash with a real colour, since qRgb
// sets the alpha byte: black is 0xff000000.
Pixels Painted(const QImage& image, QRgb color = 0) {
    Pixels out;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (color == 0 ? p != kGround : p == color) {
                out.insert({x, y});
            }
        }
    }
    return out;
}

Pixels Block(int x1, int y1, int x2, int y2) { // the box [x1, x2] x [y1, y2]
    Pixels out;
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) {
            out.insert({x, y});
        }
    }
    return out;
}

TEST(QtSurfaceTest, LinesCoverTheirStartAndLeaveOutTheirEnd) {
    // A line drawn backwards covers other pixels than the same line drawn forwards: from 10 to 2
    // it lights 10 down to 3. A line that ends where it starts lights none.
    const struct {
        int x1, y1, x2, y2;
        Pixels expected;
    } cases[] = {
        {2, 5, 10, 5, Block(2, 5, 9, 5)},
        {10, 5, 2, 5, Block(3, 5, 10, 5)},
        {3, 1, 3, 8, Block(3, 1, 3, 7)},
        {3, 8, 3, 1, Block(3, 2, 3, 8)},
        {1, 1, 5, 5, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {4, 4, 4, 4, {}},
    };
    for (const auto& c : cases) {
        const QImage image = Paint(16, 12, [&](QtSurface& s) {
            s.MoveTo(c.x1, c.y1);
            s.LineTo(c.x2, c.y2);
        });
        EXPECT_EQ(Painted(image), c.expected) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        EXPECT_EQ(Painted(image, qRgb(0, 0, 0)), c.expected); // the default pen is black
    }
    // A steep line lights one pixel per row, its end row left out.
    const QImage steep = Paint(16, 16, [](QtSurface& s) {
        s.MoveTo(2, 1);
        s.LineTo(5, 13);
    });
    const Pixels lit = Painted(steep);
    // Rows 1 to 12 give the 12 pixels.
    EXPECT_EQ(lit.size(), 12u);
    EXPECT_TRUE(lit.count({2, 1}));
    EXPECT_FALSE(lit.count({5, 13}));
}

TEST(QtSurfaceTest, RectanglesLeaveOutTheRightAndBottomEdgesInAnyCornerOrder) {
    const QRgb red = qRgb(200, 0, 0), blue = qRgb(0, 0, 200);
    auto draw = [&](int x1, int y1, int x2, int y2) {
        return Paint(14, 12, [&](QtSurface& s) {
            // Pen and brush differ in colour so that outline and interior can be told apart.
            s.SelectObject(SolidPen(MakeRgb(200, 0, 0)));
            s.SelectObject(HatchBrush(6, MakeRgb(0, 0, 200)));
            s.Rectangle(x1, y1, x2, y2);
        });
    };
    const QImage image = draw(2, 3, 8, 9);
    // Taking the inner 4 by 4 block out of the 6 by 6 one leaves a frame one pixel wide.
    Pixels outline = Block(2, 3, 7, 8);
    for (const auto& p : Block(3, 4, 6, 7)) {
        outline.erase(p);
    }
    EXPECT_EQ(Painted(image, red), outline);
    EXPECT_EQ(Painted(image, blue), Block(3, 4, 6, 7));
    EXPECT_EQ(Painted(image), Block(2, 3, 7, 8));
    // Whole images are compared, so outline and fill must both be the same whichever corner comes
    // first.
    for (const auto& corners :
         {std::array{8, 9, 2, 3}, std::array{2, 9, 8, 3}, std::array{8, 3, 2, 9}}) {
        EXPECT_EQ(draw(corners[0], corners[1], corners[2], corners[3]), image);
    }
    // One row or one column high: outline only. No height or width: nothing.
    EXPECT_EQ(Painted(draw(2, 3, 8, 4)), Block(2, 3, 7, 3));
    // From row 4 to row 3 is the same box as from 3 to 4: the corners are put in order before the
    // bottom edge is left out, so row 3 is lit and not row 4.
    EXPECT_EQ(Painted(draw(2, 4, 8, 3), red), Block(2, 3, 7, 3));
    EXPECT_EQ(Painted(draw(5, 1, 6, 9), red), Block(5, 1, 5, 8));
    EXPECT_TRUE(Painted(draw(5, 1, 5, 9)).empty());
    EXPECT_TRUE(Painted(draw(2, 3, 8, 3)).empty());
}

TEST(QtSurfaceTest, EllipsesAreInscribedInTheirBoxInAnyCornerOrder) {
    // The first two boxes have even sides and the 13 by 5 box odd ones, so the extremes are tested
    // with and without a middle pixel.
    const struct {
        int left, top, right, bottom;
    } boxes[] = {{2, 2, 8, 8}, {3, 1, 9, 9}, {1, 2, 14, 7}};
    for (const auto& b : boxes) {
        auto draw = [&](int x1, int y1, int x2, int y2) {
            return Paint(16, 12, [&](QtSurface& s) {
                s.SelectObject(HatchBrush(6, MakeRgb(0, 0, 200)));
                s.Ellipse(x1, y1, x2, y2);
            });
        };
        const QImage image = draw(b.left, b.top, b.right, b.bottom);
        const Pixels lit = Painted(image);
        // The starting values lie outside the 16 by 12 image: the first lit pixel replaces them,
        // and an empty picture fails the comparison below.
        int minX = 99, maxX = -1, minY = 99, maxY = -1;
        for (const auto& [x, y] : lit) {
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
        EXPECT_EQ(std::vector<int>({minX, minY, maxX, maxY}),
                  std::vector<int>({b.left, b.top, b.right - 1, b.bottom - 1}));
        // The centre has the brush colour, which shows that the ellipse is filled and not just
        // outlined.
        EXPECT_EQ(image.pixel((b.left + b.right) / 2, (b.top + b.bottom) / 2), qRgb(0, 0, 200));
        EXPECT_FALSE(lit.count({b.left, b.top})); // a corner of the box is outside
        EXPECT_EQ(draw(b.right, b.bottom, b.left, b.top), image);
        EXPECT_EQ(draw(b.left, b.bottom, b.right, b.top), image);
    }
}

TEST(QtSurfaceTest, StartsWithABlackPenAWhiteBrushAndTheSystemFont) {
    const QImage image = Paint(10, 10, [](QtSurface& s) {
        // SelectObject returns what was selected before. Each pair of calls thus reads the
        // default, then puts it back while reading the replacement, so the rectangle at the end is
        // drawn with the defaults and the pixels below show their colours.
        EXPECT_EQ(s.SelectObject(SolidPen(MakeRgb(1, 2, 3))), DefaultPen());
        EXPECT_EQ(s.SelectObject(DefaultPen()), SolidPen(MakeRgb(1, 2, 3)));
        EXPECT_EQ(s.SelectObject(HatchBrush(2, MakeRgb(4, 5, 6))), DefaultBrush());
        EXPECT_EQ(s.SelectObject(DefaultBrush()), HatchBrush(2, MakeRgb(4, 5, 6)));
        EXPECT_EQ(s.SelectObject(FaceFont("Rerpetua", 14)), DefaultFont());
        EXPECT_EQ(s.SelectObject(DefaultFont()), FaceFont("Rerpetua", 14));
        s.Rectangle(1, 1, 7, 7);
    });
    EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(6, 6), qRgb(0, 0, 0));
    EXPECT_EQ(Painted(image, qRgb(255, 255, 255)), Block(2, 2, 5, 5));
}

TEST(QtSurfaceTest, TextIsBlackOnAnOpaqueWhiteCellSizedToTheText) {
    for (const Font& font :
         {DefaultFont(), FaceFont("Rerpetua", 14), FaceFont("Niagara Solid", 16)}) {
        std::pair<int, int> cell;
        const QImage image = Paint(120, 40, [&](QtSurface& s) {
            s.SelectObject(font);
            // Measured after the font is selected, since the size depends on it, and kept outside
            // the lambda for the checks below.
            cell = s.TextCell("min 12.5");
            s.TextOut(7, 9, "min 12.5");
            // An empty text must leave no cell behind; a pixel painted outside the first cell
            // would fail the comparison below.
            s.TextOut(60, 20, "");
        });
        EXPECT_GT(cell.first, 10);
        EXPECT_EQ(cell.second, font.height == 0 ? kSystemFontHeight : font.height)
            << font.face; // the stand-ins fill their cells exactly at these heights
        // The ground is neither white nor grey, so a single unpainted pixel inside the cell would
        // show up as a hole in the block.
        EXPECT_EQ(Painted(image), Block(7, 9, 7 + cell.first - 1, 9 + cell.second - 1))
            << font.face;
        int dark = 0;
        for (const auto& [x, y] : Painted(image)) {
            // Only nearly black pixels count, as smoothed glyph edges come out in lighter greys.
            // This tells written text from a blank white cell.
            dark += qGray(image.pixel(x, y)) < 60 ? 1 : 0;
        }
        EXPECT_GT(dark, 10) << font.face;
    }
}

TEST(QtSurfaceTest, HatchStylesPaintOnAWhiteGround) {
    const Rgb green = MakeRgb(0, 150, 0);
    auto interior = [&](int style) {
        const QImage image = Paint(40, 40, [&](QtSurface& s) {
            s.SelectObject(HatchBrush(style, green));
            s.Rectangle(0, 0, 40, 40);
        });
        // Cuts away the outline, which the default black pen draws on rows and columns 0 and 39,
        // and leaves 38 by 38 pixels of brush.
        return image.copy(1, 1, 38, 38);
    };
    // Style 6, like any style outside the six hatches, paints solid.
    for (int style : {6, 7, -1}) {
        EXPECT_EQ(Painted(interior(style), qRgb(0, 150, 0)).size(), 38u * 38u) << style;
    }
    // Horizontal lines one row in eight, white between; vertical lines one column in eight.
    const QImage horizontal = interior(0);
    const QImage vertical = interior(1);
    std::vector<int> lineRows, lineColumns;
    // Here i is a row of the horizontal picture and a column of the vertical one. Each must keep
    // one colour along its whole length, which is why its first pixel can stand for it.
    for (int i = 0; i < 38; ++i) {
        const QRgb row = horizontal.pixel(0, i);
        EXPECT_TRUE(row == qRgb(0, 150, 0) || row == qRgb(255, 255, 255)) << i;
        for (int j = 0; j < 38; ++j) {
            EXPECT_EQ(horizontal.pixel(j, i), row);
            EXPECT_EQ(vertical.pixel(i, j), vertical.pixel(i, 0));
        }
        if (row == qRgb(0, 150, 0)) {
            lineRows.push_back(i);
        }
        if (vertical.pixel(i, 0) == qRgb(0, 150, 0)) {
            lineColumns.push_back(i);
        }
    }
    // With one line in eight, 38 rows or columns hold at least four lines wherever the pattern
    // starts.
    ASSERT_GE(lineRows.size(), 4u);
    ASSERT_GE(lineColumns.size(), 4u);
    for (std::size_t i = 1; i < lineRows.size(); ++i) {
        EXPECT_EQ(lineRows[i] - lineRows[i - 1], 8);
        EXPECT_EQ(lineColumns[i] - lineColumns[i - 1], 8);
    }
    // The diagonal and crossed styles differ from each other.
    for (int a = 0; a < 6; ++a) {
        // Starting b after a compares each of the 15 pairs once, the horizontal and vertical
        // styles among them.
        for (int b = a + 1; b < 6; ++b) {
            EXPECT_NE(interior(a), interior(b)) << a << " " << b;
        }
    }
}

TEST(QtSurfaceTest, FacesMapToDejaVuStandInsThatFitTheCell) {
    const struct {
        const char* face;
        const char* family;
    } faces[] = {{"", "DejaVu Sans"},
                 {"Niagara Solid", "DejaVu Sans"},
                 {"Rerpetua", "DejaVu Serif"},
                 {"Monotype Corsiva", "DejaVu Serif"},
                 {"Arial", "DejaVu Sans"}};
    for (const auto& f : faces) {
        EXPECT_EQ(StandInFor(f.face).family, QString::fromLatin1(f.family)) << f.face;
        for (int cell : {10, 12, 14, 16, 20}) {
            const QFont font = QtFontFor(Font{f.face, cell});
            EXPECT_EQ(QFontInfo(font).family(), QString::fromLatin1(f.family)) << f.face;
            // The empty face is fitted to the system height whatever cell is asked for, so the
            // heights 10 to 20 all give it the same limit.
            const int fitted = f.face[0] == '\0' ? kSystemFontHeight : cell;
            EXPECT_LE(QFontMetrics(font).height(), fitted) << f.face << " " << cell;
            // One pixel more must overflow the cell; otherwise a needlessly small size would pass
            // the check above.
            QFont larger = font;
            larger.setPixelSize(font.pixelSize() + 1);
            EXPECT_GT(QFontMetrics(larger).height(), fitted) << f.face << " " << cell;
        }
    }
    EXPECT_EQ(QtFontFor(DefaultFont()).pixelSize(), QtFontFor(Font{"", 40}).pixelSize());
}

// A horizontal line on row 5 and a horizontal hatch, drawn fitted onto a square image.
QImage Fitted(int size, bool* aligned) {
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(kGround);
    QPainter painter(&image);
    // The scales expected below go with a drawing of 800 by 800: a size of 1600 gives 2, 1760
    // gives 2.2 and 80 gives 0.1. The flag is written from inside the callback, so it is set once
    // this call returns.
    DrawFitted(painter, image.size(), [&](Surface& surface) {
        *aligned = static_cast<QtSurface&>(surface).pixelAligned();
        // The line uses the default black pen and the rectangle is green, so each can be found by
        // its colour.
        surface.MoveTo(2, 5);
        surface.LineTo(10, 5);
        surface.SelectObject(HatchBrush(0, MakeRgb(0, 150, 0)));
        surface.SelectObject(SolidPen(MakeRgb(0, 150, 0)));
        surface.Rectangle(20, 0, 60, 60);
    });
    painter.end();
    return image;
}

// The rows of column x that hold the colour, from row `from` on.
std::vector<int> RowsOf(const QImage& image, int x, int from, QRgb color) {
    std::vector<int> rows;
    for (int y = from; y < image.height(); ++y) {
        if (image.pixel(x, y) == color) {
            rows.push_back(y);
        }
    }
    return rows;
}

TEST(QtSurfaceTest, ScaledDevicesScaleLinesAndHatches) {
    // Twice the size: still whole pixels, each drawing pixel two by two.
    bool aligned = false;
    const QImage twice = Fitted(1600, &aligned);
    EXPECT_TRUE(aligned);
    // Columns 2 to 9 of row 5 become columns 4 to 19 of rows 10 and 11. The crop ends at column
    // 39, just before the rectangle, which starts at 20 * 2 = 40.
    EXPECT_EQ(Painted(twice.copy(0, 0, 40, 40), qRgb(0, 0, 0)), Block(4, 10, 19, 11));
    // Column 80 is drawing column 40, well inside the rectangle. Starting at row 4 skips its top
    // outline, which fills rows 0 and 1.
    const std::vector<int> lines = RowsOf(twice, 80, 4, qRgb(0, 150, 0));
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[1] - lines[0], 1);
    // The first two entries are one hatch line two rows thick, so the third starts the next line,
    // 8 * 2 rows on.
    EXPECT_EQ(lines[2] - lines[0], 16); // the hatch scales with the drawing

    // 2.2 times: through QPainter, the line two or three device rows thick, the hatch 17.6
    // device rows apart.
    const QImage scaled = Fitted(1760, &aligned);
    EXPECT_FALSE(aligned);
    // Drawing row 5 spans 11 to 13.2 on the device, so rows 11 and 12 are fully covered and row
    // 13, covered in part, is not checked. Columns 7 to 21 keep clear of the left end at 2 * 2.2 =
    // 4.4 and stop before the right end at 22.
    for (int x = 7; x < 22; ++x) {
        EXPECT_EQ(scaled.pixel(x, 11), qRgb(0, 0, 0)) << x;
        EXPECT_EQ(scaled.pixel(x, 12), qRgb(0, 0, 0)) << x;
        EXPECT_EQ(scaled.pixel(x, 9), kGround) << x;
        EXPECT_EQ(scaled.pixel(x, 14), kGround) << x;
    }
    std::vector<int> starts;
    const std::vector<int> rows = RowsOf(scaled, 88, 4, qRgb(0, 150, 0));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A row that does not follow the one before begins a new hatch line. Keeping only these
        // starts makes the spacing independent of the thickness of the lines.
        if (i == 0 || rows[i] != rows[i - 1] + 1) {
            starts.push_back(rows[i]);
        }
    }
    ASSERT_GE(starts.size(), 4u);
    for (std::size_t i = 1; i < starts.size(); ++i) {
        // A period of 8 * 2.2 = 17.6 cannot fall on whole rows, so single gaps come out as 17 or
        // 18.
        EXPECT_GE(starts[i] - starts[i - 1], 17);
        EXPECT_LE(starts[i] - starts[i - 1], 18);
    }

    // A tenth: lines still drawn, one device pixel at least.
    const QImage small = Fitted(80, &aligned);
    EXPECT_FALSE(aligned);
    // At this scale the line is a tenth of a pixel thick and ends at column 1, so the crop of 2 by
    // 2 is enough to find it. The rectangle starts at column 2 and stays outside.
    EXPECT_FALSE(Painted(small.copy(0, 0, 2, 2), qRgb(0, 0, 0)).empty());
}

TEST(QtSurfaceTest, TranslatedAndHighDensityDevicesStayOnWholePixels) {
    // A painter moved by whole pixels, as a widget inside a window is: same pixels, moved.
    QImage moved(30, 20, QImage::Format_RGB32);
    moved.fill(kGround);
    QPainter painter(&moved);
    painter.translate(5, 7);
    {
        QtSurface surface(painter);
        EXPECT_TRUE(surface.pixelAligned());
        // The shift puts -5 to 20 at height 0 on columns 0 to 24 of row 7. Negative coordinates
        // are thus visible here and must not be clipped; column 25 is the end that is left out.
        surface.MoveTo(-5, 0);
        surface.LineTo(20, 0);
        surface.Ellipse(0, 2, 6, 8);
    }
    painter.end();
    EXPECT_EQ(Painted(moved, qRgb(0, 0, 0)).count({0, 7}), 1u);
    EXPECT_EQ(Painted(moved, qRgb(0, 0, 0)).count({24, 7}), 1u);
    EXPECT_EQ(moved.pixel(25, 7), kGround);
    EXPECT_EQ(moved.pixel(8, 12), qRgb(255, 255, 255)); // the ellipse's inside

    // Twice the pixel density: every drawing pixel is two by two device pixels.
    QImage dense(40, 40, QImage::Format_RGB32);
    // At a ratio of 2 the 40 device pixels are 20 drawing units, and the line gives the same block
    // as on the device of twice the size.
    dense.setDevicePixelRatio(2);
    dense.fill(kGround);
    QPainter densePainter(&dense);
    {
        QtSurface surface(densePainter);
        surface.MoveTo(2, 5);
        surface.LineTo(10, 5);
    }
    densePainter.end();
    EXPECT_EQ(Painted(dense), Block(4, 10, 19, 11));
}

TEST(QtSurfaceTest, SaturatedCoordinatesDrawWithoutHarm) {
    const int far = kPixelLimit;
    // Takes the base Surface so that the same scene can go to Paint and to DrawFitted. It mixes
    // points at the limit with some beyond it, such as far + 300, and shapes as wide as the whole
    // range.
    auto scene = [far](Surface& s) {
        s.MoveTo(-far, 5);
        s.LineTo(far, 5);
        s.LineTo(far + 300, -far);
        s.MoveTo(3, -far);
        s.LineTo(3, far);
        s.Rectangle(-far, -far, far, far + 1);
        s.Ellipse(10, -far - 3, 16, -far + 3);
        s.Ellipse(-far, -far, far, far);
        s.TextOut(far, far, "1e300");
        s.TextOut(-far, 20, "far left");
    };
    const QImage image = Paint(40, 40, [&](QtSurface& s) { scene(s); });
    // The large rectangle and ellipse cover the middle of the picture, so the ground colour there
    // would mean that shapes of this size were dropped.
    EXPECT_NE(image.pixel(20, 20), kGround);
    QImage scaled(40, 40, QImage::Format_RGB32);
    scaled.fill(kGround);
    QPainter painter(&scaled);
    // A target of 80 by 80 scales to a tenth, so the scene is also drawn where the surface is not
    // pixel aligned.
    DrawFitted(painter, QSize(80, 80), scene);
    painter.end();
    EXPECT_NE(scaled.pixel(20, 20), kGround);
}

TEST(QtSurfaceTest, ChartsOfExtremeDataPaintOnEveryKindOfDevice) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const int N = 50;
    const std::vector<std::vector<double>> trends = {
        std::vector<double>(N + 1, 0.0), std::vector<double>(N + 1, nan),
        std::vector<double>(N + 1, 1e300), std::vector<double>(N + 1, -inf)};
    std::vector<double> noise(N + 1);
    std::vector<int> signal(N + 1);
    for (int i = 0; i <= N; ++i) {
        noise[static_cast<std::size_t>(i)] = (i % 2 == 0 ? 1e305 : -3.0);
        // Cycles through -1, 0 and 1, so the three signal values all meet the extreme trends.
        signal[static_cast<std::size_t>(i)] = i % 3 - 1;
    }
    const std::vector<int> counts = {0, 2006, 1, 0, 7};
    for (const std::vector<double>& trend : trends) {
        for (double seed : {10.3, 1e300, -1e300, nan}) {
            const Drawing drawing = [&](Surface& s) {
                DrawRow(s, noise.data(), trend.data(), N, seed, signal.data(), 3);
                // Bounds and origin are extreme as well: an infinite minimum, a huge x0 and a NaN
                // y0.
                DrawHist(s, 1e300, -inf, counts.data(), 5, 1e300, nan);
            };
            const QImage image = RenderImage(drawing);
            // Checked for all 16 pairs of trend and seed: no data may paint over the background at
            // this point or keep it from being painted.
            EXPECT_EQ(image.pixel(100, 100), qRgb(230, 250, 240)); // inside the chart box
            QImage scaled(300, 300, QImage::Format_RGB32);
            QPainter painter(&scaled);
            // A size of 300 gives the fractional scale 0.375. No pixel is read here; the drawing
            // only has to finish.
            DrawFitted(painter, scaled.size(), drawing);
            painter.end();
        }
    }
}

// Fine drawing paints whole areas exactly where they lie on whole pixels, writes without a
// white cell, and leaves the selected pen, brush and font to the calls after it.
TEST(QtSurfaceTest, FineDrawingIsSelfContained) {
    const QRgb red = qRgb(200, 10, 10), blue = qRgb(10, 10, 200);
    const QImage image = Paint(60, 60, [&](QtSurface& s) {
        s.SelectObject(SolidPen(Rgb{10, 10, 200}));
        s.SelectObject(Brush{Brush::Kind::Solid, 0, Rgb{10, 10, 200}});
        // An area is left, top, width and height, not two corners: 10 by 5 from 2, 3 covers
        // columns 2 to 11 and rows 3 to 7.
        s.FillArea({2, 3, 10, 5}, Rgb{200, 10, 10});
        Label label;
        label.pixels = 14;
        label.color = Rgb{255, 255, 255};
        label.upright = true;
        s.Write({30, 0, 24, 60}, "abcdef", label);
        s.Rectangle(2, 40, 6, 44); // still the blue pen and brush
    });
    EXPECT_EQ(Painted(image, red), Block(2, 3, 11, 7));
    EXPECT_EQ(Painted(image, blue), Block(2, 40, 5, 43));
    // The upright text: white strokes, taller than wide, and no cell around them.
    int top = 60, bottom = 0, left = 60, right = 0, whiteCell = 0;
    for (int y = 0; y < 60; ++y) {
        // Starts at column 20 to leave out the red area and the blue rectangle, which end at
        // columns 11 and 5.
        for (int x = 20; x < 60; ++x) {
            const QRgb p = image.pixel(x, y);
            if (p == kGround) {
                continue;
            }
            whiteCell += p == qRgb(255, 255, 255) ? 1 : 0;
            top = std::min(top, y), bottom = std::max(bottom, y);
            left = std::min(left, x), right = std::max(right, x);
        }
    }
    // Six letters written level would be wider than tall, so this ratio tells the two directions
    // apart.
    EXPECT_GT(bottom - top, 2 * (right - left));
    // An opaque cell would fill most of the box with pure white; strokes alone must stay under
    // half of it.
    EXPECT_LT(whiteCell, (bottom - top + 1) * (right - left + 1) / 2);
}

} // namespace
} // namespace zorvane

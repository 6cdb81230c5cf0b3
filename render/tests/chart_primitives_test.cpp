// Layout of the chart primitives on the box 30, 230, 400, 40, recorded primitive by primitive.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/charts.h"
#include "render/recording_surface.h"
#include "render/tests/recorded.h"

namespace zorvane {
namespace {

using Kind = Primitive::Kind;
using test::LinesIn;
using test::TextsIn;

constexpr int kLeft = 30, kBottom = 230, kRight = 400, kTop = 40;
// Unlike the black default pen, so LinesIn can tell grid lines from the frame and ticks.
const Pen kGridPen = SolidPen(MakeRgb(130, 250, 200));

// Passes when a chart routine has put back each object it selected, since a new RecordingSurface
// starts with these defaults.
void ExpectDefaults(const RecordingSurface& s) {
    EXPECT_EQ(s.pen(), DefaultPen());
    EXPECT_EQ(s.brush(), DefaultBrush());
    EXPECT_EQ(s.font(), DefaultFont());
}

TEST(ToPixelTest, TruncatesTowardZeroAndSaturates) {
    // The cases sit on both sides of each rule: 16777215.5 is just under kPixelLimit and is
    // truncated, while 16777216.0 equals the limit and saturates.
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        int pixel;
    } cases[] = {
        {0.0, 0},
        {189.99999999999997, 189},
        {-0.9, 0},
        {-7.5, -7},
        {16777215.5, 16777215},
        {16777216.0, kPixelLimit},
        {1e300, kPixelLimit},
        {-1e300, -kPixelLimit},
        {inf, kPixelLimit},
        {-inf, -kPixelLimit},
        {std::nan(""), 0},
        {3e9, kPixelLimit}, // beyond the int range
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToPixel(c.value), c.pixel) << c.value;
    }
}

TEST(ToScreenYTest, MapsTheRangeOntoTheBox) {
    // k = 190 / 10 = 19: a value just above 10 whose product with 19 is below 1 stays on 230.
    const double values[] = {10, 15, 20, 10 + 0.9 / 19, 12.5, 19.99};
    int rows[6] = {};
    // The count is the index of the last point, so 5 maps six values. The maximum, 20, comes
    // before the minimum, 10, and the bottom before the top.
    ToScreenY(rows, values, 5, 20, 10, kLeft, kBottom, kRight, kTop);
    EXPECT_EQ(rows[0], 230);
    EXPECT_EQ(rows[1], 135);
    EXPECT_EQ(rows[2], 40);
    EXPECT_EQ(rows[3], 230);
    EXPECT_EQ(rows[4], 230 - 47); // 2.5 * 19 = 47.5, rounded toward the bottom row
    // 9.99 * 19 = 189.81 truncates to 189, which leaves the point on row 41, one below the top of
    // the box.
    EXPECT_EQ(rows[5], 230 - 189);
}

TEST(ToScreenYTest, FlatAndNonNumberValuesLandOnTheBottomRow) {
    const double flat[] = {7, 7, 7};
    int rows[3] = {1, 1, 1};
    // With maximum and minimum both 7 there is no range to scale by. The rows start at 1, so a row
    // left unwritten would fail.
    ToScreenY(rows, flat, 2, 7, 7, kLeft, kBottom, kRight, kTop);
    EXPECT_EQ(rows[0], 230);
    EXPECT_EQ(rows[1], 230);
    EXPECT_EQ(rows[2], 230);

    const double odd[] = {std::nan(""), 1e300, -1e300, 5};
    int more[4] = {};
    ToScreenY(more, odd, 3, 10, 0, kLeft, kBottom, kRight, kTop);
    EXPECT_EQ(more[0], 230);
    // Huge values saturate at the pixel limit and are not clipped to the box, so a row may lie far
    // above or below it.
    EXPECT_EQ(more[1], 230 - kPixelLimit);
    EXPECT_EQ(more[2], 230 + kPixelLimit);
    // Ordinary values still scale beside the odd ones: 5 * 19 = 95, and 230 - 95 = 135.
    EXPECT_EQ(more[3], 135);
}

TEST(FillTest, BackgroundAndBoxUseStyleSixAndRestoreTheBrush) {
    RecordingSurface s;
    FillBackground(s, 253, 255, 255);
    // 486 & 0xFF = 230, so the brush expected below has red 230.
    FillBox(s, 230 + 256, 250, 240, kLeft, kBottom, kRight, kTop); // only the low 8 bits count
    ASSERT_EQ(s.primitives().size(), 2u);
    const Primitive& background = s.primitives()[0];
    EXPECT_EQ(background.kind, Kind::Rectangle);
    // Ordering the corners first leaves the routine free to pass them in either order.
    EXPECT_EQ(OrderCorners(background.x1, background.y1, background.x2, background.y2),
              (PixelBox{0, 0, 800, 800}));
    // Style 6 lies past the hatch styles 0 to 5, so the brush paints solid.
    EXPECT_EQ(background.brush, HatchBrush(6, MakeRgb(253, 255, 255)));
    EXPECT_EQ(background.pen, DefaultPen());

    // The outline falls on columns 30 to 400 and rows 40 to 230 inclusive.
    const Primitive& box = s.primitives()[1];
    EXPECT_EQ(box.kind, Kind::Rectangle);
    // The right and bottom edges are excluded, so 401 and 231 are needed to cover column 400 and
    // row 230.
    EXPECT_EQ(OrderCorners(box.x1, box.y1, box.x2, box.y2), (PixelBox{30, 40, 401, 231}));
    EXPECT_EQ(box.brush, HatchBrush(6, MakeRgb(230, 250, 240)));
    ExpectDefaults(s);
}

TEST(DrawAxesTest, FrameGridAndTicksOfTheChartBox) {
    RecordingSurface s;
    DrawAxes(s, 100, kLeft, kBottom, kRight, kTop, 12, 0);

    // The frame comes first, in the caller's pen: the y axis, then the x axis.
    ASSERT_GE(s.primitives().size(), 2u);
    const Primitive& yAxis = s.primitives()[0];
    const Primitive& xAxis = s.primitives()[1];
    EXPECT_EQ(yAxis.kind, Kind::Line);
    // Line ends are excluded, so the y axis covers rows 40 to 229; the corner pixel (30, 230)
    // comes from the start of the x axis.
    EXPECT_EQ(std::vector<int>({yAxis.x1, yAxis.y1, yAxis.x2, yAxis.y2}),
              std::vector<int>({30, 40, 30, 230}));
    EXPECT_EQ(std::vector<int>({xAxis.x1, xAxis.y1, xAxis.x2, xAxis.y2}),
              std::vector<int>({30, 230, 400, 230}));
    EXPECT_EQ(yAxis.pen, DefaultPen());

    // Columns are 370 / 10 = 37 apart. Rows are 190 / 12 = 15.83 apart and truncated, so the gaps
    // alternate between 15 and 16: the third is 40 + trunc(47.5) = 87.
    const std::vector<int> gridColumns = {67, 104, 141, 178, 215, 252, 289, 326, 363};
    const std::vector<int> gridRows = {55, 71, 87, 103, 119, 135, 150, 166, 182, 198, 214};
    const std::vector<Primitive> grid = LinesIn(s, kGridPen);
    ASSERT_EQ(grid.size(), 20u);
    for (std::size_t k = 0; k < 9; ++k) {
        // The nine vertical lines come first and run upward from row 229, one above the x axis, so
        // the grid does not paint over it.
        EXPECT_EQ(std::vector<int>({grid[k].x1, grid[k].y1, grid[k].x2, grid[k].y2}),
                  std::vector<int>({gridColumns[k], 229, gridColumns[k], 40}));
    }
    for (std::size_t k = 0; k < 11; ++k) {
        const Primitive& g = grid[9 + k];
        // The horizontal lines start at column 31 to spare the y axis in the same way.
        EXPECT_EQ(std::vector<int>({g.x1, g.y1, g.x2, g.y2}),
                  std::vector<int>({31, gridRows[k], 400, gridRows[k]}));
    }

    // Ticks in the caller's pen: 11 below the box, then 13 right of it.
    std::vector<Primitive> ticks = LinesIn(s, DefaultPen());
    // The two frame lines share the default pen with the ticks and were recorded first, so they
    // are dropped here.
    ticks.erase(ticks.begin(), ticks.begin() + 2);
    ASSERT_EQ(ticks.size(), 24u);
    // Ticks stand at the grid positions plus both ends of each side: 9 + 2 = 11 columns and 11 + 2
    // = 13 rows, listed from the top down.
    std::vector<int> tickColumns = {30};
    tickColumns.insert(tickColumns.end(), gridColumns.begin(), gridColumns.end());
    tickColumns.push_back(400);
    std::vector<int> tickRows = {40};
    tickRows.insert(tickRows.end(), gridRows.begin(), gridRows.end());
    tickRows.push_back(230);
    for (std::size_t k = 0; k < 11; ++k) {
        // With the end point excluded, an x tick covers rows 230 to 233 and a y tick columns 400
        // to 402.
        EXPECT_EQ(std::vector<int>({ticks[k].x1, ticks[k].y1, ticks[k].x2, ticks[k].y2}),
                  std::vector<int>({tickColumns[k], 230, tickColumns[k], 234}));
    }
    for (std::size_t k = 0; k < 13; ++k) {
        const Primitive& t = ticks[11 + k];
        EXPECT_EQ(std::vector<int>({t.x1, t.y1, t.x2, t.y2}),
                  std::vector<int>({400, tickRows[k], 403, tickRows[k]}));
    }

    // Each x label 7 columns left of its tick, each y label 12 rows above its tick.
    const std::vector<Primitive> xLabels = TextsIn(s, FaceFont("Niagara Solid", 20));
    const std::vector<Primitive> yLabels = TextsIn(s, FaceFont("Rerpetua", 12));
    ASSERT_EQ(xLabels.size(), 11u);
    ASSERT_EQ(yLabels.size(), 13u);
    for (std::size_t k = 0; k < 11; ++k) {
        EXPECT_EQ(xLabels[k].x1, tickColumns[k] - 7);
        EXPECT_EQ(xLabels[k].y1, 235);
    }
    for (std::size_t k = 0; k < 13; ++k) {
        EXPECT_EQ(yLabels[k].x1, 410);
        EXPECT_EQ(yLabels[k].y1, tickRows[k] - 12);
    }
    EXPECT_EQ(s.Of(Kind::Text).size(), 24u);
    ExpectDefaults(s);
}

std::vector<std::string> TextsOf(const std::vector<Primitive>& texts) {
    std::vector<std::string> out;
    for (const Primitive& p : texts) {
        out.push_back(p.text);
    }
    return out;
}

TEST(DrawAxesTest, XLabelsRunFromZeroToXMaxRightAligned) {
    // Label k is k * xMax / 10 truncated, padded with spaces to three characters: for 55 the third
    // step is 16.5, written " 16". A longer number such as 1050 is not cut.
    const struct {
        int xMax;
        std::vector<std::string> labels;
    } cases[] = {
        {100, {"  0", " 10", " 20", " 30", " 40", " 50", " 60", " 70", " 80", " 90", "100"}},
        {55, {"  0", "  5", " 11", " 16", " 22", " 27", " 33", " 38", " 44", " 49", " 55"}},
        {1050, {"  0", "105", "210", "315", "420", "525", "630", "735", "840", "945", "1050"}},
    };
    for (const auto& c : cases) {
        RecordingSurface s;
        DrawAxes(s, c.xMax, kLeft, kBottom, kRight, kTop, 1, 0);
        EXPECT_EQ(TextsOf(TextsIn(s, FaceFont("Niagara Solid", 20))), c.labels) << c.xMax;
    }
}

TEST(DrawAxesTest, YLabelsStepByATwelfthFromMaxDownToMin) {
    // From 20 to 10 the step is 10 / 12 = 0.8333, so the second label is 19.1667, written 19.17.
    const struct {
        double max, min;
        std::vector<std::string> labels;
    } cases[] = {
        {12,
         0,
         {"12.00", "11.00", "10.00", "9.00", "8.00", "7.00", "6.00", "5.00", "4.00", "3.00", "2.00",
          "1.00", "0.00"}},
        {20,
         10,
         {"20.00", "19.17", "18.33", "17.50", "16.67", "15.83", "15.00", "14.17", "13.33", "12.50",
          "11.67", "10.83", "10.00"}},
        // A flat series writes the same label on every row.
        {10.3, 10.3, std::vector<std::string>(13, "10.30")},
    };
    for (const auto& c : cases) {
        RecordingSurface s;
        DrawAxes(s, 100, kLeft, kBottom, kRight, kTop, c.max, c.min);
        EXPECT_EQ(TextsOf(TextsIn(s, FaceFont("Rerpetua", 12))), c.labels) << c.max;
    }
}

TEST(DrawCurveTest, StepsByTheRoundedDoubleStep) {
    // For a count of 11 the last point lands on column 399, one short of the box's right side.
    std::vector<int> rows(12);
    for (int i = 0; i <= 11; ++i) {
        rows[static_cast<std::size_t>(i)] = 100 + i;
    }
    RecordingSurface s;
    DrawCurve(s, rows.data(), 11, kLeft, kBottom, kRight, kTop, 190, 40, 210);
    const std::vector<Primitive> lines = s.Of(Kind::Line);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines.front().x1, 30);
    EXPECT_EQ(lines.front().y1, 100);
    // The step 370 / 11 = 33.63... is rounded as a double, so eleven steps come out just under 370
    // and truncate to 369: 30 + 369 = 399.
    EXPECT_EQ(lines.back().x2, 399);
    EXPECT_EQ(lines.back().y2, 111);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Vertical gaps would go unnoticed here, since just the columns of neighbouring segments
        // are compared.
        EXPECT_EQ(lines[i].x1, lines[i - 1].x2); // one unbroken polyline
        EXPECT_EQ(lines[i].pen, SolidPen(MakeRgb(190, 40, 210)));
    }
    EXPECT_EQ(lines[2].x2, 30 + 100); // trunc(3 * 33.63...)
    ExpectDefaults(s);

    // Count 100 ends exactly on the right side.
    std::vector<int> flat(101, 230);
    RecordingSurface t;
    DrawCurve(t, flat.data(), 100, kLeft, kBottom, kRight, kTop, 0, 0, 0);
    EXPECT_EQ(t.Of(Kind::Line).back().x2, 400);
}

} // namespace
} // namespace zorvane

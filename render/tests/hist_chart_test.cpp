// Histogram panels, the statistics table and the histogram page on the recording surface.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/charts.h"
#include "render/pages.h"
#include "render/recording_surface.h"
#include "render/tests/recorded.h"

namespace zorvane {
namespace {

using Kind = Primitive::Kind;
using test::TextsIn;

// Both fonts also serve as filters: TextsIn picks the bin labels out of a recording by kBinFont,
// while the count beside the scale mark carries kMarkFont and so stays out of that list.
const Font kBinFont = FaceFont("Niagara Solid", 16);
const Font kMarkFont = FaceFont("Rerpetua", 10);

// Takes max before min, in the order DrawHist expects. Both are doubles, so swapping them would
// still compile. The default origin of 28, 150 is where the page puts its first panel.
RecordingSurface Hist(const std::vector<int>& counts, double max, double min, double x0 = 28,
                      double y0 = 150) {
    RecordingSurface s;
    // The data pointer carries no length, so the bin count goes in separately and must match the
    // vector.
    DrawHist(s, max, min, counts.data(), static_cast<int>(counts.size()), x0, y0);
    return s;
}

// Ticks are the vertical lines 4 rows long.
std::vector<Primitive> Ticks(const RecordingSurface& s) {
    std::vector<Primitive> out;
    for (const Primitive& p : s.Of(Kind::Line)) {
        // The difference is signed, so just lines drawn downwards match. The y axis is vertical
        // too, but it runs upwards from y0 and gives -133 in the axes test. The x axis and the
        // scale mark fail the first condition because they are horizontal.
        if (p.x1 == p.x2 && p.y2 - p.y1 == 4) {
            out.push_back(p);
        }
    }
    return out;
}

TEST(DrawHistTest, BarGeometryByNumberOfBins) {
    // Columns relative to x0 + 6 + i * step.
    const struct {
        // Every column but n and step is an offset from a bin's own base. The steps equal 194 div
        // (n + 1): ten bins give 194 div 11 = 17, and 113 bins give 194 div 114 = 1. Tick and
        // label offsets go negative once the bins are narrow, so those marks start left of the
        // base.
        int n, step, barFrom, barTo, tick, label;
    } cases[] = {
        {1, 97, 8, 61, 34, 24}, {2, 64, 5, 41, 21, 14}, {5, 32, 2, 20, 8, 4},
        {10, 17, 1, 11, 2, 0},  {20, 9, 0, 5, -2, -3},  {113, 1, 0, 1, -5, -5},
    };
    const int x0 = 258, y0 = 300;
    for (const auto& c : cases) {
        std::vector<int> counts(static_cast<std::size_t>(c.n), 3);
        // One bin holds twice the count of the others, which gives a full-height bar and a
        // half-height bar to check. With n = 1 this is the only bin, so just the full height is
        // seen.
        counts[0] = 6;
        const RecordingSurface s = Hist(counts, 1, 0, x0, y0);
        const std::vector<Primitive> bars = s.Of(Kind::Rectangle);
        const std::vector<Primitive> ticks = Ticks(s);
        const std::vector<Primitive> labels = TextsIn(s, kBinFont);
        // These three must be ASSERTs, since the loop below indexes all three vectors up to n and
        // a short one would be read past its end.
        ASSERT_EQ(bars.size(), static_cast<std::size_t>(c.n)) << c.n;
        ASSERT_EQ(ticks.size(), static_cast<std::size_t>(c.n)) << c.n;
        ASSERT_EQ(labels.size(), static_cast<std::size_t>(c.n)) << c.n;
        for (int i = 0; i < c.n; ++i) {
            const std::size_t k = static_cast<std::size_t>(i);
            // Worked case: with ten bins, bin 2 has base 258 + 6 + 34 = 298, so its bar runs from
            // 299 to 309 and its tick stands at 300.
            const int base = x0 + 6 + i * c.step;
            // The tallest bar is 113 rows and the rest scale by integer division: 339 div 6 is 56,
            // the half being dropped rather than rounded up.
            const int height = i == 0 ? 113 : 56; // 3 * 113 div 6
            EXPECT_EQ(std::vector<int>({bars[k].x1, bars[k].y1, bars[k].x2, bars[k].y2}),
                      std::vector<int>({base + c.barFrom, y0 + 1, base + c.barTo, y0 - height}))
                << "n " << c.n << " bin " << i;
            EXPECT_EQ(bars[k].brush, HatchBrush(6, MakeRgb(0, 222, 213)));
            EXPECT_EQ(bars[k].pen, DefaultPen());
            EXPECT_EQ(std::vector<int>({ticks[k].x1, ticks[k].y1, ticks[k].x2, ticks[k].y2}),
                      std::vector<int>({base + c.tick, y0 - 2, base + c.tick, y0 + 2}));
            EXPECT_EQ(labels[k].x1, base + c.label);
            EXPECT_EQ(labels[k].y1, y0 + (i % 2 == 0 ? 3 : 5)); // staggered by two rows
        }
        // Every bar ends before the end of the x axis.
        const PixelBox last =
            OrderCorners(bars.back().x1, bars.back().y1, bars.back().x2, bars.back().y2);
        // The bars are recorded from bottom to top, so OrderCorners sorts the corners before an
        // edge is read. The axis is 200 columns long; twenty bins, for instance, end at 6 + 19 * 9
        // + 5 = 182.
        EXPECT_LE(last.right, x0 + 200);
    }
}

TEST(DrawHistTest, TenBinsCoverSeventeenColumnsApart) {
    // The maximum, 14, appears twice, in bins 0 and 4, so both bars must reach full height. The
    // zero in bin 2 covers an empty bin beside filled ones.
    const RecordingSurface s = Hist({14, 7, 0, 1, 14, 2, 3, 4, 5, 6}, 5, 0);
    const std::vector<Primitive> bars = s.Of(Kind::Rectangle);
    ASSERT_EQ(bars.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        const Primitive& b = bars[static_cast<std::size_t>(i)];
        const PixelBox box = OrderCorners(b.x1, b.y1, b.x2, b.y2);
        // Columns 28 + 7 + 17i to 28 + 16 + 17i: the surface leaves the right edge out.
        EXPECT_EQ(box.left, 35 + 17 * i);
        EXPECT_EQ(box.right - 1, 44 + 17 * i);
        // The bottom edge is left out like the right one, so 151 means the last row covered is
        // 150, the row of the x axis.
        EXPECT_EQ(box.bottom, 151);
    }
    // The largest count reaches the row of the scale mark; 7 beside 14 gives 56.
    EXPECT_EQ(bars[0].y2, 150 - 113);
    EXPECT_EQ(bars[1].y2, 150 - 56);
    EXPECT_EQ(bars[2].y2, 150); // an empty bin still has its one-row outline
    EXPECT_EQ(bars[4].y2, 150 - 113);

    std::vector<std::string> labels;
    for (const Primitive& p : TextsIn(s, kBinFont)) {
        labels.push_back(p.text);
    }
    // Each label is the lower edge of its bin, min + i * (max - min) / n. With a range of 0 to 5
    // the step is 0.50, so the last label is 4.50 and the upper limit 5.00 is not printed.
    EXPECT_EQ(labels, (std::vector<std::string>{"0.00", "0.50", "1.00", "1.50", "2.00", "2.50",
                                                "3.00", "3.50", "4.00", "4.50"}));
}

TEST(DrawHistTest, AxesAndTheScaleMarkOfTheLargestCount) {
    const RecordingSurface s = Hist({7, 3}, 1, 0, 258, 150);
    const std::vector<Primitive> lines = s.Of(Kind::Line);
    // Guards the fixed indexes below. The axes come first and the scale mark last, with the ticks
    // between them, so the order of drawing is part of what is tested.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<int>({lines[0].x1, lines[0].y1, lines[0].x2, lines[0].y2}),
              std::vector<int>({258, 150, 258, 17}));
    EXPECT_EQ(std::vector<int>({lines[1].x1, lines[1].y1, lines[1].x2, lines[1].y2}),
              std::vector<int>({258, 150, 458, 150}));
    // The mark sits at row 150 - 113 = 37, level with the top of the tallest bar, and spans x0 - 4
    // to x0 + 2 so that it crosses the y axis.
    const Primitive& mark = lines.back();
    EXPECT_EQ(std::vector<int>({mark.x1, mark.y1, mark.x2, mark.y2}),
              std::vector<int>({254, 37, 260, 37}));
    // A line records the font in force when it was drawn, so this shows that the mark font is
    // selected before the mark itself, not just before its text.
    EXPECT_EQ(mark.font, kMarkFont);
    const Primitive& count = s.primitives().back();
    EXPECT_EQ(count.kind, Kind::Text);
    EXPECT_EQ(count.text, "  7");
    EXPECT_EQ(count.x1, 243);
    EXPECT_EQ(count.y1, 27);
    EXPECT_EQ(count.font, kMarkFont);
    // DrawHist must hand the surface back with its default tools, because the page draws several
    // panels and their titles on one surface and expects those titles in the default font.
    EXPECT_EQ(s.pen(), DefaultPen());
    EXPECT_EQ(s.brush(), DefaultBrush());
    EXPECT_EQ(s.font(), DefaultFont());
}

TEST(DrawHistTest, AllCountsZeroDrawsNoBars) {
    // The largest count is zero, so there is nothing to scale bars by, and max equals min, so
    // every label is 0.00. Here no rectangles appear at all, unlike an empty bin beside filled
    // ones, which keeps its outline.
    const RecordingSurface s = Hist(std::vector<int>(10, 0), 0, 0);
    EXPECT_TRUE(s.Of(Kind::Rectangle).empty());
    EXPECT_EQ(Ticks(s).size(), 10u);
    const std::vector<Primitive> labels = TextsIn(s, kBinFont);
    ASSERT_EQ(labels.size(), 10u);
    EXPECT_EQ(labels[9].text, "0.00");
    EXPECT_EQ(s.primitives().back().text, "  0");
}

TEST(DrawHistTest, NoBinsDrawsTheAxesAndTheMark) {
    RecordingSurface s;
    // With a bin count of zero the data pointer may be null. The three lines left are the two axes
    // and the scale mark.
    DrawHist(s, 1, 0, nullptr, 0, 28, 150);
    EXPECT_EQ(s.Of(Kind::Line).size(), 3u);
    EXPECT_EQ(s.Texts(), std::vector<std::string>{"  0"});
}

// Nearly every value is distinct, so a cell read from the wrong field or side shows up as a wrong
// number. Each counts list also has its own largest value, which lets the page test tell from the
// scale mark which histogram a panel drew.
SampleSummary Summary() {
    SampleSummary s;
    s.base.income.min = -1.5;
    s.base.income.max = 2.25;
    s.base.drawdown.min = 0.125;
    s.base.drawdown.max = 3;
    s.base.ratio.min = -4;
    s.base.ratio.max = 5.5;
    s.base.income.mean = 0.5;
    s.base.drawdown.mean = 1.5;
    s.base.ratio.mean = 2.5;
    s.base.income.variance = 10;
    s.base.drawdown.variance = 11;
    s.base.ratio.variance = 12;
    s.test.income.min = -21;
    s.test.income.max = 22;
    s.test.drawdown.min = 23;
    s.test.drawdown.max = 24;
    s.test.ratio.min = 25;
    s.test.ratio.max = 26;
    s.test.income.mean = 27;
    s.test.drawdown.mean = 28;
    s.test.ratio.mean = std::nan("");
    s.test.income.variance = 29;
    s.test.drawdown.variance = 30;
    // The NaN here has the opposite sign to the ratio mean above, since printing may add a minus
    // to one of them. Both must come out as the same n/a text.
    s.test.ratio.variance = -std::nan("");
    s.base.income.counts = {1, 2, 3};
    s.base.drawdown.counts = {4, 5, 6};
    s.base.ratio.counts = {7, 8, 9};
    s.test.income.counts = {11, 12, 13};
    s.test.drawdown.counts = {14, 15, 16};
    s.test.ratio.counts = {0, 0, 0};
    return s;
}

struct Cell {
    int x, y;
    std::string text;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// Keeps the order of drawing, so comparing the result checks the sequence as well as the positions
// and texts.
std::vector<Cell> Cells(const RecordingSurface& s, const Font& font) {
    std::vector<Cell> out;
    for (const Primitive& p : TextsIn(s, font)) {
        out.push_back({p.x1, p.y1, p.text});
    }
    return out;
}

TEST(DrawStatTableTest, FrameLabelsGridHeadersAndCellsInOrder) {
    RecordingSurface s;
    DrawStatTable(s, Summary(), Side::Base);
    const Primitive& frame = s.primitives().front();
    EXPECT_EQ(frame.kind, Kind::Rectangle);
    EXPECT_EQ(std::vector<int>({frame.x1, frame.y1, frame.x2, frame.y2}),
              std::vector<int>({20, 180, 220, 300}));
    EXPECT_EQ(frame.pen, DefaultPen());
    EXPECT_EQ(frame.brush, DefaultBrush());

    // Just the row labels use the default font; the headers and values use another, so each group
    // can be compared whole. A value drawn in the wrong font would break both lists.
    EXPECT_EQ(
        Cells(s, DefaultFont()),
        (std::vector<Cell>{{30, 205, "min"}, {30, 230, "max"}, {40, 255, "E"}, {40, 280, "D"}}));
    const std::vector<Primitive> grid = s.Of(Kind::Line);
    ASSERT_EQ(grid.size(), 7u);
    const int expected[7][4] = {{20, 200, 220, 200}, {20, 225, 220, 225}, {20, 250, 220, 250},
                                {20, 275, 220, 275}, {61, 180, 61, 300},  {114, 180, 114, 300},
                                {167, 180, 167, 300}};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(std::vector<int>({grid[i].x1, grid[i].y1, grid[i].x2, grid[i].y2}),
                  std::vector<int>(std::begin(expected[i]), std::end(expected[i])));
        EXPECT_EQ(grid[i].pen, SolidPen(MakeRgb(155, 155, 155)));
    }
    // The order is the three headers, then min and max for each column, then E and D for each
    // column, which are the mean and variance. Columns lie 53 apart, like the vertical grid lines.
    // Values are padded to five characters, and 0.125 prints as 0.12 because an exact tie rounds
    // to the even digit.
    EXPECT_EQ(Cells(s, FaceFont("Rerpetua", 14)), (std::vector<Cell>{{70, 185, "income"},
                                                                     {118, 185, "dr.-down"},
                                                                     {176, 185, "in./dr."},
                                                                     {74, 205, "-1.50"},
                                                                     {74, 230, " 2.25"},
                                                                     {127, 205, " 0.12"},
                                                                     {127, 230, " 3.00"},
                                                                     {180, 205, "-4.00"},
                                                                     {180, 230, " 5.50"},
                                                                     {74, 255, " 0.50"},
                                                                     {74, 280, "10.00"},
                                                                     {127, 255, " 1.50"},
                                                                     {127, 280, "11.00"},
                                                                     {180, 255, " 2.50"},
                                                                     {180, 280, "12.00"}}));
    EXPECT_EQ(s.pen(), DefaultPen());
    EXPECT_EQ(s.font(), DefaultFont());
}

TEST(DrawStatTableTest, TestSideAndCellsThatAreNotNumbers) {
    RecordingSurface s;
    DrawStatTable(s, Summary(), Side::Test);
    const std::vector<Cell> cells = Cells(s, FaceFont("Rerpetua", 14));
    ASSERT_EQ(cells.size(), 15u);
    std::vector<std::string> values;
    // Skips the three headers. The values then follow the drawing order: six limits first, then
    // mean and variance by column, hence 27, 29, 28, 30. A text such as -21.00 is longer than the
    // five-character padding and is kept whole.
    for (std::size_t i = 3; i < cells.size(); ++i) {
        values.push_back(cells[i].text);
    }
    EXPECT_EQ(values,
              (std::vector<std::string>{"-21.00", "22.00", "23.00", "24.00", "25.00", "26.00",
                                        "27.00", "29.00", "28.00", "30.00", "  n/a", "  n/a"}));
    EXPECT_EQ(FormatCell(std::numeric_limits<double>::infinity()), "  inf");
}

TEST(DrawHistPageTest, TableThenEachTitleBeforeItsPanelForTheSideOnShow) {
    // Zero selects the base side; 1 and 7 both select the test side, so SideOf must accept numbers
    // other than 0 and 1.
    for (int show : {0, 1, 7}) {
        RecordingSurface s;
        DrawHistPage(s, Summary(), SideOf(show), 3);
        const bool base = show == 0;
        const std::vector<Primitive>& all = s.primitives();
        EXPECT_EQ(all.front().kind, Kind::Rectangle); // the table frame; no background fill
        EXPECT_EQ(all.front().x1, 20);

        const struct {
            int x, y;
            const char* title;
            int x0, y0;
            const char* mark;
        } panels[] = {
            {30, 18, base ? "Income base" : "Income test", 28, 150, base ? "  3" : " 13"},
            {260, 18, base ? "Drawdown base" : "Drawdown test", 258, 150, base ? "  6" : " 16"},
            {370, 180, base ? "In./Dr. base" : "In./Dr. test", 258, 300, base ? "  9" : "  0"},
        };
        // This position is carried from panel to panel and never reset, so a title drawn out of
        // order is not found and the search runs to the end of the recording.
        std::size_t at = 0;
        for (const auto& panel : panels) {
            while (at < all.size() && all[at].text != panel.title) {
                ++at;
            }
            // Fails when the title was not found or nothing follows it, which also makes the read
            // of the next primitive valid.
            ASSERT_LT(at + 1, all.size()) << panel.title;
            EXPECT_EQ(all[at].x1, panel.x);
            EXPECT_EQ(all[at].y1, panel.y);
            EXPECT_EQ(all[at].font, DefaultFont());
            // The panel's y axis follows its title at once.
            const Primitive& axis = all[at + 1];
            // The kind is compared as 1 for true, so that it fits in one integer vector with the
            // start point of the axis.
            EXPECT_EQ(std::vector<int>({axis.kind == Kind::Line, axis.x1, axis.y1}),
                      std::vector<int>({1, panel.x0, panel.y0}));
            // Its last primitive is the largest count of the side on show.
            std::size_t end = at + 1;
            // Stops just before the next title, recognised by its side suffix. The search starts
            // after the panel's own title, which would otherwise end it at once. For the third
            // panel it runs to the end of the recording, so the mark's count must be the last
            // thing on the page.
            while (end + 1 < all.size() && all[end + 1].text.find(" base") == std::string::npos &&
                   all[end + 1].text.find(" test") == std::string::npos) {
                ++end;
            }
            EXPECT_EQ(all[end].text, panel.mark) << panel.title;
            at = end;
        }
    }
}

TEST(DrawHistPageTest, ReadsNoMoreBinsThanTheSummaryHolds) {
    RecordingSurface s;
    DrawHistPage(s, Summary(), Side::Base, 113);
    // One table frame plus three bars in each of three panels makes 10, although 113 bins were
    // asked for. The base side is used because all its counts are above zero; the test side's
    // ratio counts are all zero and would draw no bars.
    EXPECT_EQ(s.Of(Kind::Rectangle).size(), 1u + 3 * 3);
}

} // namespace
} // namespace zorvane

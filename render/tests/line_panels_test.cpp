// The grid of line panels: its ticks and ranges, and a drawing that stays inside the picture
// whatever the values (NaN, infinities, the largest doubles).
#include "render/line_panels.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/recording_surface.h"

namespace zorvane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");
constexpr double kHuge = std::numeric_limits<double>::max();

TEST(LinePanels, TicksAndRanges) {
    struct Ticks {
        double low, high;
        std::vector<double> expected;
    };
    // The vectors are compared exactly, rounding included: 0.6000000000000001 is what 3 * 0.2 and
    // 6 * 0.1 give in doubles, and 0.30000000000000004 is 3 * 0.1. Ticks added up step by step
    // could differ in the last bit and fail. The last three rows are degenerate: equal or reversed
    // ends give the low end alone, and a NaN low end gives 0.
    const Ticks ticks[] = {
        {0, 1, {0, 0.2, 0.4, 0.6000000000000001, 0.8, 1}},
        {-3.2, 7.9, {-2, 0, 2, 4, 6}},
        {0.15, 0.62, {0.2, 0.30000000000000004, 0.4, 0.5, 0.6000000000000001}},
        {1, 1, {1}},
        {2, 1, {2}},
        {kNaN, 1, {0}},
    };
    for (const Ticks& t : ticks) {
        EXPECT_EQ(NiceTicks(t.low, t.high, 5), t.expected) << t.low << " " << t.high;
    }
    // The span from -kHuge to kHuge overflows, so a step taken from high - low would be infinite;
    // the ticks that come back must still be finite.
    for (const double tick : NiceTicks(-kHuge, kHuge, 5)) {
        EXPECT_TRUE(std::isfinite(tick));
    }

    Panel panel;
    // Each point is x, value, error. The first spans 0.3 to 0.5, the NaN error leaves 0.6 bare,
    // and the NaN value is skipped, so the data run from 0.3 to 0.6. A margin of 6% of that 0.3
    // span widens the range to 0.282 and 0.618.
    panel.lines = {{{{0, 0.4, 0.1}, {1, 0.6, kNaN}, {2, kNaN, 0}}}};
    ValueRange range = PanelRange(panel);
    EXPECT_DOUBLE_EQ(range.low, 0.3 - 0.3 * 0.06);
    EXPECT_DOUBLE_EQ(range.high, 0.6 + 0.3 * 0.06);
    panel.hasReference = true;
    // The reference counts as data: the span becomes 0.3 to 1, its margin 0.7 * 0.06 = 0.042, and
    // the top 1.042.
    panel.reference = 1;
    EXPECT_DOUBLE_EQ(PanelRange(panel).high, 1 + 0.7 * 0.06);
    // A single value has no span to take a margin from, so the range is half a unit to each side.
    panel.lines = {{{{0, 2, 0}}}};
    panel.hasReference = false;
    range = PanelRange(panel);
    EXPECT_EQ(range.low, 1.5);
    EXPECT_EQ(range.high, 2.5);
    panel.lines = {{{{0, kNaN, 0}, {1, kInf, 0}}}};
    range = PanelRange(panel);
    EXPECT_EQ(range.low, 0);
    EXPECT_EQ(range.high, 1);
    panel.lines = {{{{0, -kHuge, 0}, {1, kHuge, kHuge}}}};
    range = PanelRange(panel);
    EXPECT_TRUE(std::isfinite(range.low) && std::isfinite(range.high));
}

// Builds six panels, three to a row, each with its own copy of the lines. Only the first panel of
// a row (0 and 3) gets a group label, and odd panels carry a NaN reference with hasReference set,
// so drawing meets both kinds.
PanelGrid Grid(std::vector<PanelLine> lines, std::vector<double> xTicks) {
    PanelGrid grid;
    grid.title = "title";
    grid.subtitle = "subtitle";
    grid.xLabel = "noise";
    grid.xTicks = std::move(xTicks);
    grid.legendTitle = "optimization";
    grid.legend = {"profit", "ratio"};
    grid.columns = 3;
    grid.rows = 2;
    for (int p = 0; p < 6; ++p) {
        Panel panel;
        panel.title = "panel " + std::to_string(p);
        panel.group = p % 3 == 0 ? "lambda = " + std::to_string(p) : "";
        panel.hasReference = true;
        panel.reference = p % 2 == 0 ? 0.5 : kNaN;
        panel.lines = lines;
        grid.panels.push_back(panel);
    }
    return grid;
}

TEST(LinePanels, EverythingStaysInsideThePicture) {
    const std::vector<PanelLine> ordinary = {
        {{{0.1, 0.5, 0.05}, {0.2, 0.45, 0.02}, {0.4, 0.3, 0.04}}},
        {{{0.1, 0.52, kNaN}, {0.2, kNaN, 0.1}, {0.4, 0.6, 0}}}};
    const std::vector<PanelLine> extreme = {
        {{{-kHuge, kHuge, kHuge}, {0, -kHuge, kInf}, {kHuge, kNaN, 1}, {kInf, 1, kNaN}}},
        {{{kNaN, kNaN, kNaN}}}};
    const std::vector<std::vector<double>> ticks = {{0.1, 0.2, 0.4},
                                                    {-kHuge, 0, kHuge, kInf, kNaN}};
    // Case 0 is ordinary data, case 1 the extreme data on a linear axis, case 2 the same extreme
    // data on a log axis.
    for (int c = 0; c < 3; ++c) {
        PanelGrid grid = Grid(c == 0 ? ordinary : extreme, ticks[c == 0 ? 0 : 1]);
        grid.xLog = c == 2; // zero and negative x have no place on a log scale
        RecordingSurface surface;
        DrawPanelGrid(surface, grid);
        const double width = PanelGridWidth(grid), height = PanelGridHeight(grid);
        // The size follows from the layout and not from the values: 34 + 1200 + 190 = 1424 wide
        // and 78 + 580 + 10 = 668 high in all three cases.
        EXPECT_EQ(width, 34 + 3 * 400 + 190);
        EXPECT_EQ(height, 78 + 2 * 290 + 10);
        for (const Primitive& p : surface.primitives()) {
            const Area& a = p.area;
            for (const double v : {a.left, a.top, a.left + a.width, a.top + a.height}) {
                ASSERT_TRUE(std::isfinite(v));
            }
            // A width or height may be negative, so min and max pick the true edges. Sideways, 200
            // pixels on the left and 10 on the right are tolerated; top and bottom have no slack.
            EXPECT_GE(std::min(a.left, a.left + a.width), -200) << p.text;
            EXPECT_LE(std::max(a.left, a.left + a.width), width + 10) << p.text;
            EXPECT_GE(std::min(a.top, a.top + a.height), 0) << p.text;
            EXPECT_LE(std::max(a.top, a.top + a.height), height) << p.text;
        }
        const std::vector<std::string> texts = surface.Texts();
        for (const char* text : {"title", "subtitle", "panel 5", "lambda = 3", "optimization",
                                 "profit", "ratio", "noise"}) {
            EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
        }
        if (c == 0) {
            // Markers: three of the first line and two of the second in each of six panels.
            const std::vector<Primitive> fills = surface.Of(Primitive::Kind::FillArea);
            // Markers are recognised by their 5 by 5 size alone, so another fill of that size
            // would be counted too. The second line has two because a NaN value gets no marker,
            // while a NaN error does not remove one.
            const auto markers = std::count_if(fills.begin(), fills.end(), [](const Primitive& p) {
                return p.area.width == 5 && p.area.height == 5;
            });
            EXPECT_EQ(markers, 6 * 5 + 2); // and one in each legend entry
            EXPECT_NE(std::find(texts.begin(), texts.end(), "0.2"), texts.end());
        }
    }
}

TEST(LinePanels, EachPartOfAGroupLabelHasAColumnOfItsOwn) {
    // Two further varied parameters name a row of panels by two parts; written upright in one
    // column of the panel's height, the second was cut off.
    const std::vector<PanelLine> lines = {{{{0.1, 0.5, 0.05}, {0.2, 0.45, 0.02}}}};
    PanelGrid grid = Grid(lines, {0.1, 0.2});
    for (Panel& panel : grid.panels) {
        if (!panel.group.empty()) {
            panel.group = "model = garch, innovations = student";
        }
    }
    RecordingSurface surface;
    DrawPanelGrid(surface, grid);
    // Two parts take two label columns of 34 each: 68 + 1200 + 190 = 1458.
    EXPECT_EQ(PanelGridWidth(grid), 2 * 34 + 3 * 400 + 190);
    std::vector<double> lefts;
    for (const Primitive& p : surface.primitives()) {
        if (p.text == "model = garch" || p.text == "innovations = student") {
            EXPECT_LE(p.area.left + p.area.width, 2 * 34) << p.text;
            lefts.push_back(p.area.left);
        }
    }
    ASSERT_EQ(lefts.size(), 4u); // two rows of panels, two parts each
    EXPECT_NE(lefts[0], lefts[1]);
    // One part: the layout of one column, as before.
    EXPECT_EQ(PanelGridWidth(Grid(lines, {0.1, 0.2})), 34 + 3 * 400 + 190);
}

} // namespace
} // namespace zorvane

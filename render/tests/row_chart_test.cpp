// The single-run chart on the recording surface: drawing order, markers, figures and legend.
#include <algorithm>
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
using test::LinesIn;

const Pen kPricePen = SolidPen(MakeRgb(190, 40, 210));
const Pen kEquityPen = SolidPen(MakeRgb(210, 140, 160));
const Pen kTrendPen = SolidPen(MakeRgb(0, 0, 0));

// One run: prices seed + trend (no noise), signals as given.
struct Series {
    // N is the index of the last point: points run from 0 to N, so each array holds N + 1 entries
    // and a full curve has N segments.
    int N;
    double seed;
    std::vector<double> noise, trend;
    std::vector<int> signal;

    Series(int n, double seedPrice)
        : N(n), seed(seedPrice), noise(static_cast<std::size_t>(n) + 1, 0.0),
          trend(static_cast<std::size_t>(n) + 1, 0.0), signal(static_cast<std::size_t>(n) + 1, 0) {}
    // Price from point `from` on.
    void PriceFrom(int from, double price) {
        // The price at a point is seed + noise + trend, so with zero noise a trend of price - seed
        // gives the wanted price. A later call overwrites from its own point on, so steps must be
        // set from left to right.
        for (int i = from; i <= N; ++i) {
            trend[static_cast<std::size_t>(i)] = price - seed;
        }
    }
    // m is the window of the signal. Signal entry i belongs to point i + m + 1: with m = 5, entry
    // 0 is point 6 and entry 94 is point 100.
    RecordingSurface Draw(int m) const {
        RecordingSurface s;
        DrawRow(s, noise.data(), trend.data(), N, seed, signal.data(), m);
        return s;
    }
};

// The trend's pen is black like the caller's: its curve is the black run after the equity curve.
std::vector<Primitive> TrendCurve(const RecordingSurface& s) {
    // Walks back from the end to just after the last equity line, then keeps the black lines from
    // there on. The kind check leaves out the dots, texts and legend bars that also follow the
    // equity curve. Without an equity line the search ends at 0 and the whole recording is
    // scanned.
    const std::vector<Primitive>& all = s.primitives();
    std::size_t at = all.size();
    while (at > 0 && all[at - 1].pen != kEquityPen) {
        --at;
    }
    std::vector<Primitive> out;
    for (; at < all.size(); ++at) {
        if (all[at].kind == Kind::Line && all[at].pen == kTrendPen) {
            out.push_back(all[at]);
        }
    }
    return out;
}

// The row a polyline passes at column x (the start of the segment that begins there).
int RowAt(const std::vector<Primitive>& curve, int x) {
    // Only the starts of segments are compared, so a column inside a segment is not interpolated.
    // The last point starts no segment and is taken from the final x2 below; any other miss
    // records a failure and returns -1.
    for (const Primitive& p : curve) {
        if (p.x1 == x) {
            return p.y1;
        }
    }
    if (!curve.empty() && curve.back().x2 == x) {
        return curve.back().y2;
    }
    ADD_FAILURE() << "no point at column " << x;
    return -1;
}

struct Dot {
    int x, y, width, height;
    Rgb color;
};

std::vector<Dot> Dots(const RecordingSurface& s) {
    std::vector<Dot> out;
    for (const Primitive& p : s.Of(Kind::Ellipse)) {
        // Ordered corners keep width and height from being negative whichever way the ellipse was
        // given. The centre is the midpoint in whole pixels: a box from 49 to 55 gives 52 and a
        // width of 6.
        const PixelBox b = OrderCorners(p.x1, p.y1, p.x2, p.y2);
        out.push_back({(b.left + b.right) / 2, (b.top + b.bottom) / 2, b.right - b.left,
                       b.bottom - b.top, p.brush.color});
        // Brush and pen are checked here, so each test that collects dots also checks that they
        // are hatched in style 6 and outlined with the default pen.
        EXPECT_EQ(p.brush.kind, Brush::Kind::Hatch);
        EXPECT_EQ(p.brush.hatchStyle, 6);
        EXPECT_EQ(p.pen, DefaultPen());
    }
    return out;
}

// Returns the first match, or null if there is none. The pointer leads into the surface's own
// list, so the surface must outlive it; keep the surface in a variable and do not pass a
// temporary.
const Primitive* FindText(const RecordingSurface& s, const Font& font) {
    for (const Primitive& p : s.primitives()) {
        if (p.kind == Kind::Text && p.font == font) {
            return &p;
        }
    }
    return nullptr;
}

const Primitive* FindText(const RecordingSurface& s, const std::string& prefix) {
    for (const Primitive& p : s.primitives()) {
        if (p.kind == Kind::Text && p.text.rfind(prefix, 0) == 0) {
            return &p;
        }
    }
    return nullptr;
}

// N 100, m 5: one trade from point 6 (10.00) to point 100, the price 10.75 from point 51 on.
Series ProfitRun() {
    Series run(100, 10);
    run.PriceFrom(51, 10.75);
    run.signal[0] = 1;   // point 6
    run.signal[94] = -1; // point 100
    return run;
}

TEST(DrawRowTest, PaintsInTheDocumentedOrder) {
    const RecordingSurface s = ProfitRun().Draw(5);
    const std::vector<Primitive>& all = s.primitives();
    ASSERT_GT(all.size(), 10u);
    // Background, box, then the frame of the axes.
    EXPECT_EQ(all[0].kind, Kind::Rectangle);
    EXPECT_EQ(all[0].brush.color, MakeRgb(253, 255, 255));
    EXPECT_EQ(all[1].kind, Kind::Rectangle);
    EXPECT_EQ(all[1].brush.color, MakeRgb(230, 250, 240));
    EXPECT_EQ(all[2].kind, Kind::Line);

    // Index of the first primitive of each later step.
    auto first = [&](auto pred) {
        return std::find_if(all.begin(), all.end(), pred) - all.begin();
    };
    const auto price = first([](const Primitive& p) { return p.pen == kPricePen; });
    const auto seedLabel = first([](const Primitive& p) {
        return p.kind == Kind::Text && p.font == FaceFont("Rerpetua", 10);
    });
    const auto dots = first([](const Primitive& p) { return p.kind == Kind::Ellipse; });
    const auto equity = first([](const Primitive& p) { return p.pen == kEquityPen; });
    const auto drawdownDots = first([](const Primitive& p) {
        return p.kind == Kind::Ellipse && p.brush.color == MakeRgb(185, 155, 154);
    });
    // The trend: the 100 black lines just before the two figures and the legend.
    const auto trend = static_cast<long>(all.size()) - 8 - 100;
    // The 8 primitives after the trend are two figures, three legend bars and three labels. An
    // ellipse right before it shows that the drawdown dots come first and that the run of black
    // lines starts exactly here.
    EXPECT_EQ(all[static_cast<std::size_t>(trend)].pen, kTrendPen);
    EXPECT_EQ(all[static_cast<std::size_t>(trend) - 1].kind, Kind::Ellipse);
    const auto profit = first([](const Primitive& p) { return p.text.rfind("profit: ", 0) == 0; });
    const auto drawdown =
        first([](const Primitive& p) { return p.text.rfind("drawdown: ", 0) == 0; });
    const auto legend = first([](const Primitive& p) {
        return p.kind == Kind::Rectangle && p.brush.color == MakeRgb(210, 140, 160);
    });
    const auto legendText =
        first([](const Primitive& p) { return p.font == FaceFont("Monotype Corsiva", 20); });
    const std::vector<long> order = {price, seedLabel, dots,     equity, drawdownDots,
                                     trend, profit,    drawdown, legend, legendText};
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    // A step that is not found has the index all.size(). With the indices in order, legendText is
    // the largest, so finding it below all.size() means that the steps before it were found as
    // well.
    EXPECT_LT(legendText, static_cast<long>(all.size()));

    // Hands the surface back with the caller's objects.
    EXPECT_EQ(s.pen(), DefaultPen());
    EXPECT_EQ(s.brush(), DefaultBrush());
    EXPECT_EQ(s.font(), DefaultFont());
}

TEST(DrawRowTest, MarkersSitOnThePriceCurveAtIntegerColumns) {
    // N 100, m 5: markers at points 6 to 100, columns 52 to 400.
    const RecordingSurface s = ProfitRun().Draw(5);
    const std::vector<Dot> dots = Dots(s);
    ASSERT_EQ(dots.size(), 4u); // entry, exit, two drawdown ends
    const std::vector<Primitive> curve = LinesIn(s, kPricePen);
    // The box is 370 columns wide from column 30, so with N = 100 a point takes 3.7 columns. Point
    // 6 falls at 22.2, cut to 22, hence column 52; point 100 falls at 30 + 370 = 400.
    EXPECT_EQ(dots[0].x, 52);
    EXPECT_EQ(dots[0].y, RowAt(curve, 52)); // point 6 on the curve: 30 + trunc(6 * 3.7)
    EXPECT_EQ(dots[0].color, MakeRgb(0, 0, 200));
    EXPECT_EQ(dots[0].width, 6);
    EXPECT_EQ(dots[0].height, 6);
    EXPECT_EQ(dots[1].x, 400);
    EXPECT_EQ(dots[1].y, RowAt(curve, 400));
    EXPECT_EQ(dots[1].color, MakeRgb(200, 0, 0));
}

TEST(DrawRowTest, MarkerColumnsAreIntegerWhileTheCurveStepIsRounded) {
    // N 11, m 3: the signal entry 7 is point 11, drawn on column 400; the curve ends on 399.
    Series run(11, 10);
    run.PriceFrom(6, 12);
    run.signal[7] = -1;
    const RecordingSurface s = run.Draw(3);
    const std::vector<Primitive> curve = LinesIn(s, kPricePen);
    ASSERT_EQ(curve.size(), 11u);
    // 370 / 11 is about 33.64. A step rounded below that puts point 11 a little short of 370
    // columns, which truncates to 369 and gives column 399. Whole-number arithmetic, 11 * 370 /
    // 11, reaches column 400 for the marker. Its row is still that of the curve's last point.
    EXPECT_EQ(curve.back().x2, 399);
    const std::vector<Dot> dots = Dots(s);
    ASSERT_FALSE(dots.empty());
    EXPECT_EQ(dots[0].x, 400);
    EXPECT_EQ(dots[0].y, curve.back().y2);
    EXPECT_EQ(dots[0].color, MakeRgb(200, 0, 0));
}

TEST(DrawRowTest, ProfitAndDrawdownFiguresAreRightAlignedInFivePlaces) {
    // A rising equity curve: profit 7.50, no drawdown, both drawdown ends on point 0.
    const RecordingSurface gain = ProfitRun().Draw(5);
    const Primitive* profit = FindText(gain, "profit: ");
    ASSERT_NE(profit, nullptr);
    // The price gains 0.75 and the figure reads 7.50, ten times as much. Four characters in a
    // width of five leave one blank of padding, so two blanks follow the colon.
    EXPECT_EQ(profit->text, "profit:  7.50$,");
    EXPECT_EQ(profit->x1, 85);
    EXPECT_EQ(profit->y1, 5);
    EXPECT_EQ(profit->font, DefaultFont());
    const Primitive* drawdown = FindText(gain, "drawdown: ");
    ASSERT_NE(drawdown, nullptr);
    EXPECT_EQ(drawdown->text, "drawdown:  0.00$,");
    EXPECT_EQ(drawdown->x1, 181);
    EXPECT_EQ(drawdown->y1, 5);
    std::vector<Dot> dots = Dots(gain);
    ASSERT_EQ(dots.size(), 4u);
    // With no drawdown both ends fall on point 0, at column 30 and on the same row. These dots are
    // 8 pixels high, the trade markers 6.
    EXPECT_EQ(dots[2].x, 30);
    EXPECT_EQ(dots[3].x, 30);
    EXPECT_EQ(dots[2].y, dots[3].y);
    EXPECT_EQ(dots[2].width, 6);
    EXPECT_EQ(dots[2].height, 8);
    EXPECT_EQ(dots[2].color, MakeRgb(185, 155, 154));

    // A loss of six characters leaves one blank; the drawdown runs from point 0 to point 100.
    Series run(100, 10);
    run.PriceFrom(51, 8.775);
    // The trade is never closed, so the figure is the loss of the open position: (8.775 - 10) * 10
    // = -12.25. Without an exit marker three dots remain, the entry and the two drawdown ends.
    run.signal[0] = 1;
    const RecordingSurface loss = run.Draw(5);
    ASSERT_NE(FindText(loss, "profit: "), nullptr);
    EXPECT_EQ(FindText(loss, "profit: ")->text, "profit: -12.25$,");
    EXPECT_EQ(FindText(loss, "drawdown: ")->text, "drawdown: 12.25$,");
    dots = Dots(loss);
    ASSERT_EQ(dots.size(), 3u);
    const std::vector<Primitive> equity = LinesIn(loss, kEquityPen);
    EXPECT_EQ(dots[1].x, 30);
    EXPECT_EQ(dots[1].y, 40); // the equity's top, its own scale
    EXPECT_EQ(dots[2].x, 400);
    EXPECT_EQ(dots[2].y, 230);
    EXPECT_EQ(RowAt(equity, 30), 40);
    EXPECT_EQ(RowAt(equity, 400), 230);
}

TEST(DrawRowTest, StartingPriceLabelStandsOnTheRowOfTheSeed) {
    // Prices 10 and 10.5 (k = 380): the seed 10.25 lies on row 230 - 95.
    Series run(20, 10.25);
    // This also puts point 0 at 10, which the later reset of trend[0] undoes. Prices span 10 to
    // 10.5 over 190 rows, or 380 rows a unit, so the seed lies 0.25 * 380 = 95 rows above row 230,
    // on row 135.
    run.PriceFrom(0, 10);
    run.PriceFrom(10, 10.5);
    run.trend[0] = 0; // point 0 is the seed itself
    const RecordingSurface s = run.Draw(3);
    const Primitive* label = FindText(s, FaceFont("Rerpetua", 10));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text, "10.2"); // "%3.1f" of 10.25 rounds to even
    EXPECT_EQ(label->x1, 10);
    EXPECT_EQ(label->y1, 135);
    EXPECT_EQ(label->font, FaceFont("Rerpetua", 10));
}

TEST(DrawRowTest, TheTrendSpansTheBoxOnItsOwnScale) {
    Series run(50, 10);
    for (int i = 0; i <= 50; ++i) {
        run.trend[static_cast<std::size_t>(i)] = 0.01 * i; // 0.5 in all
        // The noise swings by 6 while the trend rises by 0.5. On the price's scale the trend would
        // cover only about 15 of the 190 rows; reaching from 230 to 40 shows that it has a scale
        // of its own.
        run.noise[static_cast<std::size_t>(i)] = (i % 2 == 0 ? 3.0 : -3.0);
    }
    const std::vector<Primitive> trend = TrendCurve(run.Draw(3));
    ASSERT_EQ(trend.size(), 50u);
    EXPECT_EQ(trend.front().y1, 230);
    EXPECT_EQ(trend.back().y2, 40);
}

TEST(DrawRowTest, AFlatRunLiesOnTheBottomRow) {
    // The highest value of each curve equals its lowest, so there is no span to divide by. All 100
    // segments, and the label of the seed, must then lie on the bottom row.
    const Series run(100, 10.3); // no noise, no trend, no trade
    const RecordingSurface s = run.Draw(5);
    for (const std::vector<Primitive>& curve :
         {LinesIn(s, kPricePen), LinesIn(s, kEquityPen), TrendCurve(s)}) {
        ASSERT_EQ(curve.size(), 100u);
        for (const Primitive& p : curve) {
            EXPECT_EQ(p.y1, 230);
            EXPECT_EQ(p.y2, 230);
        }
    }
    ASSERT_NE(FindText(s, FaceFont("Rerpetua", 10)), nullptr);
    EXPECT_EQ(FindText(s, FaceFont("Rerpetua", 10))->text, "10.3");
    EXPECT_EQ(FindText(s, FaceFont("Rerpetua", 10))->y1, 230);
    EXPECT_EQ(FindText(s, "profit: ")->text, "profit:  0.00$,");
}

TEST(DrawRowTest, LegendBarsAndLabels) {
    const RecordingSurface s = ProfitRun().Draw(5);
    std::vector<Primitive> bars;
    for (const Primitive& p : s.Of(Kind::Rectangle)) {
        if (p.y1 >= 280) {
            bars.push_back(p);
        }
    }
    ASSERT_EQ(bars.size(), 3u);
    const struct {
        int left, right;
        Rgb color;
    } expected[] = {{30, 60, MakeRgb(210, 140, 160)},
                    {170, 200, MakeRgb(190, 40, 210)},
                    {310, 340, MakeRgb(0, 0, 0)}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(OrderCorners(bars[i].x1, bars[i].y1, bars[i].x2, bars[i].y2),
                  (PixelBox{expected[i].left, 280, expected[i].right, 283}));
        EXPECT_EQ(bars[i].brush, HatchBrush(6, expected[i].color));
    }
    const std::vector<Primitive> texts = s.Of(Kind::Text);
    ASSERT_GE(texts.size(), 3u);
    // The legend's labels are the last three texts of the chart. The pointer moves on once per
    // expected label and is not read after the third.
    const Primitive* last = &texts[texts.size() - 3];
    const struct {
        const char* text;
        // The first two labels start 5 pixels right of their bars (60 to 65, 200 to 205), the
        // third on the edge of its bar at 340.
        int x;
    } labels[] = {{"curve of profit", 65}, {"curve of stock", 205}, {"trand", 340}};
    for (const auto& label : labels) {
        EXPECT_EQ(last->text, label.text);
        EXPECT_EQ(last->x1, label.x);
        EXPECT_EQ(last->y1, 270);
        EXPECT_EQ(last->font, FaceFont("Monotype Corsiva", 20));
        ++last;
    }
}

TEST(RowAnnotationsTest, FiveTextsInOrderInTheCallersFont) {
    const struct {
        // Passed through SideOf: 0 is the base side, 1 and 2 are both the test side.
        int show;
        Criterion criterion;
        // Printed with two decimals in five places. 0.005 reads 0.01 because the nearest double
        // lies just above the half.
        double level;
        int window;
        std::vector<std::string> texts;
    } cases[] = {
        {0,
         Criterion::Income,
         0.005,
         3,
         {"Row: base,", "type optim.: profit", "Parameters Strategy:", "p_level= 0.01", "m=    3"}},
        {1,
         Criterion::Ratio,
         0.1878125,
         7,
         {"Row: test,", "type optim.: pr./dr.", "Parameters Strategy:", "p_level= 0.19",
          "m=    7"}},
        {2,
         Criterion::Ratio,
         0.0293750,
         12345,
         {"Row: test,", "type optim.: pr./dr.", "Parameters Strategy:", "p_level= 0.03",
          "m=12345"}},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh surface, so the recording holds nothing but the five notes. Their
        // places and font do not depend on the case.
        RecordingSurface s;
        DrawRowAnnotations(s, SideOf(c.show), c.criterion, c.level, c.window);
        EXPECT_EQ(s.Texts(), c.texts);
        const std::vector<Primitive> texts = s.Of(Kind::Text);
        ASSERT_EQ(texts.size(), 5u);
        const int places[5][2] = {{10, 5}, {300, 5}, {440, 60}, {450, 80}, {450, 100}};
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(texts[i].x1, places[i][0]);
            EXPECT_EQ(texts[i].y1, places[i][1]);
            EXPECT_EQ(texts[i].font, DefaultFont());
        }
    }
}

} // namespace
} // namespace zorvane

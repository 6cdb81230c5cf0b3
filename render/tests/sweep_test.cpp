// Extreme parameter records and degenerate data through the single-run chart and the histogram
// panels: everything draws, every coordinate stays in the saturated range, nothing overflows
// (the sanitizer build runs this too).
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/random.h"
#include "core/series.h"
#include "core/signal.h"
#include "render/charts.h"
#include "render/pages.h"
#include "render/recording_surface.h"

namespace zorvane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// A chart adds at most a few hundred pixels to a saturated coordinate.
void ExpectBounded(const RecordingSurface& s) {
    // Working in long long keeps the bound and the absolute value from overflowing for any int,
    // INT_MIN included.
    const long long bound = static_cast<long long>(kPixelLimit) + 1000;
    for (const Primitive& p : s.primitives()) {
        for (int v : {p.x1, p.y1, p.x2, p.y2}) {
            // The assertion leaves only this helper: after a failure the pen, brush and font
            // checks are skipped, but the calling test goes on.
            ASSERT_LE(std::llabs(v), bound);
        }
    }
    EXPECT_EQ(s.pen(), DefaultPen());
    EXPECT_EQ(s.brush(), DefaultBrush());
    EXPECT_EQ(s.font(), DefaultFont());
}

struct Record {
    int N;
    double noise, seed, lambda, angleAverage, angleVariation;
};

TEST(SweepTest, ParameterRecordsAtTheirEndsDrawTheWholeChart) {
    // The records push one or a few parameters at a time to an end: N to 10 and 1050, the others
    // to zero, to negative values, and to 1e300 or 1e-300, where products can overflow or vanish.
    const Record records[] = {
        {10, 0.1, 10.3, 0.09, 0, 0.01},
        {1050, 0.1, 10.3, 0.09, 0, 0.01},
        {10, -1, 10.3, 0.09, 0, 0.01},
        {1050, 10000, 10.3, 0.09, 0, 0.01},
        {100, 0.1, 1e300, 0.09, 0, 0.01},
        {100, 0.1, -1e300, 0.09, 0, 0.01},
        {100, 0.1, 0, 0.09, 0, 0.01},
        {100, 0.1, 10.3, 1e300, 1e300, 1e300},
        {100, 0.1, 10.3, 1e-300, 1e-300, 1e-300},
        {100, 0.1, 10.3, -5, -1e300, -1e300},
        {1050, 10000, 1e300, 1e300, -1e300, 1e300},
        {10, 0, 10.3, 0.09, 0, 0},
        {100, 0.1, 10.3, 0, 0, 0},
        {100, 1e300, 10.3, 0.09, 1e300, 0.01},
    };
    // One generator serves all records and is not seeded again, so inserting or moving a record
    // can change the random numbers of those after it.
    Generator gen;
    gen.seed(1);
    for (const Record& r : records) {
        const std::size_t points = static_cast<std::size_t>(r.N) + 1;
        std::vector<double> noise(points), trend(points), price(points);
        GenBrownian(r.noise, r.N, noise.data(), gen);
        GenTrend(r.lambda, r.angleAverage, r.angleVariation, r.N, trend.data(), gen);
        // Only the signal needs the price as a series; DrawRow gets the noise, trend and seed that
        // it was made from.
        MakePrice(noise.data(), trend.data(), r.N, r.seed, price.data());
        for (int m : {3, 7}) {
            std::vector<int> signal(points, 0);
            CalcSignal(signal.data(), price.data(), r.N, m, 0.1878125);
            RecordingSurface s;
            DrawRow(s, noise.data(), trend.data(), r.N, r.seed, signal.data(), m);
            DrawRowAnnotations(s, Side::Base, Criterion::Ratio, 0.1878125, m);
            SCOPED_TRACE(testing::Message() << "N " << r.N << " noise " << r.noise << " seed "
                                            << r.seed << " lambda " << r.lambda << " m " << m);
            // No label may be dropped, however extreme the data: the count below is 24 + 1 + 2 + 3
            // + 5 = 35 for each record and window.
            ExpectBounded(s);
            // 11 + 13 scale labels, the seed, two figures, three legend labels, five notes.
            EXPECT_EQ(s.Of(Primitive::Kind::Text).size(), 35u);
        }
    }
}

TEST(SweepTest, NonNumbersInfinitiesAndFlatSeriesDraw) {
    const int N = 60;
    const std::size_t points = N + 1;
    // Sums matter here as much as single values: 1e308 taken three times exceeds the largest
    // double, about 1.8e308; infinity and its negative add up to NaN; and -1e300 with 1e300
    // cancels to a flat 0.
    const struct {
        double noise, trend, seed;
    } fills[] = {
        {kNaN, 0, 10},  {0, kNaN, 10},  {0, 0, kNaN},      {1e308, 1e308, 1e308},
        {kInf, 0, 10},  {-kInf, 0, 10}, {0, 0, 0},         {0, 0, 1e300},
        {1e-300, 0, 0}, {0, 0, -1},     {kInf, -kInf, 10}, {0, -1e300, 1e300},
    };
    for (const auto& f : fills) {
        for (bool alternate : {false, true}) {
            std::vector<double> noise(points, f.noise), trend(points, f.trend);
            std::vector<int> signal(points, 0);
            for (std::size_t i = 0; i < points; ++i) {
                // Puts ordinary noise between the extreme points: with NaN noise the even points
                // stay NaN and the odd ones become finite. A NaN trend or seed still makes each
                // price NaN.
                if (alternate && i % 2 == 1) {
                    noise[i] = 0.5; // some points finite, some not
                }
                signal[i] = static_cast<int>(i % 3) - 1;
            }
            RecordingSurface s;
            DrawRow(s, noise.data(), trend.data(), N, f.seed, signal.data(), 3);
            SCOPED_TRACE(testing::Message() << f.noise << " " << f.trend << " " << f.seed);
            ExpectBounded(s);
        }
    }
}

TEST(SweepTest, HistogramPanelsWithExtremeData) {
    // An empty set, whose data() may be null; all zeros, where the tallest bar gives no scale to
    // divide by; two counts of INT_MAX, whose sum does not fit an int; and negative counts.
    const std::vector<std::vector<int>> countSets = {
        {},
        {0},
        {1},
        std::vector<int>(113, 0),
        std::vector<int>(113, 2006),
        {INT_MAX, 1, 0, INT_MAX},
        {INT_MIN, 5, -3, 0},
        {-1, -2, -3},
    };
    // Used for both max and min, so equal and reversed ends occur too. With 8 count sets, 25 pairs
    // and 6 origins the loops fill 1200 surfaces with two panels each.
    const double values[] = {0, 1, -1e300, kInf, kNaN};
    const double origins[] = {28, 258.5, -1e300, 1e300, kNaN, kInf};
    for (const std::vector<int>& counts : countSets) {
        for (double max : values) {
            for (double min : values) {
                for (double origin : origins) {
                    RecordingSurface s;
                    DrawHist(s, max, min, counts.data(), static_cast<int>(counts.size()), origin,
                             150);
                    // The origin was tried as x above and is tried as y here. Both panels go on
                    // one surface, so the second also starts from whatever state the first left.
                    DrawHist(s, max, min, counts.data(), static_cast<int>(counts.size()), 258,
                             origin);
                    ExpectBounded(s);
                }
            }
        }
    }
    // More bins than the 194 columns of a panel: a step of 0, every bar on the first column.
    const std::vector<int> many(1000, 7);
    RecordingSurface s;
    DrawHist(s, 1e300, -1e300, many.data(), 1000, 28, 150);
    ExpectBounded(s);
}

TEST(SweepTest, HistogramPageWithNonNumbersAndShortBins) {
    SampleSummary summary;
    summary.base.income.max = kInf;
    summary.base.income.min = -kInf;
    summary.base.ratio.max = kNaN;
    summary.base.ratio.min = kNaN;
    summary.test.income.max = 1e300;
    summary.test.income.min = -1e300;
    summary.base.income.mean = kNaN;
    summary.base.drawdown.mean = kInf;
    summary.base.ratio.mean = -kInf;
    summary.test.income.variance = 1e300;
    summary.test.drawdown.variance = -1e300;
    summary.test.ratio.variance = kNaN;
    summary.base.income.counts = {1, 2};
    summary.test.ratio.counts = std::vector<int>(113, 0);
    for (const Side show : {Side::Base, Side::Test}) {
        // The bin count is passed apart from the counts and mostly disagrees with their lengths,
        // which are 2 and 113 for the two sets filled above. Zero, negative and huge values must
        // still give a bounded page.
        for (int bins : {-5, 0, 1, 10, 113, INT_MAX}) {
            RecordingSurface s;
            DrawHistPage(s, summary, show, bins);
            ExpectBounded(s);
        }
    }
}

} // namespace
} // namespace zorvane

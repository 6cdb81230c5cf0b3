/*
 * Checks the over-fitting estimate plot from two sides: the binning as plain numbers, and the
 * whole drawing through a surface that records primitives instead of painting. The binning test
 * compares hand-worked figures. The drawing test builds data of varied size and completeness,
 * draws it, then searches the recorded texts and bounds the recorded fills, so it needs no fonts
 * or image.
 */
#include "render/estimators_plot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/recording_surface.h"

namespace zorvane {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(EstimatorsPlot, BinsOfTheEstimate) {
    EstimatorsPlotData data;
    // Estimate, over-fitted: 0 and 0.05 share the first bin, 0.1 opens the second, 1 is in the
    // last, a NaN is in none.
    data.estimate = {0, 0.05, 0.1, 0.95, 1, kNaN};
    data.overfit = {1, 0, 1, 1, 0, 1};
    const std::vector<EstimateBin> bins = BinEstimates(data);
    // An assertion, not an expectation, because the indexing below would run past a shorter
    // vector.
    ASSERT_EQ(bins.size(), 10u);
    EXPECT_EQ(bins[0].pairs, 2);
    // (0 + 0.05) / 2 = 0.025, and one of the two flags is set, hence the share of 0.5.
    EXPECT_EQ(bins[0].meanEstimate, 0.025);
    EXPECT_EQ(bins[0].shareOverfit, 0.5);
    EXPECT_EQ(bins[1].pairs, 1);
    EXPECT_EQ(bins[9].pairs, 2);
    EXPECT_EQ(bins[9].shareOverfit, 0.5);
    EXPECT_EQ(bins[9].high, 1.0);
    EXPECT_EQ(bins[5].pairs, 0);
    // An empty bin has no mean; NaN never equals itself, so it takes isnan to test it.
    EXPECT_TRUE(std::isnan(bins[5].meanEstimate));
}

// Dots for a few pairs, bins for many, empty groups and missing figures: everything stays on
// the 800 by 800 area.
TEST(EstimatorsPlot, StaysOnTheArea) {
    // The second pass adds curves and rejections.
    for (int tests = 0; tests < 2; ++tests)
        for (std::size_t pairs : {std::size_t{0}, std::size_t{7}, kEstimatorDotLimit + 1}) {
            SCOPED_TRACE(pairs);
            SCOPED_TRACE(tests);
            EstimatorsPlotData data;
            data.subtitle = "subtitle";
            for (std::size_t i = 0; i < pairs; ++i) {
                // Cycles through 0, 0.1 up to 1, so with more than ten pairs both ends of the
                // range occur.
                data.estimate.push_back(static_cast<double>(i % 11) / 10);
                data.overfit.push_back(i % 3 == 0 ? 1 : 0);
            }
            data.meanEstimate = pairs == 0 ? kNaN : 0.4;
            data.measuredPbo = pairs == 0 ? kNaN : 0.6;
            data.groups = {{"0-0.5", 3, 0.5, 1.0}, {"0.5-0.9", 0, kNaN, kNaN}, {"0.9-1", 1, 1, 0}};
            if (tests == 1) {
                // Shares beyond 0..1 and missing ones, a curve of one point and an empty one.
                data.curves = {{"CSCV estimate", 0.5, {{0, 0}, {0.5, 0.7}, {1, 1}}},
                               {"DSR", kNaN, {{0.2, 1.5}}},
                               {"PSR", 0.4, {}}};
                data.rejections = {{"RC", 0.05, 0.01},
                                   {"SPA-c", kNaN, kNaN},
                                   {"PSR", 1.2, 0.3},
                                   {"DSR", -0.1, kNaN}};
                data.trendless = pairs == 7;
            }
            RecordingSurface surface;
            DrawEstimatorsPlot(surface, data);
            const auto texts = surface.Texts();
            EXPECT_NE(std::find(texts.begin(), texts.end(), "subtitle"), texts.end());
            EXPECT_NE(std::find(texts.begin(), texts.end(), "0.5-0.9"), texts.end());
            // The name must appear even though both its figures are NaN, and only when rejections
            // were given.
            EXPECT_EQ(std::find(texts.begin(), texts.end(), "SPA-c") != texts.end(), tests == 1);
            for (const Primitive& p : surface.primitives()) {
                if (p.kind != Primitive::Kind::FillArea) {
                    continue;
                }
                // A NaN coordinate fails these comparisons too, so missing figures cannot leak
                // into a fill.
                EXPECT_GE(p.area.left, 0);
                EXPECT_GE(p.area.top, 0);
                EXPECT_LE(p.area.left + p.area.width, kDrawingWidth);
                EXPECT_LE(p.area.top + p.area.height, kDrawingHeight);
            }
        }
}

} // namespace
} // namespace zorvane

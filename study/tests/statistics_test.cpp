/*
 * Pins the numerical conventions of the statistics functions with exact expected values, so a
 * change in rounding, divisor or bin rule shows as a failure. The small functions are tested
 * first: moments, extremes with bins, and the ratio series. SummarizeSample is then checked
 * against the same rules on a base and a test side at once. Output variables are mostly filled
 * with values no correct result would leave there, so an output that is never written is caught
 * too.
 */
#include "study/statistics.h"

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zorvane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(MeanVar, PopulationMomentsFromTheReciprocalCount) {
    struct Case {
        std::vector<double> values;
        double mean;
        double variance;
    };
    // The variance is the mean of the squares minus the square of the mean. For 1, 2, 3, 4 the
    // mean is 0.25 * 10 = 2.5 and the variance 0.25 * 30 - 6.25 = 1.25; a divisor of n - 1 would
    // give about 1.67.
    const Case cases[] = {
        {{1, 2, 3, 4}, 2.5, 1.25}, // divisor n, not n - 1
        {{7.3}, 7.3, 0.0},
        // (1/3) * 5 is one bit below 5 / 3: the mean is the reciprocal times the sum.
        {{1, 1, 3}, (1.0 / 3) * 5, (1.0 / 3) * 11 - ((1.0 / 3) * 5) * ((1.0 / 3) * 5)},
    };
    for (const Case& c : cases) {
        double mean = -1;
        double variance = -1;
        MeanVar(&mean, &variance, c.values.data(), static_cast<int>(c.values.size()));
        // Compared exactly, not within a tolerance, because the order of the arithmetic is part of
        // what is tested.
        EXPECT_EQ(mean, c.mean);
        EXPECT_EQ(variance, c.variance);
    }
    // Guards the third case: if both forms gave the same double, that case could not tell a
    // multiplication by the reciprocal from a division.
    EXPECT_NE((1.0 / 3) * 5, 5.0 / 3);
}

// With a count of 0 the data pointer may be null. Both outputs start at 0, so not-a-number must
// really be written.
TEST(MeanVar, NoValuesGiveNotANumber) {
    double mean = 0;
    double variance = 0;
    MeanVar(&mean, &variance, nullptr, 0);
    EXPECT_TRUE(std::isnan(mean));
    EXPECT_TRUE(std::isnan(variance));
}

TEST(MinMaxHist, ExtremesAndBins) {
    struct Case {
        std::string name;
        std::vector<double> values;
        int bins;
        double largest;
        double smallest;
        std::vector<int> counts;
    };
    // The expected extremes show start values of 1e6 for the smallest and -1e6 for the largest,
    // which only values beyond them replace. For 2e6 and 3e6 the smallest therefore stays 1e6 and
    // the range is 2e6: 2e6 gives (1e6 * 2) / 2e6 = 1, and 3e6 gives 2, which is counted in the
    // last bin, 1. A quotient that is not a number, as with an infinite range, counts in bin 0.
    const Case cases[] = {
        {"smallest in bin 0, largest in the last", {0, 1, 2, 3, 4}, 4, 4, 0, {1, 1, 1, 2}},
        {"unsorted", {3.5, -1, 0.25, 2}, 3, 3.5, -1, {2, 0, 2}},
        {"all equal: zero range counted in bin 0", {2.5, 2.5, 2.5}, 3, 2.5, 2.5, {3, 0, 0}},
        {"one value", {-4}, 2, -4, -4, {1, 0}},
        {"all above +1000000", {2e6, 3e6}, 2, 3e6, 1e6, {0, 2}},
        {"all below -1000000", {-3e6, -2e6}, 2, -1e6, -3e6, {1, 1}},
        {"one value above +1000000", {5e6}, 3, 5e6, 1e6, {0, 0, 1}},
        {"no values", {}, 3, -1e6, 1e6, {0, 0, 0}},
        {"a not-a-number value", {0, kNaN, 1}, 2, 1, 0, {2, 1}},
        {"infinite values", {-kInf, 0, kInf}, 2, kInf, -kInf, {3, 0}},
        {"a range that overflows", {-1e308, 1e308}, 2, 1e308, -1e308, {2, 0}},
        {"one bin", {5, -5, 0}, 1, 5, -5, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> counts(static_cast<std::size_t>(c.bins), 77); // must be cleared
        double largest = 0;
        double smallest = 0;
        MinMaxHist(&largest, &smallest, c.values.data(), static_cast<int>(c.values.size()),
                   counts.data(), c.bins);
        EXPECT_EQ(largest, c.largest);
        EXPECT_EQ(smallest, c.smallest);
        EXPECT_EQ(counts, c.counts);
    }
}

TEST(MinMaxHist, BinsFollowTheQuotientNotTheEdges) {
    // q = ((x - smallest) * bins) / range, floored: for 0.3 of [0, 1] in 10 bins q = 3 exactly,
    // although 0.3 lies below the rounded edge 0.1 * 3 = 0.30000000000000004.
    const std::vector<double> values = {0, 0.3, 1};
    std::vector<int> counts(10);
    double largest = 0;
    double smallest = 0;
    MinMaxHist(&largest, &smallest, values.data(), 3, counts.data(), 10);
    // The largest value gives q = 10, one past the end, and is counted in bin 9. A comparison with
    // the edges would have put 0.3 in bin 2.
    EXPECT_EQ(counts, (std::vector<int>{1, 0, 0, 1, 0, 0, 0, 0, 0, 1}));
}

TEST(BuildRatios, OnlyDrawdownsStrictlyAboveOneTenMillionth) {
    // The next double above 1e-7. Together with 1e-7 itself it pins the comparison from both
    // sides.
    const double justAbove = std::nextafter(1e-7, 1.0);
    const std::vector<double> income = {5, 6, 7, -8, 9};
    const std::vector<double> drawdown = {0, 1e-7, justAbove, 2, -3};
    // The kept ratios are packed at the front: the incomes 7 and -8 from positions 2 and 3 land in
    // positions 0 and 1. The -1 marks entries that must stay unwritten.
    std::vector<double> ratio(income.size(), -1);
    const int R = BuildRatios(income.data(), drawdown.data(), 5, ratio.data());
    ASSERT_EQ(R, 2);
    EXPECT_EQ(ratio[0], 7 / justAbove);
    EXPECT_EQ(ratio[1], -4.0);
    EXPECT_EQ(ratio[2], -1.0); // untouched past R
}

int Sum(const std::vector<int>& counts) {
    return std::accumulate(counts.begin(), counts.end(), 0);
}

TEST(SummarizeSample, EachQuantityLandsInItsOwnMembers) {
    // Base and test differ everywhere, so a crossed wire shows.
    const std::vector<double> baseIncome = {10, -20, 30, 40};
    const std::vector<double> baseDrawdown = {5, 0, 10, 20};
    const std::vector<double> testIncome = {-1, -2, 3, 8};
    const std::vector<double> testDrawdown = {1, 1e-7, 2, 4};
    SampleSummary s;
    SummarizeSample(baseIncome.data(), baseDrawdown.data(), testIncome.data(), testDrawdown.data(),
                    4, 2, s);

    EXPECT_EQ(s.base.income.mean, 15);
    // The squares add up to 3000, so 0.25 * 3000 - 15 * 15 = 525.
    EXPECT_EQ(s.base.income.variance, 525);
    EXPECT_EQ(s.base.drawdown.mean, 8.75);
    EXPECT_EQ(s.test.income.mean, 2);
    // The brackets follow a running sum from the first value on, since adding doubles in another
    // order may round differently.
    EXPECT_EQ(s.test.drawdown.mean, 0.25 * (((1 + 1e-7) + 2) + 4));
    EXPECT_EQ(s.base.income.max, 40);
    EXPECT_EQ(s.base.income.min, -20);
    EXPECT_EQ(s.base.income.counts, (std::vector<int>{1, 3}));
    EXPECT_EQ(s.base.drawdown.max, 20);
    EXPECT_EQ(s.base.drawdown.min, 0);
    EXPECT_EQ(s.base.drawdown.counts, (std::vector<int>{2, 2}));
    EXPECT_EQ(s.test.income.max, 8);
    EXPECT_EQ(s.test.income.min, -2);
    EXPECT_EQ(s.test.income.counts, (std::vector<int>{2, 2}));
    EXPECT_EQ(s.test.drawdown.max, 4);
    EXPECT_EQ(s.test.drawdown.min, 1e-7);
    // The value 2 falls just short of bin 1: (2 - 1e-7) * 2 is slightly less than the range 4 -
    // 1e-7, so its quotient is below 1.
    EXPECT_EQ(s.test.drawdown.counts, (std::vector<int>{3, 1}));

    // Base ratios 2, 3, 2 (the zero drawdown left out); test ratios -1, 1.5, 2.
    EXPECT_EQ(s.base.ratioCount, 3);
    EXPECT_EQ(s.base.ratio.mean, (1.0 / 3) * 7);
    EXPECT_EQ(s.base.ratio.max, 3);
    EXPECT_EQ(s.base.ratio.min, 2);
    EXPECT_EQ(s.base.ratio.counts, (std::vector<int>{2, 1}));
    // The income -2 is left out because its drawdown is exactly 1e-7, not above it.
    EXPECT_EQ(s.test.ratioCount, 3);
    EXPECT_EQ(s.test.ratio.mean, (1.0 / 3) * 2.5);
    EXPECT_EQ(s.test.ratio.max, 2);
    EXPECT_EQ(s.test.ratio.min, -1);
    EXPECT_EQ(s.test.ratio.counts, (std::vector<int>{1, 2}));

    for (const auto* counts : {&s.base.income.counts, &s.base.drawdown.counts,
                               &s.test.income.counts, &s.test.drawdown.counts}) {
        EXPECT_EQ(Sum(*counts), 4);
    }
    // A ratio histogram holds only the kept ratios, so its total is the ratio count and not the
    // sample volume of 4.
    EXPECT_EQ(Sum(s.base.ratio.counts), s.base.ratioCount);
    EXPECT_EQ(Sum(s.test.ratio.counts), s.test.ratioCount);
}

TEST(SummarizeSample, EmptyRatioSeriesKeepsNotANumberAndTheStartExtremes) {
    // V = 1 with a run that never loses on either side.
    const double income = 12.5;
    const double drawdown = 0;
    SampleSummary s;
    s.base.ratio.counts.assign(7, 9); // replaced by B entries
    SummarizeSample(&income, &drawdown, &income, &drawdown, 1, 5, s);
    for (const auto* counts :
         {&s.base.income.counts, &s.base.drawdown.counts, &s.base.ratio.counts,
          &s.test.income.counts, &s.test.drawdown.counts, &s.test.ratio.counts}) {
        EXPECT_EQ(counts->size(), 5u);
    }
    EXPECT_EQ(s.base.income.mean, 12.5);
    EXPECT_EQ(s.base.income.variance, 0);
    EXPECT_EQ(s.base.income.counts, (std::vector<int>{1, 0, 0, 0, 0}));
    EXPECT_EQ(s.base.ratioCount, 0);
    EXPECT_EQ(s.test.ratioCount, 0);
    EXPECT_TRUE(std::isnan(s.base.ratio.mean));
    EXPECT_TRUE(std::isnan(s.base.ratio.variance));
    EXPECT_TRUE(std::isnan(s.test.ratio.mean));
    EXPECT_TRUE(std::isnan(s.test.ratio.variance));
    // A minimum above the maximum is what an empty series leaves behind, so check the ratio count
    // before using these extremes as a range.
    EXPECT_EQ(s.base.ratio.min, 1e6);
    EXPECT_EQ(s.base.ratio.max, -1e6);
    EXPECT_EQ(s.test.ratio.min, 1e6);
    EXPECT_EQ(s.test.ratio.max, -1e6);
    EXPECT_EQ(s.base.ratio.counts, (std::vector<int>(5, 0)));
    EXPECT_EQ(s.test.ratio.counts, (std::vector<int>(5, 0)));
}

} // namespace
} // namespace zorvane

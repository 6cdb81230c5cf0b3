/*
 * Checks the carry-over figures, which say how far a setting picked on base scores holds up on
 * test scores. Small hand-made surfaces go through a builder of parallel vectors into
 * ComputeCarryOver, and the results are compared with values worked out by hand, after the
 * percentile, rank correlation and setting lookup have been tested alone. Later tests run
 * RunSample and compare its own results with the grid surfaces it hands out. The last ones feed
 * the same pairs to CarryOverObserver, whose Finish must give the same bits as the computation on
 * kept surfaces, whatever order the pairs arrive in.
 */
#include "study/carry_over.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "study/sample.h"

namespace zorvane {
namespace {

// Serves both as bad input and, in expected values, as the mark for a figure that is not defined.
// NaN never compares equal to itself, so such results are checked with std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Scores of the default grid's 80 settings.
GridScores Surface(const std::function<double(int)>& score) {
    // The function is called twice per setting, so it must return the same value for the same k.
    // Scores and incomes are therefore equal, and the surface fits only the default grid.
    GridScores scores;
    for (int k = 0; k < DefaultGrid().Size(); ++k) {
        scores.score.push_back(score(k));
        scores.income.push_back(score(k));
    }
    return scores;
}

// A hand-made sample: per pair its two surfaces, the traded setting and the four results.
struct Sample {
    // The vectors run in parallel: entry i of each belongs to pair i. Add keeps their lengths
    // equal; tests that edit a vector directly must do the same unless they want a refusal.
    std::vector<GridScores> base, test;
    std::vector<int> windows;
    std::vector<double> levels;
    std::vector<double> baseIncome, baseDrawdown, testIncome, testDrawdown;

    void Add(GridScores b, GridScores t, int setting, double bi = 0, double bd = 0, double ti = 0,
             double td = 0) {
        base.push_back(b);
        test.push_back(t);
        // The setting is stored as a window and a level, the form in which ComputeCarryOver
        // receives it, so each test also goes through the way back to a grid index. Setting 18 is
        // window 4 with level 2, since 18 = 1 * 16 + 2 and the windows start at 3.
        windows.push_back(DefaultGrid().WindowOf(setting));
        levels.push_back(DefaultGrid().LevelOf(setting));
        baseIncome.push_back(bi);
        baseDrawdown.push_back(bd);
        testIncome.push_back(ti);
        testDrawdown.push_back(td);
    }
    // No grid is passed, so the default one applies, matching the 80 entries that Surface makes.
    CarryOver Compute(Criterion criterion = Criterion::Income) const {
        return ComputeCarryOver(base, test, windows, levels, baseIncome, baseDrawdown, testIncome,
                                testDrawdown, criterion);
    }
};

// Sums the choice counts over all cells. The total covers pairs left out of the averages too, so
// it is compared with the number of pairs added, not with the pairs counted.
int TotalChoices(const CarryOver& c) {
    return std::accumulate(c.choiceCounts.cells.begin(), c.choiceCounts.cells.end(), 0);
}

// The expected values follow from the position h = (n - 1) * q in the sorted values, with linear
// interpolation between the two neighbours. For {4, 1, 3, 2} at 0.5, h = 1.5, halfway between 2
// and 3. The last case rules out computing upper minus lower first: 2e308 is beyond the range of a
// double.
TEST(CarryOverPercentile, InterpolatesBetweenOrderStatistics) {
    struct Case {
        std::vector<double> values;
        double q, expected;
    };
    std::vector<double> oneToTwentyOne(21);
    std::iota(oneToTwentyOne.begin(), oneToTwentyOne.end(), 1.0);
    const Case cases[] = {
        {{3, 1, 2}, 0.5, 2},        // odd count: the middle value
        {{4, 1, 3, 2}, 0.5, 2.5},   // even count: mean of the middle two
        {{1, 2, 2, 3}, 0.5, 2},     // tie at the median
        {{5, 5, 5, 5}, 0.95, 5},    // all equal
        {{7}, 0.05, 7},             // one value
        {oneToTwentyOne, 0.05, 2},  // h = 20 * 0.05 = 1 exactly
        {oneToTwentyOne, 0.95, 20}, // h = 19
        {{0, 10}, 0.05, 0.5},       // h = 0.05: a twentieth of the way
        {{1, kNaN, 3}, 0.5, 2},     // a NaN is left out
        {{-1e308, 1e308}, 0.5, 0},  // no overflow between extreme values
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(Percentile(c.values, c.q), c.expected) << "q " << c.q;
    }
    // With no usable number left, the answer is NaN rather than 0, whether the input was empty or
    // held nothing but NaN.
    EXPECT_TRUE(std::isnan(Percentile({}, 0.5)));
    EXPECT_TRUE(std::isnan(Percentile(std::vector<double>{kNaN}, 0.5)));
    EXPECT_TRUE(std::isnan(Percentile(std::vector<double>{1, 2}, kNaN)));
    EXPECT_EQ(Percentile(std::vector<double>{1, 2}, 7.0), 2.0); // q is held to [0, 1]
}

// The exact comparisons with 1 and -1 expect no rounding error at all when the two rankings agree
// or are reversed.
TEST(CarryOverSpearman, AverageRanksForTies) {
    const auto rising = Surface([](int k) { return k; });
    const auto falling = Surface([](int k) { return -k * 0.5; });
    const auto halves = Surface([](int k) { return k < 40 ? 0.0 : 1.0; });
    const auto constant = Surface([](int) { return 0.0; });
    const auto withNaN = Surface([](int k) { return k == 7 ? kNaN : k; });
    EXPECT_EQ(SpearmanCorrelation(rising.score, rising.score), 1.0);
    EXPECT_EQ(SpearmanCorrelation(rising.score, falling.score), -1.0);
    EXPECT_EQ(SpearmanCorrelation(halves.score, halves.score), 1.0);
    // Two tied halves (ranks 20.5 and 60.5) against 1..80: 32000 / sqrt(32000 * 42660).
    EXPECT_DOUBLE_EQ(SpearmanCorrelation(halves.score, rising.score), std::sqrt(32000.0 / 42660.0));
    // Ranks, not values: a monotone transform changes nothing.
    const auto cubed = Surface([](int k) { return std::pow(k - 40.0, 3); });
    EXPECT_EQ(SpearmanCorrelation(cubed.score, rising.score), 1.0);
    // A constant surface has no spread in its ranks, so the correlation would be 0 / 0. It must be
    // NaN on either side, and a single NaN score has the same effect.
    EXPECT_TRUE(std::isnan(SpearmanCorrelation(constant.score, rising.score)));
    EXPECT_TRUE(std::isnan(SpearmanCorrelation(rising.score, constant.score)));
    EXPECT_TRUE(std::isnan(SpearmanCorrelation(withNaN.score, rising.score)));
}

TEST(CarryOverSettingIndex, MapsTradedSettingsToTheGrid) {
    // The index is (window - first window) * number of levels + level position, so the 80 settings
    // run from window 3 with the first level to window 7 with the last.
    EXPECT_EQ(SettingIndex(DefaultGrid(), 3, GridLevel(0)), 0);
    EXPECT_EQ(SettingIndex(DefaultGrid(), 7, GridLevel(15)), 79);
    EXPECT_EQ(SettingIndex(DefaultGrid(), 5, 0.0415625),
              2 * 16 + 3); // the decimal, not the computed double
    EXPECT_EQ(SettingIndex(DefaultGrid(), kFallbackWindow, kFallbackLevel), 0);
    // A window just outside 3 to 7, or a level that is not on the grid, gives -1. Callers have to
    // test for that before they use the result as an index.
    EXPECT_EQ(SettingIndex(DefaultGrid(), 2, GridLevel(0)), -1);
    EXPECT_EQ(SettingIndex(DefaultGrid(), 8, GridLevel(0)), -1);
    EXPECT_EQ(SettingIndex(DefaultGrid(), 3, 0.5), -1);
    EXPECT_EQ(SettingIndex(DefaultGrid(), 3, -0.01), -1);
    EXPECT_EQ(SettingIndex(DefaultGrid(), 3, kNaN), -1);
    EXPECT_EQ(SettingIndex(DefaultGrid(), 3, std::numeric_limits<double>::infinity()), -1);
    // Any grid: its own windows and levels, the first of equal levels.
    SettingGrid listed;
    listed.minWindow = 2;
    listed.maxWindow = 20;
    // The levels are unsorted and 0.05 appears twice, so the lookup can't rely on order. Window 4
    // with 0.05 gives 2 * 4 + 1 = 9, the first of the two equal entries, and not 10.
    listed.levels = {0.3, 0.05, 0.05, 1.0};
    EXPECT_EQ(SettingIndex(listed, 2, 0.3), 0);
    EXPECT_EQ(SettingIndex(listed, 20, 1.0), 18 * 4 + 3);
    EXPECT_EQ(SettingIndex(listed, 4, 0.05), 2 * 4 + 1);
    EXPECT_EQ(SettingIndex(listed, 21, 0.3), -1);
    EXPECT_EQ(SettingIndex(listed, 3, GridLevel(0)), -1);
}

// One pair per row: known over-fitting flag, tie, premium and rank correlation.
TEST(CarryOverSurface, HandMadePairs) {
    struct Case {
        const char* name;
        GridScores base, test;
        int chosen;
        double pbo;
        // Tells whether other settings share the chosen setting's test score. Ties on the base
        // side don't count: the row with the halves as base expects false.
        bool tied;
        // The premium is the chosen setting's test score minus the mean test score of all 80
        // settings. For a rising surface the mean is 39.5, so setting 79 earns 39.5 and setting 50
        // earns 10.5.
        double premium, rho;
    };
    const auto rising = Surface([](int k) { return k; });
    const auto falling = Surface([](int k) { return 79 - k; });
    // Test scores 0 (39 settings), 1 (settings 39..41), 2 (38 settings): a chosen 1 has average
    // rank 39 + 2 = 41 of 80, above the middle 40.5, though it equals the median; the mean is
    // 79/80.
    const auto tiedMedian = Surface([](int k) { return k < 39 ? 0.0 : k < 42 ? 1.0 : 2.0; });
    // 0 (39 settings), 1 (settings 39 and 40), 2 (39 settings): a chosen 1 ranks exactly 40.5,
    // w = 1/2 and L = 0, which counts as over-fitted.
    const auto tieAcrossMiddle = Surface([](int k) { return k < 39 ? 0.0 : k < 41 ? 1.0 : 2.0; });
    const auto halves = Surface([](int k) { return k < 40 ? 0.0 : 1.0; });
    const Case cases[] = {
        {"carries over", rising, rising, 79, 0, false, 39.5, 1},
        {"reverses", rising, falling, 79, 1, false, -39.5, -1},
        {"chosen in a tie at the median, ranked above the middle", rising, tiedMedian, 40, 0, true,
         1 - 79.0 / 80, SpearmanCorrelation(rising.score, tiedMedian.score)},
        {"chosen in a tie across the middle", rising, tieAcrossMiddle, 39, 1, true, 0.0,
         SpearmanCorrelation(rising.score, tieAcrossMiddle.score)},
        {"just above the tied median", rising, tiedMedian, 42, 0, true, 2 - 79.0 / 80,
         SpearmanCorrelation(rising.score, tiedMedian.score)},
        {"tied base ranks", halves, rising, 50, 0, false, 50 - 39.5, std::sqrt(32000.0 / 42660.0)},
        {"median between two values", rising, halves, 39, 1, true, -0.5,
         std::sqrt(32000.0 / 42660.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sample sample;
        // The four results keep their default of 0. They are finite, so the pair is counted.
        sample.Add(c.base, c.test, c.chosen);
        const CarryOver result = sample.Compute();
        EXPECT_EQ(result.pairs, 1);
        // With one pair the share is either 0 or 1, so it can be compared exactly with the flag of
        // that row.
        EXPECT_EQ(result.pbo, c.pbo);
        EXPECT_EQ(result.measured.pbo, c.pbo);
        EXPECT_EQ(result.measured.tied, c.tied ? 1.0 : 0.0);
        ASSERT_EQ(result.logits.size(), 1u);
        // The sign of the logit decides the flag, and 0 falls on the over-fitted side. That
        // boundary is reached by the tie across the middle, where the average rank is exactly
        // 40.5.
        EXPECT_EQ(result.logits[0] <= 0, c.pbo == 1);
        EXPECT_DOUBLE_EQ(result.premium, c.premium);
        EXPECT_DOUBLE_EQ(result.rankCorrelation, c.rho);
        EXPECT_EQ(result.rankCorrelationPairs, 1);
        // The counts are laid out with a row per window and a column per level, 16 to a row:
        // setting 79 lands in row 4, column 15.
        EXPECT_EQ(result.choiceCounts(c.chosen / 16, c.chosen % 16), 1);
    }
}

TEST(CarryOverSurface, AveragesOverPairs) {
    const auto rising = Surface([](int k) { return k; });
    const auto falling = Surface([](int k) { return 79 - k; });
    const auto constant = Surface([](int) { return 3.0; });
    Sample sample;
    sample.Add(rising, rising, 79);
    sample.Add(rising, falling, 79);
    sample.Add(constant, rising, 0); // no rank correlation: left out of that mean only
    const CarryOver result = sample.Compute();
    EXPECT_EQ(result.pairs, 3);
    EXPECT_DOUBLE_EQ(result.pbo, 2.0 / 3); // the reversed pair and setting 0 (score 0)
    // The three premiums are 79 - 39.5, 0 - 39.5 and 0 - 39.5. The constant pair still counts here
    // and in the over-fitting share, though it has no rank correlation.
    EXPECT_DOUBLE_EQ(result.premium, (39.5 - 39.5 - 39.5) / 3);
    // The mean of 1 and -1 over the two pairs that have a correlation; dividing by 3 would give 0
    // as well, so the count on the next line is needed to tell the two apart.
    EXPECT_EQ(result.rankCorrelation, 0.0);
    EXPECT_EQ(result.rankCorrelationPairs, 2);
    EXPECT_EQ(result.choiceCounts(4, 15), 2);
    EXPECT_EQ(result.choiceCounts(0, 0), 1);
    EXPECT_EQ(TotalChoices(result), 3);
    // Setting (m = 4, j = 2) is grid index 18.
    EXPECT_DOUBLE_EQ(result.meanBase(1, 2), (18 + 18 + 3) / 3.0);
    EXPECT_DOUBLE_EQ(result.meanTest(1, 2), (18 + 61 + 18) / 3.0);
}

TEST(CarryOverChosen, IncomeFiguresAndPercentiles) {
    // The surfaces only have to be finite for the pairs to count. What is checked below comes from
    // the four results given with each pair.
    const auto flat = Surface([](int k) { return k; });
    Sample sample;
    // base income, base drawdown, test income, test drawdown
    sample.Add(flat, flat, 0, 0, 0, 0, 4);
    sample.Add(flat, flat, 0, 1, 1e-7, 2, 1);
    sample.Add(flat, flat, 0, 2, 2, 1, 0.5);
    const CarryOver result = sample.Compute();
    // The first pair's test income is exactly 0, which isn't a loss: only incomes below zero are.
    EXPECT_EQ(result.lossProbability, 0.0);
    // Optimism is the mean base income minus the mean test income, here 3 / 3 - 3 / 3.
    EXPECT_DOUBLE_EQ(result.optimism, 1.0 - 1.0);
    // Test income on base income: x = 0, 1, 2 and y = 0, 2, 1 give the line 0.5 x + 0.5.
    EXPECT_DOUBLE_EQ(result.degradation.slope, 0.5);
    EXPECT_DOUBLE_EQ(result.degradation.intercept, 0.5);
    // Both incomes have squared deviations summing to 2 and their cross products sum to 1, so the
    // slope is 1 / 2 and r2 is 1 / (2 * 2).
    EXPECT_DOUBLE_EQ(result.degradation.r2, 0.25);
    EXPECT_EQ(result.base.income.n, 3);
    // Three values 0, 1, 2 give h = 2 * 0.05 = 0.1, a tenth of the way from 0 to 1.
    EXPECT_DOUBLE_EQ(result.base.income.p5, 0.1);
    EXPECT_DOUBLE_EQ(result.base.income.p50, 1);
    EXPECT_DOUBLE_EQ(result.base.income.p95, 1.9);
    EXPECT_DOUBLE_EQ(result.test.drawdown.p50, 1);
    // Ratios only where the drawdown exceeds 1e-7: base 2 / 2; test 0 / 4, 2 / 1, 1 / 0.5.
    EXPECT_EQ(result.base.ratio.n, 1);
    EXPECT_EQ(result.base.ratio.p5, 1);
    EXPECT_EQ(result.base.ratio.p95, 1);
    EXPECT_EQ(result.test.ratio.n, 3);
    EXPECT_DOUBLE_EQ(result.test.ratio.p50, 2);
    // The sorted test ratios are 0, 2, 2, so h = 0.1 gives 0.1 * 2.
    EXPECT_DOUBLE_EQ(result.test.ratio.p5, 0.2);

    // Replaces only the test incomes; the length must stay 3 to match the other vectors. Two of
    // the three are losses and their mean is 1.5 / 3.
    sample.testIncome = {-1, -0.5, 3};
    const CarryOver losing = sample.Compute();
    EXPECT_DOUBLE_EQ(losing.lossProbability, 2.0 / 3);
    EXPECT_DOUBLE_EQ(losing.meanBaseIncome, 1.0);
    EXPECT_DOUBLE_EQ(losing.meanTestIncome, 0.5);
    EXPECT_DOUBLE_EQ(losing.optimism, 1.0 - 0.5);
}

TEST(CarryOverChosen, DegradationLines) {
    struct Case {
        const char* name;
        std::vector<double> x, y;
        double slope, intercept, r2; // NaN: not defined
    };
    // The line needs spread in the base income; without it nothing is defined. A flat test income
    // still has slope 0, but r2 would be 0 / 0. The base income 0.1 is used because it has no
    // exact binary form: a rounded mean can leave a tiny false spread, and the slope must be NaN
    // all the same.
    const Case cases[] = {
        {"exact line", {-1, 0, 2, 5}, {-1, 1, 5, 11}, 2, 1, 1},
        {"constant test income", {0, 1, 2}, {4, 4, 4}, 0, 4, kNaN},
        {"constant base income", {0.1, 0.1, 0.1}, {1, 2, 3}, kNaN, kNaN, kNaN},
        {"one pair", {3}, {1}, kNaN, kNaN, kNaN},
    };
    const auto flat = Surface([](int k) { return k; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sample sample;
        for (std::size_t i = 0; i < c.x.size(); ++i) {
            sample.Add(flat, flat, 0, c.x[i], 1, c.y[i], 1);
        }
        const Degradation d = sample.Compute().degradation;
        // Chooses the check by the expected value, since a NaN would fail any comparison by
        // distance.
        const auto expect = [](double actual, double expected) {
            if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(actual)) << actual;
            } else {
                EXPECT_NEAR(actual, expected, 1e-12);
            }
        };
        expect(d.slope, c.slope);
        expect(d.intercept, c.intercept);
        expect(d.r2, c.r2);
    }
}

TEST(CarryOverEdges, SinglePair) {
    // Multiples of 0.25 are exact in binary, so the figures can be compared without a tolerance.
    // With one pair, each percentile is that pair's own value.
    const auto rising = Surface([](int k) { return k * 0.25; });
    Sample sample;
    sample.Add(rising, rising, 77, 5, 2, -3, 1);
    const CarryOver result = sample.Compute();
    EXPECT_EQ(result.pairs, 1);
    EXPECT_EQ(result.pbo, 0.0);
    EXPECT_EQ(result.lossProbability, 1.0);
    EXPECT_EQ(result.optimism, 8.0);
    EXPECT_EQ(result.base.income.p5, 5);
    EXPECT_EQ(result.test.income.p95, -3);
    EXPECT_EQ(result.test.ratio.p50, -3);
    EXPECT_EQ(result.meanTest(4, 13), rising.score[77]);
    EXPECT_EQ(TotalChoices(result), 1);
}

TEST(CarryOverEdges, NoPairChoosesASetting) {
    // Ratio criterion where no setting ever draws down: every score is -100000, the search
    // chooses nothing and every pair is traded with the fallback setting.
    const auto none = Surface([](int) { return kNoScore; });
    Sample sample;
    for (int i = 0; i < 4; ++i) {
        // The fallback setting has index 0 on the default grid, so the four pairs are counted in
        // the first cell even though the search chose nothing.
        sample.Add(none, none, SettingIndex(DefaultGrid(), kFallbackWindow, kFallbackLevel), 0, 0,
                   0, 0);
    }
    const CarryOver result = sample.Compute(Criterion::Ratio);
    EXPECT_EQ(result.criterion, Criterion::Ratio);
    EXPECT_EQ(result.noChoice, 4);
    EXPECT_EQ(result.choiceCounts(0, 0), 4);
    EXPECT_EQ(TotalChoices(result), 4);
    EXPECT_EQ(result.pbo, 1.0); // 80 equal scores: rank 40.5, L = 0
    EXPECT_EQ(result.premium, 0.0);
    EXPECT_EQ(result.rankCorrelationPairs, 0);
    EXPECT_TRUE(std::isnan(result.rankCorrelation));
    EXPECT_EQ(result.base.ratio.n, 0);
    EXPECT_TRUE(std::isnan(result.base.ratio.p50));
    // The base incomes are all 0, so there is no spread to fit a line through.
    EXPECT_TRUE(std::isnan(result.degradation.slope));
}

TEST(CarryOverEdges, EmptySample) {
    const CarryOver result = Sample{}.Compute();
    EXPECT_EQ(result.pairs, 0);
    EXPECT_EQ(TotalChoices(result), 0);
    // Averages over no pairs are NaN, not 0, which could be taken for a real result. The mean
    // surface still has its cells, so reading (0, 0) is valid.
    for (double v : {result.pbo, result.premium, result.rankCorrelation, result.lossProbability,
                     result.optimism, result.meanBase(0, 0), result.test.income.p50}) {
        EXPECT_TRUE(std::isnan(v));
    }
}

TEST(CarryOverEdges, PairsWithNonNumbersAreLeftOut) {
    const auto rising = Surface([](int k) { return k; });
    const auto broken = Surface([](int k) { return k == 30 ? kNaN : k; });
    const auto infinite =
        Surface([](int k) { return k == 0 ? std::numeric_limits<double>::infinity() : k; });
    Sample sample;
    sample.Add(rising, rising, 79, 1, 1, 1, 1);
    // The NaN sits at setting 30 while setting 0 is traded: one bad score anywhere on either
    // surface, or one bad result as in the fourth pair, takes the whole pair out.
    sample.Add(broken, rising, 0, 1, 1, 1, 1);
    sample.Add(rising, infinite, 0, 1, 1, 1, 1);
    sample.Add(rising, rising, 0, 1, 1, kNaN, 1);
    const CarryOver result = sample.Compute();
    EXPECT_EQ(result.pairs, 1);
    EXPECT_EQ(result.excluded, 3);
    // Left-out pairs keep their place in the choice counts and in the logits, where a NaN holds
    // the slot so that entry i still belongs to pair i.
    EXPECT_EQ(TotalChoices(result), 4);
    EXPECT_EQ(result.pbo, 0.0);
    EXPECT_EQ(result.premium, 39.5);
    // Cell (1, 14) is setting 30, the one that is NaN in the second pair. The value 30 shows that
    // this pair did not enter the mean.
    EXPECT_EQ(result.meanBase(1, 14), 30.0);
    EXPECT_EQ(result.test.income.n, 1);
    ASSERT_EQ(result.logits.size(), 4u);
    EXPECT_GT(result.logits[0], 0);
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(std::isnan(result.logits[i])) << i;
    }
}

TEST(CarryOverEdges, RefusesInconsistentInput) {
    const auto rising = Surface([](int k) { return k; });
    Sample sample;
    sample.Add(rising, rising, 0);
    Sample shortTest = sample;
    // One vector is shorter than the rest, so entry 0 would have no test drawdown to read.
    shortTest.testDrawdown.clear();
    EXPECT_THROW(shortTest.Compute(), std::invalid_argument);
    Sample offGrid = sample;
    // Window 9 is outside the default grid, so the traded setting has no index.
    offGrid.windows[0] = 9;
    EXPECT_THROW(offGrid.Compute(), std::invalid_argument);
}

// On a real sample the grid surfaces agree with the sample's own results: the chosen setting's
// income on each side is the pair's income, bit for bit, and the figures take the grid's shape.
TEST(CarryOverSample, SurfacesMatchTheSample) {
    SettingGrid wide;
    wide.minWindow = 2;
    wide.maxWindow = 9;
    wide.levels = EvenLevels(5);
    SettingGrid listed;
    listed.minWindow = 4;
    listed.maxWindow = 5;
    // Unsorted levels with a repeated 0.01 make two settings identical, which tests how equal
    // settings are told apart.
    listed.levels = {0.4, 0.01, 0.01, 0.2};
    for (const SettingGrid& grid : {DefaultGrid(), wide, listed}) {
        for (const Criterion criterion : {Criterion::Income, Criterion::Ratio}) {
            SCOPED_TRACE(std::to_string(grid.Size()) + " settings, criterion " +
                         std::to_string(OptimTypeOf(criterion)));
            const int N = 120, V = 40;
            std::vector<double> bi(V), bd(V), ti(V), td(V);
            std::vector<int> windows;
            std::vector<double> levels;
            std::vector<GridScores> base, test;
            // Created afresh for each grid and criterion, so that every combination starts from
            // the same generator state and doesn't depend on those run before it.
            Generator generator(12345u);
            SampleOptions options;
            options.threads = 2;
            options.grid = grid;
            // The options hold plain pointers to these local objects, which therefore have to
            // outlive the RunSample call.
            options.generator = &generator;
            options.windows = &windows;
            options.levels = &levels;
            options.baseScores = &base;
            options.testScores = &test;
            RunSample(0.1, 0.09, 0.0, 0.01, bi.data(), bd.data(), ti.data(), td.data(), N, V,
                      criterion, options);
            ASSERT_EQ(base.size(), static_cast<std::size_t>(V));
            ASSERT_EQ(test.size(), static_cast<std::size_t>(V));
            for (int i = 0; i < V; ++i) {
                ASSERT_EQ(base[i].score.size(), static_cast<std::size_t>(grid.Size()));
                const int k = SettingIndex(grid, windows[i], levels[i]);
                // Stops the test before -1 could be used as an index into the incomes below.
                ASSERT_GE(k, 0);
                EXPECT_EQ(base[i].income[k], bi[i]) << "pair " << i;
                EXPECT_EQ(test[i].income[k], ti[i]) << "pair " << i;
                const int chosen = ChooseSetting(base[i]);
                // A negative result means the search found no setting, and the pair was traded
                // with one it did not choose, so there is nothing to compare. Where levels repeat,
                // equality also requires the search to keep the first of equal settings, as
                // SettingIndex does.
                if (chosen >= 0) {
                    EXPECT_EQ(chosen, k) << "pair " << i;
                }
            }
            const CarryOver result =
                ComputeCarryOver(base, test, windows, levels, bi, bd, ti, td, criterion, grid);
            EXPECT_EQ(result.settings, TrendSettings(grid));
            EXPECT_EQ(result.meanBase.rows, grid.WindowCount());
            EXPECT_EQ(result.meanTest.columns, grid.LevelCount());
            EXPECT_EQ(result.pairs + result.excluded, V);
            EXPECT_EQ(TotalChoices(result), V);
            // A NaN fails both bounds, so these checks also demand that at least one pair was
            // counted.
            EXPECT_GE(result.pbo, 0.0);
            EXPECT_LE(result.pbo, 1.0);
        }
    }
}

// Every figure of two carry-overs, to the bit.
void ExpectSameCarryOver(const CarryOver& a, const CarryOver& b) {
    // Comparing the bit patterns lets two NaN figures with the same bits match, which == would
    // refuse, and tells 0.0 from -0.0. Any difference in rounding, such as from another order of
    // summation, shows up as a failure.
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    const auto all = [&](const std::vector<double>& v) {
        std::vector<std::uint64_t> out;
        for (double x : v) {
            out.push_back(bits(x));
        }
        return out;
    };
    EXPECT_EQ(a.settings, b.settings);
    EXPECT_EQ(a.pairs, b.pairs);
    EXPECT_EQ(a.excluded, b.excluded);
    EXPECT_EQ(a.noChoice, b.noChoice);
    EXPECT_EQ(bits(a.pbo), bits(b.pbo));
    EXPECT_EQ(bits(a.measured.tied), bits(b.measured.tied));
    EXPECT_EQ(bits(a.measured.q50), bits(b.measured.q50));
    EXPECT_EQ(a.measured.histogram.counts, b.measured.histogram.counts);
    EXPECT_EQ(all(a.logits), all(b.logits));
    EXPECT_EQ(bits(a.premium), bits(b.premium));
    EXPECT_EQ(bits(a.rankCorrelation), bits(b.rankCorrelation));
    EXPECT_EQ(a.rankCorrelationPairs, b.rankCorrelationPairs);
    EXPECT_EQ(a.choiceCounts.cells, b.choiceCounts.cells);
    EXPECT_EQ(all(a.meanBase.cells), all(b.meanBase.cells));
    EXPECT_EQ(all(a.meanTest.cells), all(b.meanTest.cells));
    EXPECT_EQ(bits(a.lossProbability), bits(b.lossProbability));
    EXPECT_EQ(bits(a.optimism), bits(b.optimism));
    EXPECT_EQ(bits(a.degradation.slope), bits(b.degradation.slope));
    EXPECT_EQ(bits(a.degradation.r2), bits(b.degradation.r2));
    EXPECT_EQ(bits(a.base.income.p5), bits(b.base.income.p5));
    EXPECT_EQ(bits(a.test.ratio.p95), bits(b.test.ratio.p95));
    EXPECT_EQ(a.test.ratio.n, b.test.ratio.n);
}

// The observer gives, while the sample runs and without any pair keeping its scores, what the
// kept surfaces give afterwards: both generators, any thread count, pairs without a choice, a
// grid of its own.
TEST(CarryOverObserverTest, EqualsTheFiguresOfTheKeptSurfaces) {
    struct Case {
        const char* name;
        GeneratorKind generator;
        int threads, N, V;
        Criterion criterion;
        SettingGrid grid;
    };
    SettingGrid wide;
    wide.minWindow = 2;
    wide.maxWindow = 10;
    wide.levels = EvenLevels(7);
    const Case cases[] = {
        {"classic, income", GeneratorKind::Classic, 4, 120, 60, Criterion::Income, DefaultGrid()},
        {"classic, ratio, short", GeneratorKind::Classic, 7, 12, 80, Criterion::Ratio,
         DefaultGrid()},
        {"classic, one thread", GeneratorKind::Classic, 1, 60, 30, Criterion::Ratio, wide},
        {"counter, ratio", GeneratorKind::Counter, 16, 12, 80, Criterion::Ratio, wide},
        {"counter, income", GeneratorKind::Counter, 3, 200, 40, Criterion::Income, DefaultGrid()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> bi(c.V), bd(c.V), ti(c.V), td(c.V);
        std::vector<int> windows;
        std::vector<double> levels;
        std::vector<GridScores> base, test;
        // The observer must be given the same grid, criterion and number of pairs as the run that
        // feeds it.
        CarryOverObserver observer(c.grid, c.criterion, c.V);
        Generator generator(777u);
        SampleOptions options;
        options.threads = c.threads;
        options.grid = c.grid;
        options.generator = &generator;
        options.generatorKind = c.generator;
        // Both the generator object and the counter seed are set in every case, so the rows can
        // switch generator kind without other changes.
        options.counterSeed = 99;
        options.windows = &windows;
        options.levels = &levels;
        options.baseScores = &base;
        options.testScores = &test;
        // The observer and the kept surfaces are filled by the same run, so any difference between
        // the figures comes from how they are computed and not from the sample.
        options.observers.push_back(&observer);
        RunSample(0.1, 0.09, 0.0, 0.01, bi.data(), bd.data(), ti.data(), td.data(), c.N, c.V,
                  c.criterion, options);
        const CarryOver kept =
            ComputeCarryOver(base, test, windows, levels, bi, bd, ti, td, c.criterion, c.grid);
        ExpectSameCarryOver(kept, observer.Finish(bi, bd, ti, td));
        EXPECT_LE(observer.MostWaiting(), static_cast<std::size_t>(c.V));
        // The two ratio cases with N = 12 are there to produce pairs without a choice. If a change
        // to the sample removed them, the comparison would still pass but cover less, so their
        // presence is checked.
        if (c.criterion == Criterion::Ratio && c.N == 12) {
            EXPECT_GT(kept.noChoice, 0); // the case exercises carried settings
        }
    }
}

TEST(CarryOverObserverTest, PairsInAnyOrderAndRefusals) {
    // Pairs added last to first wait for the first one and are summed in pair order.
    const auto rising = Surface([](int k) { return k * 0.1; });
    // Near 1e16 neighbouring doubles are 2 apart, so adding a small score to such a sum loses part
    // of it. The means then depend on the order of addition, which makes the bit comparison
    // sensitive to it.
    const auto falling = Surface([](int k) { return 1e16 - k; });
    const auto broken = Surface([](int k) { return k == 5 ? kNaN : 1.0; });
    Sample sample;
    sample.Add(rising, falling, 3, 1, 2, 3, 4);
    sample.Add(falling, rising, 79, 2, 3, -4, 5);
    sample.Add(broken, rising, 0, 1, 1, 1, 1);
    sample.Add(rising, rising, 17, 0.5, 1, 0.25, 2);
    const CarryOver inOrder = sample.Compute();
    CarryOverObserver reversed(DefaultGrid(), Criterion::Income, 4);
    for (int i = 3; i >= 0; --i) {
        const auto k = static_cast<std::size_t>(i);
        // The setting's index and whether the search chose it are passed separately, because a
        // pair may be traded with a setting that the search did not choose.
        reversed.AddPair(i, sample.base[k], sample.test[k],
                         SettingIndex(DefaultGrid(), sample.windows[k], sample.levels[k]),
                         ChooseSetting(sample.base[k]) >= 0, sample.baseIncome[k],
                         sample.baseDrawdown[k], sample.testIncome[k], sample.testDrawdown[k]);
    }
    // Pairs 3, 2 and 1 are held back until pair 0 arrives and lets all of them be summed as 0, 1,
    // 2, 3.
    EXPECT_EQ(reversed.MostWaiting(), 3u);
    ExpectSameCarryOver(inOrder, reversed.Finish(sample.baseIncome, sample.baseDrawdown,
                                                 sample.testIncome, sample.testDrawdown));

    CarryOverObserver twice(DefaultGrid(), Criterion::Income, 2);
    twice.AddPair(0, rising, rising, 0, true, 1, 1, 1, 1);
    // The refusals cover a pair given twice, a pair number outside 0 to 1, and a setting index one
    // past the last, 79.
    EXPECT_THROW(twice.AddPair(0, rising, rising, 0, true, 1, 1, 1, 1), std::invalid_argument);
    EXPECT_THROW(twice.AddPair(2, rising, rising, 0, true, 1, 1, 1, 1), std::invalid_argument);
    EXPECT_THROW(twice.AddPair(1, rising, rising, 80, true, 1, 1, 1, 1), std::invalid_argument);
    const std::vector<double> two(2, 1.0);
    // The refused call with setting 80 did not count as adding pair 1. The four vectors have the
    // right length, so the missing pair is what makes Finish throw.
    EXPECT_THROW(twice.Finish(two, two, two, two), std::invalid_argument); // pair 1 is missing
}

} // namespace
} // namespace zorvane

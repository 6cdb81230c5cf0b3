/*
 * Checks the normal distribution functions, the Sharpe ratio with its moments, the deflated Sharpe
 * ratio built on them, and the grouping of pairs by that ratio. The lower layers are held against
 * reference constants and small series worked out by hand. The deflated ratio is then compared
 * with LiteralDsr, which recomputes it from the raw rows of an income matrix, on a hand-made
 * matrix and on simulated prices run through the setting grid. The remaining tests fix what
 * happens when a ratio is undefined, an index is out of range or input lengths differ.
 */
#include "research/dsr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "core/random.h"
#include "core/series.h"

namespace zorvane::research {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Lays the rows end to end, one per setting. The step count comes from the first row alone, so the
// caller must pass at least one row and give them equal lengths.
IncomeMatrix Matrix(const std::vector<std::vector<double>>& rows) {
    IncomeMatrix m;
    m.settings = static_cast<int>(rows.size());
    m.steps = static_cast<int>(rows.front().size());
    for (const auto& row : rows) {
        m.values.insert(m.values.end(), row.begin(), row.end());
    }
    return m;
}

TEST(NormalTest, KnownValues) {
    // Reference values of the exact distribution, to the last digit printed.
    EXPECT_EQ(NormalDistribution(0), 0.5);
    // Doubles just below 1 are about 1.1e-16 apart, so this tolerance accepts only the double
    // nearest to the constant.
    EXPECT_NEAR(NormalDistribution(1), 0.8413447460685429, 1e-16);
    EXPECT_NEAR(NormalDistribution(-3), 0.00134989803163009453, 2e-18);
    EXPECT_NEAR(NormalQuantile(0.975), 1.9599639845400536, 1e-15);
    // This quantile and the next are the two that the expected maximum for K = 80 combines below.
    EXPECT_NEAR(NormalQuantile(1 - 1.0 / 80), 2.2414027276049464, 1e-15);
    EXPECT_NEAR(NormalQuantile(1 - 1 / (80 * std::numbers::e)), 2.6046436437306513, 1e-15);
    EXPECT_EQ(NormalDistribution(HUGE_VAL), 1.0);
    EXPECT_EQ(NormalDistribution(-HUGE_VAL), 0.0);
    EXPECT_EQ(NormalQuantile(1), HUGE_VAL);
    EXPECT_EQ(NormalQuantile(0), -HUGE_VAL);
    // The ends 0 and 1 give infinities, while anything beyond them gives NaN.
    for (double bad : {kNaN, -0.5, 1.5}) {
        EXPECT_TRUE(std::isnan(NormalQuantile(bad))) << bad;
    }
    EXPECT_TRUE(std::isnan(NormalDistribution(kNaN)));
    // K = 80: (1 - gamma) 2.24140 + gamma 2.60464.
    EXPECT_NEAR(ExpectedMaximumSharpe(1, 80), 2.451071074525887, 1e-14);
    // The first argument is a variance, so 0.25 scales the result by its root, 0.5.
    EXPECT_NEAR(ExpectedMaximumSharpe(0.25, 80), 0.5 * 2.451071074525887, 1e-14);
}

TEST(SharpeTest, MomentsOfKnownSeries) {
    // 1, 2, 3, 4: mean 2.5, sd sqrt(5/3); central moments over n: m2 1.25, m3 0, m4 2.5625.
    const Sharpe s = SharpeOf(std::vector<double>{1, 2, 3, 4});
    ASSERT_TRUE(s.defined);
    EXPECT_DOUBLE_EQ(s.ratio, 2.5 / std::sqrt(5.0 / 3));
    EXPECT_EQ(s.skewness, 0);
    EXPECT_DOUBLE_EQ(s.kurtosis, 2.5625 / (1.25 * 1.25));
    // 0, 0, 0, 4: mean 1, deviations -1 (3 times) and 3; m2 3, m3 6, m4 21.
    const Sharpe skewed = SharpeOf(std::vector<double>{0, 0, 0, 4});
    ASSERT_TRUE(skewed.defined);
    // The ratio's deviation divides by n - 1: squares add up to 12, 12 / 3 = 4, root 2. The
    // skewness and kurtosis below divide by n instead.
    EXPECT_DOUBLE_EQ(skewed.ratio, 1 / 2.0);
    EXPECT_DOUBLE_EQ(skewed.skewness, 6 / (3 * std::sqrt(3.0)));
    EXPECT_DOUBLE_EQ(skewed.kurtosis, 21.0 / 9);
    // No ratio exists without spread, with a single value (n - 1 is 0) or with a NaN among the
    // values.
    for (const std::vector<double>& flat :
         {std::vector<double>{0, 0, 0}, std::vector<double>{2, 2}, std::vector<double>{1},
          std::vector<double>{1, kNaN, 2}}) {
        EXPECT_FALSE(SharpeOf(flat).defined);
    }
}

// The deflated ratio written out for one matrix: the formula step by step.
double LiteralDsr(const IncomeMatrix& m, int chosen) {
    // Needs at least two settings with a ratio, the chosen one among them; otherwise sr, g3 and g4
    // would stay 0 or the variance would divide by zero.
    std::vector<double> ratios;
    double sr = 0, g3 = 0, g4 = 0;
    for (int k = 0; k < m.settings; ++k) {
        const auto row = m.Row(k);
        const double n = m.steps;
        double mean = 0;
        for (double x : row) {
            mean += x;
        }
        mean /= n;
        double m2 = 0, m3 = 0, m4 = 0;
        for (double x : row) {
            m2 += (x - mean) * (x - mean);
            m3 += (x - mean) * (x - mean) * (x - mean);
            m4 += (x - mean) * (x - mean) * (x - mean) * (x - mean);
        }
        // A setting whose income never varies would divide by zero here, so it adds no ratio to
        // the variance.
        if (m2 == 0) {
            continue;
        }
        const double ratio = mean / std::sqrt(m2 / (n - 1));
        ratios.push_back(ratio);
        if (k == chosen) {
            sr = ratio;
            g3 = (m3 / n) / std::pow(m2 / n, 1.5);
            g4 = (m4 / n) / std::pow(m2 / n, 2);
        }
    }
    double mean = 0;
    for (double r : ratios) {
        mean += r;
    }
    mean /= static_cast<double>(ratios.size());
    double variance = 0;
    for (double r : ratios) {
        variance += (r - mean) * (r - mean);
    }
    variance /= static_cast<double>(ratios.size() - 1);
    // K counts the settings skipped above too: the hand-made matrix has K = 3 but only two ratios.
    const double K = m.settings;
    const double sr0 =
        std::sqrt(variance) * ((1 - kEulerGamma) * NormalQuantile(1 - 1 / K) +
                               kEulerGamma * NormalQuantile(1 - 1 / (K * std::numbers::e)));
    // g4 is the plain kurtosis, 3 for a normal series, not the excess; with g3 = 0 the root is
    // then taken of 1 + sr * sr / 2.
    const double z =
        (sr - sr0) * std::sqrt(m.steps - 1.0) / std::sqrt(1 - g3 * sr + (g4 - 1) / 4 * sr * sr);
    return 0.5 * std::erfc(-z / std::sqrt(2.0));
}

TEST(DeflatedSharpeTest, HandMadeAndSimulated) {
    // Setting 0 never trades: no SR, counted, left out of the variance.
    const IncomeMatrix hand =
        Matrix({{0, 0, 0, 0, 0, 0}, {1, -1, 2, 0, 1, 1}, {0.5, -0.5, 0, 0, 0.25, 0}});
    const DeflatedSharpe d = Deflate(hand, 1);
    EXPECT_EQ(d.withoutSharpe, 1);
    EXPECT_TRUE(d.chosen.defined);
    EXPECT_NEAR(d.dsr, LiteralDsr(hand, 1), 1e-13);
    const double sr1 = SharpeOf(hand.Row(1)).ratio;
    const double sr2 = SharpeOf(hand.Row(2)).ratio;
    // With two ratios each lies half their difference from the mean, so the sample variance is the
    // squared difference over 2.
    EXPECT_DOUBLE_EQ(d.variance, (sr1 - sr2) * (sr1 - sr2) / 2);
    EXPECT_DOUBLE_EQ(d.sr0, ExpectedMaximumSharpe(d.variance, 3));
    // The chosen setting never trades: no DSR, but the settings' figures stand.
    const DeflatedSharpe idle = Deflate(hand, 0);
    EXPECT_TRUE(std::isnan(idle.dsr));
    EXPECT_EQ(idle.variance, d.variance);
    EXPECT_EQ(idle.sr0, d.sr0);

    IncomeWorkspace workspace;
    for (std::uint32_t seed : {1u, 2u, 77u}) {
        SCOPED_TRACE(seed);
        const int N = 300;
        Generator gen(seed);
        // N steps need N + 1 points, the starting one included.
        std::vector<double> noise(N + 1), trend(N + 1), prices(N + 1);
        GenBrownian(0.2, N, noise.data(), gen);
        GenTrend(0.02, 0.0, 0.2, N, trend.data(), gen);
        MakePrice(noise.data(), trend.data(), N, 10.7, prices.data());
        IncomeMatrix income;
        workspace.GridIncome(prices.data(), N, income);
        for (int chosen : {0, 37, 79}) {
            const DeflatedSharpe s = Deflate(income, chosen);
            // LiteralDsr has no answer for a setting without a ratio, so only the NaN is checked.
            if (!s.chosen.defined) {
                EXPECT_TRUE(std::isnan(s.dsr));
                continue;
            }
            EXPECT_NEAR(s.dsr, LiteralDsr(income, chosen), 1e-12) << chosen;
            EXPECT_GE(s.dsr, 0);
            EXPECT_LE(s.dsr, 1);
        }
    }
}

TEST(DeflatedSharpeTest, Undefined) {
    // The chosen setting never trades; only one setting has an SR.
    const IncomeMatrix m = Matrix({{0, 0, 0, 0}, {1, -1, 2, 0}, {0, 0, 0, 0}});
    // Setting 0 has no ratio of its own; setting 1 has one, but a single ratio gives no variance
    // to deflate by.
    for (int chosen : {0, 1}) {
        const DeflatedSharpe d = Deflate(m, chosen);
        EXPECT_TRUE(std::isnan(d.dsr)) << chosen;
        EXPECT_EQ(d.withoutSharpe, 2);
    }
    // None chosen: the settings are still counted.
    const DeflatedSharpe none = Deflate(m, -1);
    EXPECT_TRUE(std::isnan(none.dsr));
    EXPECT_EQ(none.withoutSharpe, 2);
    // With three settings the valid indices end at 2, and -1 is the only negative value accepted.
    EXPECT_THROW(Deflate(m, 3), std::invalid_argument);
    EXPECT_THROW(Deflate(m, -2), std::invalid_argument);
}

TEST(CalibrationTest, GroupsAndShares) {
    // DSR, test income, logit per pair: edges belong to the upper group, 1 to the last.
    const std::vector<double> dsr = {0.1, 0.5, 0.89, 0.9, 0.95, 0.99, 1.0, kNaN, 0.3, 0.97};
    const std::vector<double> income = {-1, 2, 3, 0, 1, -2, 5, 9, 4, 1};
    const std::vector<double> logits = {-1, 1, -0.5, 2, 0, 3, -1, 1, kNaN, 0.1};
    const Calibration c = Calibrate(dsr, income, logits);
    // Ten pairs go in and eight are counted: the one with a NaN ratio and the one with a NaN logit
    // (0.3) are dropped.
    const int pairs[] = {1, 2, 1, 2, 2};
    // Only income above 0 counts as a gain: the pair at 0.9 earns exactly 0, so its group's share
    // is 0.
    const double gain[] = {0, 1, 0, 1, 0.5};
    // A logit of 0 is not above the middle: the fourth group holds logits 0 and 0.1 and gets 0.5.
    const double above[] = {0, 0.5, 1, 0.5, 0.5};
    for (int g = 0; g < 5; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(c[g].pairs, pairs[g]);
        EXPECT_EQ(c[g].testGain, gain[g]);
        EXPECT_EQ(c[g].aboveMiddle, above[g]);
    }
    EXPECT_EQ(c[0].low, 0);
    EXPECT_EQ(c[4].high, 1);
    const Calibration empty = Calibrate({}, {}, {});
    // A group without pairs has no share, so it reports NaN rather than 0.
    EXPECT_TRUE(std::isnan(empty[2].testGain));
    EXPECT_THROW(Calibrate(dsr, income, std::vector<double>(3)), std::invalid_argument);
}

} // namespace
} // namespace zorvane::research

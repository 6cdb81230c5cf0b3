#include "research/income.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/random.h"
#include "core/scoring.h"
#include "core/series.h"
#include "core/signal.h"
#include "research/cscv.h"
#include "research/dsr.h"
#include "research/estimators.h"
#include "research/tests/lane_paths.h"

namespace zorvane::research {
namespace {

// Equality of the bytes and not of the values: a NaN equals a NaN with the same bits, which ==
// would deny, and 0.0 differs from -0.0, which == would let pass.
bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// N is a number of steps, so N + 1 prices come back. Noise and trend draw from one generator in
// turn; swapping the two calls would change the series that a seed gives.
std::vector<double> Simulated(std::uint32_t seed, int N, double lambda, double variation) {
    Generator gen(seed);
    std::vector<double> noise(N + 1), trend(N + 1), prices(N + 1);
    GenBrownian(0.2, N, noise.data(), gen);
    GenTrend(lambda, 0.0, variation, N, trend.data(), gen);
    MakePrice(noise.data(), trend.data(), N, 10.7, prices.data());
    return prices;
}

SettingGrid OddGrid() {
    // Window 2, level counts that leave part of a group empty, levels out of order, level 1.
    SettingGrid grid;
    grid.minWindow = 2;
    grid.maxWindow = 6;
    grid.levels = {0.3, 0.01, 0.05, 0.2, 0.11, 1.0, 0.5};
    return grid;
}

SettingGrid ManyLevels(int count) {
    // count levels: seven groups of four are walked as two runs, sixteen as four.
    SettingGrid grid;
    grid.minWindow = 3;
    grid.maxWindow = 5;
    for (int j = 0; j < count; ++j) {
        grid.levels.push_back(0.002 + 0.6 * j / count);
    }
    return grid;
}

SettingGrid WithoutCritical() {
    // A level whose threshold is above 1 has no critical value: its group takes the core's
    // routines between groups that are walked side by side.
    SettingGrid grid = ManyLevels(14);
    grid.levels[6] = -0.5;
    return grid;
}

// The grid's incomes to the bit as CalcSignal and StepIncome give them setting by setting, on
// simulated series and on series with a zero and a missing price; and the incomes added up in
// order are CalcEquity's curve to the bit, so that they are its increments.
TEST(GridIncome, MatchesTheCoreSettingBySetting) {
    struct Case {
        const char* name;
        std::vector<double> prices;
        SettingGrid grid;
    };
    std::vector<double> zeroPrice = Simulated(5, 300, 0.05, 0.2);
    zeroPrice[140] = 0.0;
    std::vector<double> missingPrice = Simulated(6, 200, 0.05, 0.2);
    missingPrice[90] = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> flat(150, 10.0);
    const Case cases[] = {
        {"default grid", Simulated(1, 1050, 0.09, 0.01), DefaultGrid()},
        {"short series", Simulated(2, 9, 0.05, 0.3), DefaultGrid()},
        {"odd grid", Simulated(3, 400, 0.02, 0.1), OddGrid()},
        {"a zero price", zeroPrice, DefaultGrid()},
        {"a missing price", missingPrice, OddGrid()},
        {"flat prices", flat, DefaultGrid()},
        {"27 levels", Simulated(7, 300, 0.09, 0.01), ManyLevels(27)},
        {"64 levels", Simulated(8, 200, 0.09, 0.01), ManyLevels(64)},
        {"a level without a critical value", Simulated(9, 300, 0.09, 0.01), WithoutCritical()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int N = static_cast<int>(c.prices.size()) - 1;
        std::vector<int> signals(N + 1);
        std::vector<double> equity(N + 1), step(std::max(N, 0));
        ForEachLanePath([&](LanePath path) {
            IncomeWorkspace workspace(path);
            IncomeMatrix income;
            workspace.GridIncome(c.prices.data(), N, income, c.grid);
            ASSERT_EQ(income.settings, c.grid.Size());
            ASSERT_EQ(income.steps, N);
            for (int k = 0; k < c.grid.Size(); ++k) {
                const int m = c.grid.WindowOf(k);
                CalcSignal(signals.data(), c.prices.data(), N, m, c.grid.LevelOf(k));
                CalcEquity(c.prices.data(), signals.data(), N, m, equity.data());
                StepIncome(c.prices.data(), signals.data(), N, m, step.data());
                double curve = 0.0;
                for (int t = 0; t < N; ++t) {
                    ASSERT_TRUE(SameBits(income.Row(k)[t], step[static_cast<std::size_t>(t)]))
                        << "setting " << k << " step " << t;
                    // A flat step adds nothing; a long one its income, as CalcEquity adds it.
                    curve = step[static_cast<std::size_t>(t)] == 0.0
                                ? curve
                                : step[static_cast<std::size_t>(t)] + curve;
                    ASSERT_TRUE(SameBits(curve, equity[t + 1]) ||
                                (std::isnan(curve) && std::isnan(equity[t + 1])))
                        << "setting " << k << " step " << t;
                }
            }
        });
    }
}

// One pair's estimate group by group is the estimate of the whole matrix, to the bit: the CSCV
// result and every figure of the deflated Sharpe ratio, under both criteria.
TEST(EstimatePair, MatchesTheMatrixEstimators) {
    struct Case {
        std::uint32_t seed;
        int N;
        int S;
        SettingGrid grid;
    };
    const Case cases[] = {
        {1, 1050, 16, DefaultGrid()},
        {8, 333, 10, OddGrid()},
        {9, 40, 4, DefaultGrid()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        const std::vector<double> prices = Simulated(c.seed, c.N, 0.05, 0.2);
        const CscvPlan plan(c.S);
        ForEachLanePath([&](LanePath path) {
            IncomeWorkspace incomeWorkspace(path);
            IncomeMatrix income;
            incomeWorkspace.GridIncome(prices.data(), c.N, income, c.grid);
            CscvWorkspace cscv(path);
            for (const Criterion criterion : {Criterion::Income, Criterion::Ratio}) {
                for (int chosen : {-1, 0, c.grid.Size() - 1}) {
                    SCOPED_TRACE(OptimTypeOf(criterion) * 1000 + chosen);
                    const PairEstimate pair =
                        EstimatePair(plan, prices.data(), c.N, criterion, chosen, c.grid);
                    const CscvResult whole = cscv.Estimate(plan, income, criterion);
                    const DeflatedSharpe dsr = Deflate(income, chosen);
                    EXPECT_EQ(pair.cscv.status, whole.status);
                    EXPECT_EQ(pair.cscv.chosen, whole.chosen);
                    EXPECT_EQ(pair.cscv.overfit, whole.overfit);
                    EXPECT_TRUE(SameBits(pair.cscv.estimate, whole.estimate));
                    EXPECT_EQ(pair.searched, chosen >= 0);
                    EXPECT_EQ(pair.dsr.withoutSharpe, dsr.withoutSharpe);
                    EXPECT_EQ(pair.dsr.chosen.defined, dsr.chosen.defined);
                    for (const auto& [a, b] :
                         {std::pair{pair.dsr.dsr, dsr.dsr}, std::pair{pair.dsr.sr0, dsr.sr0},
                          std::pair{pair.dsr.variance, dsr.variance},
                          std::pair{pair.dsr.chosen.ratio, dsr.chosen.ratio},
                          std::pair{pair.dsr.chosen.skewness, dsr.chosen.skewness},
                          std::pair{pair.dsr.chosen.kurtosis, dsr.chosen.kurtosis}}) {
                        EXPECT_TRUE(SameBits(a, b)) << a << " " << b;
                    }
                }
            }
        });
    }
}

// The Sharpe figures of a group are SharpeOf of each of its settings, to the bit.
TEST(SharpeOfGroup, MatchesSharpeOfEachSetting) {
    const std::vector<double> prices = Simulated(4, 500, 0.05, 0.2);
    IncomeWorkspace incomeWorkspace;
    IncomeMatrix income;
    incomeWorkspace.GridIncome(prices.data(), 500, income, OddGrid());
    // A setting whose incomes do not vary, one with an infinite income and one with a NaN.
    for (double& x : income.Row(1)) {
        x = 0.25;
    }
    income.Row(2)[7] = std::numeric_limits<double>::infinity();
    income.Row(3)[9] = std::numeric_limits<double>::quiet_NaN();
    ForEachLanePath([&](LanePath path) {
        std::vector<double> group(static_cast<std::size_t>(income.steps) * kGroupLanes);
        for (int first = 0; first < income.settings; first += kGroupLanes) {
            const int count = std::min(kGroupLanes, income.settings - first);
            std::fill(group.begin(), group.end(), 0.0);
            for (int lane = 0; lane < count; ++lane) {
                for (int t = 0; t < income.steps; ++t) {
                    group[kGroupLanes * t + lane] = income.Row(first + lane)[t];
                }
            }
            Sharpe out[kGroupLanes];
            SharpeOfGroup(IncomeGroup{first, count, income.steps, group.data()}, out, path);
            for (int lane = 0; lane < count; ++lane) {
                SCOPED_TRACE(first + lane);
                const Sharpe s = SharpeOf(income.Row(first + lane));
                EXPECT_EQ(out[lane].defined, s.defined);
                EXPECT_TRUE(SameBits(out[lane].ratio, s.ratio));
                EXPECT_TRUE(SameBits(out[lane].skewness, s.skewness));
                EXPECT_TRUE(SameBits(out[lane].kurtosis, s.kurtosis));
            }
        }
    });
}

} // namespace
} // namespace zorvane::research

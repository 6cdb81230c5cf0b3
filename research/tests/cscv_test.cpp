#include "research/cscv.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <vector>

#include "core/random.h"
#include "core/scoring.h"
#include "core/series.h"
#include "research/tests/lane_paths.h"

namespace zorvane::research {
namespace {

// The estimate as written, with plain loops over every way in increasing mask order: each
// score sums the way's joined per-step incomes step by step, the ratio's drawdown is the core's
// FindDrawdown on the joined curve, and the rank and logit are counted here.
CscvResult LiteralCscv(const IncomeMatrix& income, Criterion criterion, int S) {
    const int K = income.settings;
    const int T = income.steps / S;
    const int offset = income.steps % S;
    auto unit = [](double x) { return std::round(x * 0x1p30) * 0x1p-30; };
    auto score = [&](int k, unsigned mask) {
        std::vector<double> curve{0.0};
        for (int b = 0; b < S; ++b) {
            if (((mask >> b) & 1u) == 0) {
                continue;
            }
            for (int t = 0; t < T; ++t) {
                curve.push_back(curve.back() + unit(income.Row(k)[offset + b * T + t]));
            }
        }
        const int n = static_cast<int>(curve.size()) - 1;
        const double sum = curve.back();
        if (criterion != Criterion::Ratio) {
            return sum;
        }
        int start = 0, end = 0;
        FindDrawdown(curve.data(), n, &start, &end);
        const double drawdown = curve[start] - curve[end];
        return drawdown == 0 ? kNoScore : sum / drawdown;
    };
    CscvResult result;
    // No estimate when nothing on the steps used earns or loses a unit.
    bool moved = false;
    for (int k = 0; k < K; ++k) {
        for (int t = offset; t < income.steps; ++t) {
            moved = moved || unit(income.Row(k)[t]) != 0;
        }
    }
    if (!moved) {
        result.status = CscvStatus::kNoChoice;
        return result;
    }
    const unsigned all = (1u << S) - 1;
    for (unsigned mask = 0; mask <= all; ++mask) {
        if (std::popcount(mask) != S / 2) {
            continue;
        }
        std::vector<double> in(K), out(K);
        for (int k = 0; k < K; ++k) {
            in[k] = score(k, mask);
            out[k] = score(k, all & ~mask);
        }
        int chosen = -1;
        double best = kNoScore;
        for (int k = 0; k < K; ++k) {
            if (in[k] > best) {
                best = in[k];
                chosen = k;
            }
        }
        if (chosen < 0) {
            continue;
        }
        double below = 0, equal = 0;
        for (int k = 0; k < K; ++k) {
            below += out[k] < out[chosen];
            equal += out[k] == out[chosen];
        }
        const double w = (below + (equal + 1) / 2) / (K + 1);
        ++result.chosen;
        if (std::log(w / (1 - w)) <= 0) {
            ++result.overfit;
        }
    }
    if (result.chosen == 0) {
        result.status = CscvStatus::kNoChoice;
    } else {
        result.estimate = static_cast<double>(result.overfit) / result.chosen;
    }
    return result;
}

// A matrix from rows of per-step incomes.
IncomeMatrix Matrix(const std::vector<std::vector<double>>& rows) {
    IncomeMatrix m;
    m.settings = static_cast<int>(rows.size());
    m.steps = static_cast<int>(rows.front().size());
    for (const auto& row : rows) {
        m.values.insert(m.values.end(), row.begin(), row.end());
    }
    return m;
}

// Each of S blocks of length T holds one value per setting, spread evenly over its steps.
IncomeMatrix ByBlock(const std::vector<std::vector<double>>& blocks, int T) {
    std::vector<std::vector<double>> rows;
    for (const auto& perBlock : blocks) {
        std::vector<double> row;
        for (double v : perBlock) {
            for (int t = 0; t < T; ++t) {
                row.push_back(v / T);
            }
        }
        rows.push_back(row);
    }
    return Matrix(rows);
}

void ExpectSame(const CscvResult& fast, const CscvResult& literal) {
    EXPECT_EQ(fast.status, literal.status);
    EXPECT_EQ(fast.chosen, literal.chosen);
    EXPECT_EQ(fast.overfit, literal.overfit);
    if (std::isnan(literal.estimate)) {
        EXPECT_TRUE(std::isnan(fast.estimate));
    } else {
        EXPECT_EQ(fast.estimate, literal.estimate);
    }
}

TEST(RevolvingDoor, EveryWayOnceEachOneSwapFromTheLast) {
    for (int S = 2; S <= 20; S += 2) {
        SCOPED_TRACE(S);
        const std::vector<std::uint32_t> ways = RevolvingDoorWays(S);
        double expected = 1;
        for (int i = 1; i <= S / 2; ++i) {
            expected = expected * (S / 2 + i) / i;
        }
        const std::uint32_t all = (std::uint32_t{1} << S) - 1;
        const std::uint32_t last = std::uint32_t{1} << (S - 1);
        std::set<std::uint32_t> both;
        for (std::size_t w = 0; w < ways.size(); ++w) {
            ASSERT_EQ(std::popcount(ways[w]), S / 2);
            ASSERT_NE(ways[w] & last, 0u);
            ASSERT_EQ(ways[w] & ~all, 0u);
            both.insert(ways[w]);
            both.insert(all & ~ways[w]);
            if (w > 0) {
                ASSERT_EQ(std::popcount(ways[w] & ~ways[w - 1]), 1) << w;
                ASSERT_EQ(std::popcount(ways[w - 1] & ~ways[w]), 1) << w;
            }
        }
        EXPECT_EQ(static_cast<double>(both.size()), expected);
        EXPECT_EQ(CscvPlan(S).wayCount(), expected);
    }
    for (int bad : {-2, 0, 1, 3, 19, 22}) {
        EXPECT_THROW(RevolvingDoorWays(bad), std::invalid_argument) << bad;
        EXPECT_THROW(CscvPlan{bad}, std::invalid_argument) << bad;
    }
}

// Hand-made matrices with known answers, under both criteria, against the literal version.
TEST(CscvEstimate, KnownAnswers) {
    struct Case {
        const char* name;
        IncomeMatrix income;
        int S;
        Criterion criterion;
        double estimate;
    };
    // Setting 1 earns most in every block; under the ratio criterion it also draws down a
    // little in every block (+3, -1 per pair of steps) while setting 2 draws down more.
    const IncomeMatrix alwaysBest = ByBlock({{0, 0, 0, 0}, {4, 5, 6, 7}, {1, -2, 1, 3}}, 2);
    const IncomeMatrix alwaysBestRatio = Matrix({
        {0, 0, 0, 0, 0, 0, 0, 0},
        {3, -1, 3, -1, 3, -1, 3, -1},
        {1, -2, 1, -2, 1, -2, 1, -2},
    });
    // Setting 0 earns nothing; setting 1's blocks add up to 0, so whichever half it wins it
    // loses on the other half, and whichever half it loses it wins on the other: the in-sample
    // choice is always beaten out of sample (a tie when it earns 0 in both counts too).
    const IncomeMatrix swapping = ByBlock({{0, 0, 0, 0, 0, 0}, {3, -1, -1, 2, -4, 1}}, 2);
    // The same with the first N mod S = 3 steps (of 15) left out: a large income there changes
    // nothing.
    IncomeMatrix leadingSteps = swapping;
    {
        std::vector<std::vector<double>> rows(2);
        for (int k = 0; k < 2; ++k) {
            rows[k] = {k * 1000.0, 0, -k * 50.0};
            const auto row = swapping.Row(k);
            rows[k].insert(rows[k].end(), row.begin(), row.end());
        }
        leadingSteps = Matrix(rows);
    }
    // 80 settings, many tied in and out of sample: only the literal version knows the answer.
    std::vector<std::vector<double>> grid(80);
    for (int k = 0; k < 80; ++k) {
        for (int b = 0; b < 6; ++b) {
            grid[k].push_back((k % 9 == 4 ? 4.0 - (b % 3) : static_cast<double>((k * 7 + b) % 5)) -
                              2);
        }
    }
    const IncomeMatrix tiedGrid = ByBlock(grid, 2);
    const double kOnlyLiteral = -1;
    // The worked example of docs/estimators.md: 4 of the 6 ways are over-fitted.
    const IncomeMatrix worked = ByBlock({{0, 0, 0, 0}, {2, 2, -1, -1}, {1, -1, 1, -1}}, 1);
    // Under the ratio criterion only the first block draws down (setting 0 by 1, setting 1 by
    // 2): a half holding it chooses setting 0, and the other half, where nothing has a score,
    // ranks it at the bottom; a half without it chooses nothing. So every way has a choice in
    // one half only, the in-sample one in some ways and the held-out one in others.
    const IncomeMatrix oneBlockDraws = Matrix({
        {-1, 2, 1, 1, 1, 1, 1, 1},
        {-2, 3, 1, 1, 1, 1, 1, 1},
    });
    const Case cases[] = {
        {"the worked example", worked, 4, Criterion::Income, 4.0 / 6},
        {"a choice in one half of each way, ratio", oneBlockDraws, 4, Criterion::Ratio, 1.0},
        {"ties across a whole grid", tiedGrid, 6, Criterion::Income, kOnlyLiteral},
        {"ties across a whole grid, ratio", tiedGrid, 6, Criterion::Ratio, kOnlyLiteral},
        {"one setting best in every block", alwaysBest, 4, Criterion::Income, 0.0},
        {"one setting best in every block, ratio", alwaysBestRatio, 4, Criterion::Ratio, 0.0},
        {"two settings that swap", swapping, 6, Criterion::Income, 1.0},
        {"two settings that swap, leading steps left out", leadingSteps, 6, Criterion::Income, 1.0},
        {"two blocks", alwaysBest, 2, Criterion::Income, 0.0},
    };
    ForEachLanePath([&](LanePath path) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            CscvWorkspace workspace(path);
            const CscvResult fast = workspace.Estimate(CscvPlan(c.S), c.income, c.criterion);
            EXPECT_EQ(fast.status, CscvStatus::kOk);
            if (c.estimate != kOnlyLiteral) {
                EXPECT_EQ(fast.estimate, c.estimate);
            }
            ExpectSame(fast, LiteralCscv(c.income, c.criterion, c.S));
        }
    });
}

TEST(CscvEstimate, UndefinedCases) {
    const double huge = 0x1p24;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        IncomeMatrix income;
        int S;
        Criterion criterion;
        CscvStatus status;
    };
    std::vector<double> manyLarge(8, 0x1p21); // absolute sum 2^24
    // Absolute sums of 2^53 units and of one unit more: a sum of doubles rounds the second to
    // the first, so the count in integers decides.
    std::vector<double> atReach(8, 0.0), pastReach(8, 0.0);
    for (int t = 0; t < 4; ++t) {
        atReach[2 * t] = t % 2 == 0 ? 0x1p21 : -0x1p21; // draws down, for the ratio criterion
        pastReach[2 * t] = atReach[2 * t];
    }
    atReach[7] = -0.0;
    pastReach[7] = -0x1p-30;
    const Case cases[] = {
        {"fewer steps than blocks", Matrix({{1, 2, 3}, {0, 0, 0}}), 4, Criterion::Income,
         CscvStatus::kTooShort},
        {"an income not a number", Matrix({{1, nan, 3, 4}, {0, 0, 0, 0}}), 4, Criterion::Income,
         CscvStatus::kOutOfRange},
        {"an income too large", Matrix({{1, huge, 3, 4}, {0, 0, 0, 0}}), 2, Criterion::Ratio,
         CscvStatus::kOutOfRange},
        {"absolute incomes adding up too far", Matrix({manyLarge, std::vector<double>(8, 0.0)}), 2,
         Criterion::Income, CscvStatus::kOutOfRange},
        {"nothing draws down under the ratio", Matrix({{1, 2, 3, 4}, {0, 0, 0, 0}}), 2,
         Criterion::Ratio, CscvStatus::kNoChoice},
        {"no setting trades", Matrix({{0, 0, 0, 0}, {0, 0, 0, 0}}), 2, Criterion::Income,
         CscvStatus::kNoChoice},
        {"incomes only on a left-out step", Matrix({{5, 0, 0}, {-1, 0, 0}}), 2, Criterion::Income,
         CscvStatus::kNoChoice},
        {"incomes below half a unit", Matrix({{0x1p-32, 0, 0, 0}, {0, -0x1.fp-32, 0, 0}}), 2,
         Criterion::Income, CscvStatus::kNoChoice},
        {"absolute incomes one unit past the reach",
         Matrix({std::vector<double>(8, 0.0), pastReach}), 2, Criterion::Income,
         CscvStatus::kOutOfRange},
        {"the same under the ratio", Matrix({std::vector<double>(8, 0.0), pastReach}), 2,
         Criterion::Ratio, CscvStatus::kOutOfRange},
    };
    ForEachLanePath([&](LanePath path) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            CscvWorkspace workspace(path);
            const CscvResult result = workspace.Estimate(CscvPlan(c.S), c.income, c.criterion);
            EXPECT_EQ(result.status, c.status);
            EXPECT_TRUE(std::isnan(result.estimate));
        }
        // A left-out leading step may hold anything.
        CscvWorkspace workspace(path);
        const CscvResult result =
            workspace.Estimate(CscvPlan(2), Matrix({{nan, 1, 2}, {huge, 0, 0}}), Criterion::Income);
        EXPECT_EQ(result.status, CscvStatus::kOk);
        EXPECT_EQ(result.estimate, 0.0);
        // Absolute incomes of exactly 2^53 units are in range.
        for (const Criterion criterion : {Criterion::Income, Criterion::Ratio}) {
            const IncomeMatrix reach = Matrix({std::vector<double>(8, 0.0), atReach});
            const CscvResult fast = workspace.Estimate(CscvPlan(2), reach, criterion);
            EXPECT_EQ(fast.status, CscvStatus::kOk) << OptimTypeOf(criterion);
            ExpectSame(fast, LiteralCscv(reach, criterion, 2));
        }
    });
}

TEST(CscvEstimate, IncomeUnits) {
    EXPECT_EQ(IncomeInUnits(0.0), 0.0);
    EXPECT_EQ(IncomeInUnits(1.25), 1.25);
    EXPECT_EQ(IncomeInUnits(0x1p-31), 0x1p-30); // half a unit rounds away from zero
    EXPECT_EQ(IncomeInUnits(-0x1p-31), -0x1p-30);
    EXPECT_EQ(IncomeInUnits(0x1p-32), 0.0);
    EXPECT_EQ(IncomeInUnits(0.1), std::round(0.1 * 0x1p30) / 0x1p30);
    // The vector passes' whole units, rounded without a library call: halves both ways of an
    // even and an odd whole, just below a half, the last halves below 2^52, whole numbers from
    // 2^52 to the reach, zeros of both signs and the smallest incomes.
    std::vector<double> x;
    for (double y : {0.5, 1.5, 2.5, 0.49999999999999994, 0x1p52 - 0.5, 0x1p52 - 1.5, 0x1p52 - 0.75,
                     0x1p52, 0x1p52 + 1, 0x1p53 - 1, 0x1p53, 0.0, 1e-300 * 0x1p30,
                     std::numeric_limits<double>::denorm_min() * 0x1p30, 123456.5, 7.25, 3.75}) {
        x.push_back(y * 0x1p-30);
        x.push_back(-y * 0x1p-30);
    }
    x.push_back(-0.0);
    x.push_back(0.1);
    std::vector<double> units(x.size());
    ForEachLanePath([&](LanePath path) {
        LaneUnits(x, units, path);
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double expected = std::round(x[i] * 0x1p30);
            EXPECT_EQ(std::signbit(units[i]), std::signbit(expected)) << x[i];
            EXPECT_EQ(units[i], expected) << x[i];
            EXPECT_EQ(units[i] * 0x1p-30, IncomeInUnits(x[i])) << x[i];
        }
    });
    std::vector<double> three(3);
    EXPECT_THROW(LaneUnits(three, three), std::invalid_argument);
}

// Simulated series, all 80 settings, to the bit against the literal version.
TEST(CscvEstimate, SimulatedPairsMatchTheLiteralVersion) {
    struct Case {
        std::uint32_t seed;
        int N;
        int S;
        double lambda, angleVariation;
    };
    const Case cases[] = {
        {1, 120, 12, 0.01, 0.0}, {7, 203, 6, 0.05, 0.3},  {12345, 96, 8, 0.02, 0.1},
        {99, 61, 10, 0.1, 0.5},  {3, 150, 4, 0.01, 0.05},
    };
    // 25 settings, so that the vector passes leave some over on either path.
    SettingGrid odd;
    odd.levels = {0.02, 0.3, 0.05, 0.11, 0.005};
    IncomeWorkspace incomeWorkspace;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        Generator gen(c.seed);
        std::vector<double> noise(c.N + 1), trend(c.N + 1), prices(c.N + 1);
        GenBrownian(0.2, c.N, noise.data(), gen);
        GenTrend(c.lambda, 0.0, c.angleVariation, c.N, trend.data(), gen);
        MakePrice(noise.data(), trend.data(), c.N, 10.7, prices.data());
        const CscvPlan plan(c.S);
        for (const SettingGrid* grid : {&DefaultGrid(), static_cast<const SettingGrid*>(&odd)}) {
            IncomeMatrix income;
            incomeWorkspace.GridIncome(prices.data(), c.N, income, *grid);
            for (const Criterion criterion : {Criterion::Income, Criterion::Ratio}) {
                SCOPED_TRACE(OptimTypeOf(criterion));
                const CscvResult literal = LiteralCscv(income, criterion, c.S);
                ForEachLanePath([&](LanePath path) {
                    CscvWorkspace workspace(path);
                    const CscvResult fast = workspace.Estimate(plan, income, criterion);
                    ExpectSame(fast, literal);
                    EXPECT_GT(fast.chosen, 0);
                });
            }
        }
    }
}

} // namespace
} // namespace zorvane::research

/*
 * Holds the fast search over window and level settings to a slow literal search, comparing doubles
 * by their bits rather than within a tolerance. The first tests pin what the search rests on: the
 * level grid, the critical values that stand in for the distribution function, the rule for
 * choosing a setting and the readings of record fields. Generated and hand-made price series then
 * pass through both searches on the lane paths the processor can run, and incomes, scores and
 * drawdowns must agree. The workspaces there are shared from series to series, so the order of
 * calls on them is part of what is tested. The last tests cover the text forms of a grid and the
 * signal pass at levels far outside the grid.
 */
#include "core/optimize.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/detail/critical.h"
#include "core/detail/normal.h"
#include "core/random.h"
#include "core/reference/literal.h"
#include "core/scoring.h"
#include "core/series.h"
#include "core/signal.h"

namespace zorvane {
namespace {

// Comparing bit patterns lets a NaN equal a NaN with the same bits, which == would refuse, and
// tells -0.0 from 0.0, which == would not.
std::uint64_t Bits(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

TEST(Grid, LevelsInVisitingOrder) {
    // The levels rise from 0.005 in steps of 0.0121875, so level 1 is 0.0171875 and level 15 is
    // 0.005 + 15 * 0.0121875 = 0.1878125. The table is compared within 1e-16 to allow for a
    // last-place difference from the decimal literals.
    const double levels[kDefaultLevelCount] = {
        0.005,  0.0171875, 0.029375, 0.0415625, 0.05375, 0.0659375, 0.078125, 0.0903125,
        0.1025, 0.1146875, 0.126875, 0.1390625, 0.15125, 0.1634375, 0.175625, 0.1878125};
    EXPECT_EQ(DefaultGrid().levels, EvenLevels(kDefaultLevelCount));
    // Five windows, 3 to 7, times 16 levels.
    EXPECT_EQ(DefaultGrid().Size(), 80);
    for (int j = 0; j < kDefaultLevelCount; ++j) {
        EXPECT_NEAR(GridLevel(j), levels[j], 1e-16) << j;
        if (j > 0) {
            // Thresholds fall as the level rises: a window significant at one level is
            // significant at every later one.
            EXPECT_LT(1.0 - GridLevel(j) * 0.5, 1.0 - GridLevel(j - 1) * 0.5);
        }
    }
}

TEST(Grid, CriticalValuesSplitTheDistributionExactly) {
    // The fast search replaces "NormalCdf(|t|) < 1 - p/2" by "|t| < critical": the boundary
    // must be exact to the last bit, and the distribution function monotone around it.
    for (int j = 0; j < kDefaultLevelCount; ++j) {
        // Level 0.005 gives the threshold 1 - 0.0025 = 0.9975, the largest on the grid.
        const double threshold = 1.0 - GridLevel(j) * 0.5;
        const double critical = detail::FirstAtLeast(threshold);
        // The stored table must hold the very double that a fresh computation gives, since one
        // unit in the last place would move a signal lying on the boundary.
        EXPECT_EQ(Bits(detail::GridCriticalValues()[j]), Bits(critical)) << j;
        EXPECT_FALSE(NormalCdf(critical) < threshold) << j;
        double below = critical;
        double above = critical;
        // Walks 100000 neighbouring doubles to each side. Rounding could make the distribution
        // function dip back across the threshold near the boundary, and then a single comparison
        // with the critical value would no longer give the same answer.
        for (int step = 0; step < 100000; ++step) {
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, 8.0);
            ASSERT_LT(NormalCdf(below), threshold) << j << " " << step;
            ASSERT_FALSE(NormalCdf(above) < threshold) << j << " " << step;
        }
    }
    double previous = 0.0;
    // The step 1/4096 is a power of two, so b carries no rounding error through the 30720 steps.
    // Equal neighbours are accepted because the function flattens as it nears 1.
    for (double b = 0.0; b <= 7.5; b += 1.0 / 4096) {
        ASSERT_GE(NormalCdf(b), previous) << b;
        previous = NormalCdf(b);
    }
}

TEST(Grid, CriticalValueOfAnyThreshold) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Around the boundary, at both ends of the range, and where the test always or never holds.
    std::vector<double> thresholds = {
        1.0, std::nextafter(1.0, 0.0), 0.5, std::nextafter(0.5, 1.0), 0.0, -inf,
        nan, 1.0 - GridLevel(3) * 0.5};
    // The draws lie between 0 and 1, so 0.5 + 0.5 * draw falls between 0.5 and 1, the values the
    // distribution function takes for arguments from 0 up.
    Generator gen(777u);
    for (int k = 0; k < 20; ++k) {
        thresholds.push_back(0.5 + 0.5 * gen());
    }
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double past7 = std::nextafter(7.0, 8.0);
    const double probes[] = {0.0, tiny, 1e-300, 1.0, 7.0, past7, 1e300, inf, nan};
    for (const double threshold : thresholds) {
        // A value no critical value needs to take, so that the failing calls further down can show
        // that they leave the output alone.
        double critical = -1.0;
        ASSERT_TRUE(detail::CriticalValue(threshold, &critical)) << threshold;
        // The property the search relies on: both tests give the same answer for b. When the
        // threshold is NaN or at most 0.5 the left side is false even at b = 0, so the critical
        // value must not lie above 0.
        auto agrees = [&](double b) { return (NormalCdf(b) < threshold) == (b < critical); };
        for (const double b : probes) {
            EXPECT_TRUE(agrees(b)) << threshold << " at " << b;
        }
        // The fixed probes seldom land near the boundary, so the 1000 doubles on either side of it
        // are tried as well.
        double below = critical;
        double above = critical;
        for (int step = 0; step < 1000; ++step) {
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, inf);
            ASSERT_TRUE(agrees(below)) << threshold << " " << step;
            ASSERT_TRUE(agrees(above)) << threshold << " " << step;
        }
    }
    // Above 1 no value of the distribution function reaches the threshold, even at infinity,
    // so there is no critical value.
    for (const double threshold : {std::nextafter(1.0, 2.0), 1.5, inf}) {
        double critical = -1.0;
        EXPECT_FALSE(detail::CriticalValue(threshold, &critical)) << threshold;
        EXPECT_EQ(critical, -1.0);
        EXPECT_LT(NormalCdf(inf), threshold);
    }
}

TEST(ChooseSettingTest, FirstStrictlyBetterScoreWins) {
    GridScores scores;
    // With nothing better than kNoScore there is no choice, and -1 reports that. Callers must test
    // for it before using the result as an index.
    scores.score.assign(80, kNoScore);
    EXPECT_EQ(ChooseSetting(scores), -1);
    // Income 50 with no drawdown scores -100000 and loses to income -10 over drawdown 20.
    scores.score[2] = kNoScore;
    // A losing setting can still be chosen: -10 / 20 = -0.5 is above kNoScore.
    scores.score[40] = -10.0 / 20.0;
    EXPECT_EQ(ChooseSetting(scores), 40);
    // Ties go to the earliest setting; NaN never wins.
    scores.score[17] = 3.0;
    scores.score[18] = 3.0;
    // NaN is put first on purpose. A search that took the first score as its starting best would
    // keep it, because 3.0 > NaN is false.
    scores.score[0] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ChooseSetting(scores), 17);
}

TEST(CriterionTest, RecordsFieldReadsOneAsRatioAndAnyOtherValueAsIncome) {
    // The searches took the field itself before; values outside 0 and 1 searched by income.
    for (const auto& [optimType, criterion] : {std::pair{0, Criterion::Income},
                                               {1, Criterion::Ratio},
                                               {2, Criterion::Income},
                                               {-1, Criterion::Income}}) {
        EXPECT_EQ(CriterionOf(optimType), criterion) << optimType;
    }
    // Writing back gives only 0 or 1, so a record that held 2 or -1 reads as income and would be
    // written as 0.
    EXPECT_EQ(OptimTypeOf(Criterion::Income), 0);
    EXPECT_EQ(OptimTypeOf(Criterion::Ratio), 1);
}

TEST(CriterionTest, RecordsShowFieldReadsZeroAsBaseAndAnyOtherValueAsTest) {
    // The pages and the batch tool took the field itself before: any value but 0 showed the test.
    for (const auto& [show, side] :
         {std::pair{0, Side::Base}, {1, Side::Test}, {2, Side::Test}, {-1, Side::Test}}) {
        EXPECT_EQ(SideOf(show), side) << show;
    }
    // As with the criterion, the way back is narrower than the way in: a field of 2 or -1 reads as
    // the test side and is written as 1.
    EXPECT_EQ(ShowOf(Side::Base), 0);
    EXPECT_EQ(ShowOf(Side::Test), 1);
}

TEST(OptimizeTest, NoTradesAnywhere) {
    // A flat series never enters: income 0 everywhere, so the income criterion picks the first
    // setting and the ratio criterion picks none and writes nothing.
    const std::vector<double> flat(101, 10.3);
    // Neither value can come from the grid, so the checks can tell a written result from one left
    // untouched.
    int window = -1;
    double level = -1.0;
    // Income 0 beats kNoScore at setting 0, and the other settings only tie with it, so window 3
    // and level 0.005 stand.
    EXPECT_EQ(Optimize(flat.data(), 100, &window, &level, Criterion::Income), 0.0);
    EXPECT_EQ(window, 3);
    EXPECT_EQ(level, 0.005);
    window = -1;
    level = -1.0;
    // Without a drawdown there is no ratio to form, so no setting rises above kNoScore and the
    // outputs must keep their values.
    EXPECT_EQ(Optimize(flat.data(), 100, &window, &level, Criterion::Ratio), kNoScore);
    EXPECT_EQ(window, -1);
    EXPECT_EQ(level, -1.0);
}

// One series for the differential test, with a name for failure messages.
struct Series {
    std::string name;
    std::vector<double> prices;
    // N is the index of the last price, not the number of prices: the vector holds N + 1 values,
    // and buffers for signals or equity need the same size.
    int N() const { return static_cast<int>(prices.size()) - 1; }
};

Series Generated(std::uint32_t state, int N, double noise, double seedPrice, double lambda,
                 double average, double variation) {
    // Doubling and adding 1 gives an odd seed, different for neighbouring states. An odd state
    // never falls to 0 under multiplication by an odd number modulo 2^32.
    Generator gen(state * 2u + 1u);
    const std::size_t size = static_cast<std::size_t>(N) + 1;
    std::vector<double> walk(size), trend(size), prices(size);
    // The noise and the trend draw from one generator in turn, so swapping these two calls would
    // change the series made from a given state.
    GenBrownian(noise, N, walk.data(), gen);
    GenTrend(lambda, average, variation, N, trend.data(), gen);
    MakePrice(walk.data(), trend.data(), N, seedPrice, prices.data());
    return {"state " + std::to_string(state) + " N " + std::to_string(N) + " noise " +
                std::to_string(noise) + " seed " + std::to_string(seedPrice),
            prices};
}

// Builds 140 generated series (7 lengths, 5 noises, 4 seed prices) and then adds hand-made ones
// that steer into edge cases. The result is the same on each call because the seeds are fixed.
std::vector<Series> DifferentialCases() {
    std::vector<Series> cases;
    const int lengths[] = {10, 11, 17, 64, 100, 333, 1050};
    const double noises[] = {0.1, 1.0, 0.01, 0.0, 3.0};
    const double seeds[] = {10.3, 1.0, 0.3, 100.0};
    const double lambdas[] = {0.09, 0.5, 0.01, 2.0};
    std::uint32_t state = 1;
    for (const int N : lengths) {
        for (const double noise : noises) {
            for (const double seed : seeds) {
                // The trend parameters follow from remainders of the running state, which spreads
                // them without more nested loops. State 1 gives lambda 0.5, average 0.02 and
                // variation 0.01 * 2 = 0.02. The remainders by 4, 3 and 5 repeat together after 60
                // states, so 140 series meet each combination at least twice.
                const double lambda = lambdas[state % 4];
                const double average = (state % 3 == 0) ? 0.0 : (state % 3 == 1 ? 0.02 : -0.02);
                const double variation = (state % 5 == 0) ? 0.0 : 0.01 * (1 + state % 4);
                cases.push_back(Generated(state++, N, noise, seed, lambda, average, variation));
            }
        }
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    cases.push_back({"flat 10", std::vector<double>(11, 5.0)});
    cases.push_back({"flat 1050", std::vector<double>(1051, 10.3)});
    cases.push_back({"all zero", std::vector<double>(101, 0.0)});
    Series steps{"staircase", {}};
    for (int k = 0; k <= 200; ++k) {
        // Integer division holds the step for 7 prices, and odd k adds a ripple of 1e-13, small
        // but well above the rounding of prices from 10 to 17. For k = 15 the price is 10 + 2 *
        // 0.25 + 1e-13.
        steps.prices.push_back(10.0 + (k / 7) * 0.25 + (k % 2) * 1e-13);
    }
    cases.push_back(steps);
    Series tail = Generated(99, 300, 0.2, 10.3, 0.09, 0.05, 0.01);
    tail.name = "zero tail";
    // The tail is 101 prices long, so after the drop to 0 there are many windows of identical zero
    // prices.
    for (int k = 200; k <= 300; ++k) {
        tail.prices[k] = 0.0;
    }
    cases.push_back(tail);
    Series cutEarly = Generated(7, 1050, 0.3, 1.0, 0.09, -0.01, 0.01);
    cutEarly.name = "cut early";
    cases.push_back(cutEarly);
    // Index 0 is the first price and 100 the last, so the NaN is met at both ends as well as
    // inside.
    for (const int where : {0, 5, 50, 100}) {
        Series holed = Generated(1234 + where, 100, 0.1, 10.3, 0.09, 0.0, 0.05);
        holed.name = "NaN at " + std::to_string(where);
        holed.prices[where] = nan;
        cases.push_back(holed);
    }
    // Prices on a coarse tick: exact level steps, equal windows and tied settings.
    for (const double tick : {0.5, 0.05, 0.01}) {
        for (std::uint32_t seed = 0; seed < 8; ++seed) {
            // Seeds 0 to 3 give length 120, short enough for the grids with a low length limit;
            // seeds 4 to 7 give 1050, which only the grids without a lower limit take.
            Series ticked =
                Generated(500 + seed, seed < 4 ? 120 : 1050, 0.1, 10.3, 0.09, 0.0, 0.02);
            ticked.name = "tick " + std::to_string(tick) + " seed " + std::to_string(seed);
            for (double& price : ticked.prices) {
                // With tick 0.05 a price of 10.33 becomes round(206.6) * 0.05, which is 207 ticks
                // or 10.35. Prices on the same tick come from the same product and are equal to
                // the bit, which is what produces real ties.
                price = std::round(price / tick) * tick;
            }
            cases.push_back(ticked);
        }
    }
    // A price that is not finite early in a long series: the levels that are long across it
    // take a NaN or infinite equity, while those that are flat there keep theirs and still
    // measure the drawdowns that follow.
    for (const int where : {20, 45, 70}) {
        // Length 400 is the limit of several of the grids below, so these series reach grids with
        // part-filled groups as well as the default one.
        for (const double bad : {nan, std::numeric_limits<double>::infinity()}) {
            Series early = Generated(4000 + where, 400, 0.15, 10.3, 0.09, 0.0, 0.05);
            early.name = std::to_string(bad) + " early at " + std::to_string(where);
            early.prices[where] = bad;
            cases.push_back(early);
        }
    }
    Series allNaN{"all NaN", std::vector<double>(51, nan)};
    cases.push_back(allNaN);
    Series infinite = Generated(4321, 100, 0.1, 10.3, 0.09, 0.0, 0.05);
    infinite.name = "infinite price";
    infinite.prices[60] = std::numeric_limits<double>::infinity();
    cases.push_back(infinite);
    return cases;
}

// The income and equity[start] - equity[end] of one setting, step by step.
struct Traded {
    double income;
    double drawdown;
};

Traded LiteralTrade(const Series& series, const SettingGrid& grid, int index) {
    const int N = series.N();
    std::vector<int> signals(series.prices.size());
    std::vector<double> equity(series.prices.size());
    const int m = grid.WindowOf(index);
    // The signals must come first, since both the income and the equity are computed from them.
    reference::CalcSignalLiteral(signals.data(), series.prices.data(), N, m, grid.LevelOf(index));
    const double income = CalcProfit(series.prices.data(), signals.data(), N, m);
    CalcEquity(series.prices.data(), signals.data(), N, m, equity.data());
    int start = 0;
    int end = 0;
    // FindDrawdown reports two indices, not an amount. The drawdown is the equity at the first
    // less the equity at the second, and it is NaN if either value is.
    FindDrawdown(equity.data(), N, &start, &end);
    return {income,
            equity[static_cast<std::size_t>(start)] - equity[static_cast<std::size_t>(end)]};
}

// Grids the fast search is proved on, each over the series no longer than its length limit
// (the literal search costs one signal pass per setting): the default grid on every series;
// wide window ranges and many levels; 64 levels, which fill the masks; level counts that leave
// a drawdown group part-filled; levels in no order, repeated, tiny and 1.
struct GridCase {
    std::string name;
    SettingGrid grid;
    // Inclusive, and measured as N rather than as the number of prices.
    int maxLength;
};

std::vector<GridCase> DifferentialGrids() {
    // Sets the three fields directly and checks nothing; the test that uses these grids asks
    // GridProblem about each before searching.
    const auto grid = [](int minWindow, int maxWindow, std::vector<double> levels) {
        SettingGrid g;
        g.minWindow = minWindow;
        g.maxWindow = maxWindow;
        g.levels = std::move(levels);
        return g;
    };
    return {
        {"default", DefaultGrid(), 1050},
        {"2:20 x 32", grid(2, 20, EvenLevels(32)), 120},
        {"2:3 x 64", grid(2, 3, EvenLevels(64)), 400},
        {"9:9 x 1", grid(9, 9, EvenLevels(1)), 1050},
        {"4:6 x 5", grid(4, 6, EvenLevels(5)), 400},
        {"3:7 x 17", grid(3, 7, EvenLevels(17)), 400},
        {"unordered", grid(2, 8, {0.3, 0.005, 0.9999, 1.0, 0.05, 0.05, 1e-12, 0.0171875, 0.5}),
         400},
    };
}

// Every lane path of the fast search this processor has, each on its own workspace.
TEST(OptimizeDifferential, FastSearchMatchesTheLiteralBitForBit) {
    const std::span<const LanePath> paths = RunnableLanePaths();
    if (paths.size() == 1) {
        std::cout << "No AVX2 here: the search runs the baseline lanes only.\n";
    }
    const std::vector<Series> cases = DifferentialCases();
    for (const GridCase& gridCase : DifferentialGrids()) {
        const SettingGrid& grid = gridCase.grid;
        ASSERT_EQ(GridProblem(grid), "") << gridCase.name;
        // One workspace per path serves all the series and both criteria. Anything a long or
        // NaN-ridden series leaves behind that leaks into the next search would show up as a
        // mismatch.
        std::vector<OptimizerWorkspace> workspaces;
        for (const LanePath path : paths) {
            workspaces.emplace_back(grid, path);
            // A path the processor lacks would quietly run as a narrower one, and the same code
            // would then be tested twice under two names.
            ASSERT_EQ(workspaces.back().Lanes(), path);
        }
        for (const Series& series : cases) {
            const int N = series.N();
            // Short series drop out too: a grid with windows up to 20 cannot take N = 10, 11 or
            // 17, because the longest window must be shorter than the length.
            if (N > gridCase.maxLength || !GridLengthProblem(grid, N).empty()) {
                continue;
            }
            const double* prices = series.prices.data();
            // The trades of every setting do not depend on the criterion.
            std::vector<Traded> literalTrades;
            for (int index = 0; index < grid.Size(); ++index) {
                literalTrades.push_back(LiteralTrade(series, grid, index));
            }
            for (const Criterion criterion : {Criterion::Income, Criterion::Ratio}) {
                // The fast search below starts from the same odd values. If no setting is chosen,
                // the comparison then also proves that both searches leave the outputs alone, or
                // both write the same.
                int literalWindow = -7;
                double literalLevel = -7.5;
                const double literal = reference::OptimizeLiteral(prices, N, &literalWindow,
                                                                  &literalLevel, criterion, grid);
                GridScores literalScores;
                reference::ScoreAllLiteral(prices, N, criterion, literalScores, grid);
                // The literal search returns the chosen setting's income, not its score.
                const int chosen = ChooseSetting(literalScores);
                // Ties the two literal routines together before they judge the fast one: the
                // income returned must be that of the setting which ChooseSetting picks from the
                // scores.
                EXPECT_EQ(Bits(literal), Bits(chosen < 0 ? kNoScore : literalScores.income[chosen]))
                    << gridCase.name << ", " << series.name;

                for (std::size_t p = 0; p < workspaces.size(); ++p) {
                    OptimizerWorkspace& workspace = workspaces[p];
                    const std::string name = std::string(LanePathName(paths[p])) + ", " +
                                             gridCase.name + ", " + series.name + ", criterion " +
                                             std::to_string(OptimTypeOf(criterion));
                    int fastWindow = -7;
                    double fastLevel = -7.5;
                    const double fast =
                        workspace.Optimize(prices, N, &fastWindow, &fastLevel, criterion);
                    // Assertions rather than expectations from here on, so that the first mismatch
                    // ends the test instead of flooding the output with failures from later
                    // settings and series.
                    ASSERT_EQ(fastWindow, literalWindow) << name;
                    ASSERT_EQ(Bits(fastLevel), Bits(literalLevel)) << name;
                    ASSERT_EQ(Bits(fast), Bits(literal)) << name;

                    GridScores fastScores;
                    // This is the last search before the drawdowns are read below, so Drawdown
                    // reports on this call and not on Optimize above.
                    workspace.ScoreAll(prices, N, criterion, fastScores);
                    ASSERT_EQ(fastScores.score.size(), static_cast<std::size_t>(grid.Size()));
                    for (int index = 0; index < grid.Size(); ++index) {
                        ASSERT_EQ(Bits(fastScores.income[index]), Bits(literalScores.income[index]))
                            << name << " setting " << index;
                        ASSERT_EQ(Bits(fastScores.score[index]), Bits(literalScores.score[index]))
                            << name << " setting " << index;
                    }
                    for (int index = 0; index < grid.Size(); ++index) {
                        const Traded& expected = literalTrades[static_cast<std::size_t>(index)];
                        // One setting traded on its own, which leaves the search's drawdowns.
                        double income = -7.0;
                        double drawdown = -7.0;
                        // Runs a setting by itself and must reproduce the step-by-step trade
                        // whichever criterion the last search used.
                        workspace.Trade(prices, N, index, &income, &drawdown);
                        ASSERT_EQ(Bits(income), Bits(expected.income))
                            << name << " setting " << index;
                        ASSERT_EQ(Bits(drawdown), Bits(expected.drawdown))
                            << name << " setting " << index;
                        // The search keeps drawdowns only under the ratio criterion; after an
                        // income search the result is empty and callers must use DrawdownOf. Since
                        // Trade and DrawdownOf run between the reads of successive settings,
                        // neither may disturb the kept values.
                        const std::optional<double> measured = workspace.Drawdown(index);
                        ASSERT_EQ(measured.has_value(), criterion == Criterion::Ratio) << name;
                        if (measured.has_value()) {
                            ASSERT_EQ(Bits(*measured), Bits(expected.drawdown))
                                << name << " setting " << index;
                        }
                        // Measured afterwards for one setting, under any criterion.
                        ASSERT_EQ(Bits(workspace.DrawdownOf(prices, N, index)),
                                  Bits(expected.drawdown))
                            << name << " setting " << index;
                    }
                }
            }
        }
    }
}

TEST(GridTest, TextFormsAndLimits) {
    int low = 0;
    int high = 0;
    std::string error;
    EXPECT_TRUE(ParseWindowRange("2:20", &low, &high, &error));
    EXPECT_EQ(low, 2);
    EXPECT_EQ(high, 20);
    // Both limits are inclusive, and a range of a single window is allowed.
    EXPECT_TRUE(ParseWindowRange("1000:1000", &low, &high, &error));
    for (const char* text : {"", "3", "3:", ":7", "1:7", "7:3", "3:1001", "3:7:9", " 3:7", "3.0:7",
                             "-3:7", "a:b", "3:99999999999"}) {
        // Reset for each text, so that a parser which stored the first number before rejecting the
        // rest, as in "3:", would be caught.
        low = high = -1;
        EXPECT_FALSE(ParseWindowRange(text, &low, &high, &error)) << text;
        EXPECT_EQ(low, -1) << text;
        EXPECT_EQ(error, "enter two whole numbers A:B with 2 <= A <= B <= 1000") << text;
    }

    int count = 0;
    EXPECT_TRUE(ParseLevelCount("64", &count, &error));
    EXPECT_EQ(count, 64);
    for (const char* text : {"0", "65", "-1", "16.0", "", "x"}) {
        EXPECT_FALSE(ParseLevelCount(text, &count, &error)) << text;
        EXPECT_EQ(error, "enter a whole number from 1 to 64") << text;
    }

    std::vector<double> levels;
    // The list is kept as typed: the order stays, the repeated 0.05 is not merged, 1 is allowed,
    // and so is a level as small as 1e-300.
    EXPECT_TRUE(ParseLevelList("0.05,1,1e-300,0.05", &levels, &error));
    EXPECT_EQ(levels, (std::vector<double>{0.05, 1.0, 1e-300, 0.05}));
    std::string tooMany = "0.1";
    // Adds 64 levels to the first, which makes 65, one past the limit.
    for (int k = 1; k <= 64; ++k) {
        tooMany += ",0.1";
    }
    // The text "1e-400" is above 0 as written but too small for a double, so it must be refused
    // rather than read as 0. Spaces and trailing commas are refused too.
    for (const std::string& text :
         std::vector<std::string>{"", "0", "0.05,", ",0.05", "1.0000001", "-0.1", "nan", "inf",
                                  "0.05;0.1", "0.05, 0.1", "1e-400", tooMany}) {
        levels = {7.0};
        EXPECT_FALSE(ParseLevelList(text, &levels, &error)) << text;
        EXPECT_EQ(levels, std::vector<double>{7.0}) << text;
        EXPECT_EQ(error, "enter 1 to 64 levels separated by commas, each above 0 and at most 1")
            << text;
    }

    SettingGrid grid;
    EXPECT_EQ(GridProblem(grid), "");
    // Length 8 is the shortest the default grid accepts, as its longest window is 7.
    EXPECT_EQ(GridLengthProblem(grid, 8), "");
    EXPECT_EQ(GridLengthProblem(grid, 7), "the longest window (7) must be shorter than the "
                                          "length (7)");
    grid.levels.assign(65, 0.1);
    EXPECT_NE(GridProblem(grid), "");
    grid.levels = {0.0};
    EXPECT_NE(GridProblem(grid), "");
    // The levels are made valid again so that the window of 1 is the only thing left to refuse.
    grid.levels = {0.1};
    grid.minWindow = 1;
    EXPECT_NE(GridProblem(grid), "");
    // Index order: windows outer, levels inner.
    grid = SettingGrid{};
    grid.minWindow = 2;
    grid.maxWindow = 20;
    grid.levels = EvenLevels(32);
    EXPECT_EQ(grid.Size(), 19 * 32);
    // The index is (window - minWindow) * levels + level, here (5 - 2) * 32 + 7 = 103. Going back,
    // 103 / 32 = 3 gives window 2 + 3 = 5, and the remainder is level 7.
    EXPECT_EQ(grid.IndexOf(5, 7), 3 * 32 + 7);
    EXPECT_EQ(grid.WindowOf(3 * 32 + 7), 5);
    // The spacing does not depend on how many levels the grid has, so level 7 of 32 equals level 7
    // of the default 16.
    EXPECT_EQ(grid.LevelOf(3 * 32 + 7), GridLevel(7));
}

// Levels for the signal pass: the grid, random levels in (0, 1), and levels whose threshold
// 1 - p/2 is exactly 1, just above 1, above every value of the distribution function, at or
// below its least value 0.5, or NaN.
std::vector<double> SignalLevels() {
    std::vector<double> levels;
    // Goes on to the largest number of levels a grid may have, not just the default 16.
    for (int j = 0; j < kMaxLevelCount; ++j) {
        levels.push_back(GridLevel(j));
    }
    Generator gen(12345u);
    for (int k = 0; k < 12; ++k) {
        levels.push_back(gen());
    }
    const double inf = std::numeric_limits<double>::infinity();
    const double denormal = std::numeric_limits<double>::denorm_min();
    // These reach the branches of the critical value. 1e-17 is lost in 1 - p/2, leaving exactly 1;
    // -1e-15 gives a threshold just above 1 and -1 gives 1.5, neither of which has a critical
    // value; 1 gives 0.5 and 2 gives 0, which no value of the distribution function at |t| falls
    // below.
    for (const double p : {0.0, -0.0, 1.0, 2.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                           denormal, -denormal, std::numeric_limits<double>::min(), 1e-17, -1e-17,
                           -1e-15, 1e-6, 0.9999999, 1.5, 7.0, inf, -inf}) {
        levels.push_back(p);
    }
    return levels;
}

TEST(OptimizeDifferential, SignalsMatchTheLiteralAtAnyLevel) {
    const std::vector<double> levels = SignalLevels();
    for (const Series& series : DifferentialCases()) {
        const int N = series.N();
        // The buffers start at zero and are not cleared between passes. Whole vectors are
        // compared, so entries that one pass leaves unwritten must be left unwritten, or hold the
        // same value, in the other.
        std::vector<int> fast(series.prices.size());
        std::vector<int> literal(series.prices.size());
        // Runs two windows past the default longest, so the signal pass is also checked at sizes
        // the default search does not use.
        for (int m = kLowestWindow; m <= kDefaultMaxWindow + 2; ++m) {
            for (const double p : levels) {
                CalcSignal(fast.data(), series.prices.data(), N, m, p);
                reference::CalcSignalLiteral(literal.data(), series.prices.data(), N, m, p);
                ASSERT_EQ(fast, literal) << series.name << " m " << m << " p " << p;
            }
        }
    }
}

} // namespace
} // namespace zorvane

// Long-short positions and the cost of trading: the literal accounting on hand-made positions,
// every rule's positions against its long-only signals and against their mirror image, the
// refusals of the two fields, and studies trading that way.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/scoring.h"
#include "core/series.h"
#include "core/signal.h"
#include "research/income.h"
#include "study/price_model.h"
#include "study/rule.h"
#include "study/sample.h"
#include "study/study.h"
#include "study/study_fields.h"
#include "study/trading.h"
#include "tests/extensions/toy_extensions.h"

namespace zorvane {
namespace {

std::uint64_t Bits(double x) {
    return std::bit_cast<std::uint64_t>(x);
}

void ExpectSameBits(const std::vector<double>& a, const std::vector<double>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(Bits(a[i]), Bits(b[i]))
            << what << " " << i << ": " << a[i] << " against " << b[i];
    }
}

// Walks of the seed's model (trending, flat, wild and cut to zero) and whole steps of -1, 0, 1.
std::vector<std::vector<double>> Series(int N) {
    std::vector<std::vector<double>> series;
    Generator stream;
    stream.seed(31 + N);
    for (const double noise : {1.0, 0.2, 4.0}) {
        StudySetup setup;
        setup.sim.m_nLength = N;
        setup.sim.m_dNoise = noise;
        setup.sim.m_dAngleVariation = 0.02;
        SeriesSource source;
        source.stream = &stream;
        std::vector<double> prices(static_cast<std::size_t>(N) + 1);
        WalkModel().NewMaker(setup, kSampleStartPrice)->Generate(source, prices.data());
        series.push_back(std::move(prices));
    }
    std::vector<double> steps(static_cast<std::size_t>(N) + 1, 20.0);
    for (std::size_t i = 1; i < steps.size(); ++i) {
        steps[i] = steps[i - 1] + static_cast<double>(static_cast<int>(stream() * 3.0) - 1);
    }
    series.push_back(std::move(steps));
    return series;
}

// The positions 1 long, 0 flat, -1 short traded at prices whose holdings are exact: every
// figure by hand.
TEST(PositionAccounting, LongShortAndCostAsDefinedByHand) {
    // m = 0: positions[i] is held after the trade at price 1 + i.
    const std::vector<double> prices{10, 20, 25, 50, 40, 50};
    const int N = 5;
    // Long at 20 (5 units), reversed to short at 25 (4 units), flat at 50 (the close-out comes
    // later), short again at 40 (2.5 units), closed out at 50.
    const std::vector<int> positions{1, -1, 0, -1, 0};
    // Profit: -100 + 5 * 25 = 25; +100 - 4 * 50 = -100; +100 - 2.5 * 50 = -25: -100 in all.
    EXPECT_EQ(PositionProfit(prices.data(), positions.data(), N, 0, 0.0), -100.0);
    // Cost 0.5 per unit: 5 at 20, 5 + 4 at 25, 4 at 50, 2.5 at 40, 2.5 at 50: 23 units.
    EXPECT_EQ(PositionProfit(prices.data(), positions.data(), N, 0, 0.5), -100.0 - 11.5);

    std::vector<double> equity(6), income(5);
    PositionEquity(prices.data(), positions.data(), N, 0, 0.5, equity.data());
    // Step incomes: 0 - 2.5; 5 * 5 - 4.5; -(4 * 25) - 2; 0 - 1.25; -(2.5 * 10) - 1.25.
    const std::vector<double> steps{-2.5, 20.5, -102.0, -1.25, -26.25};
    PositionStepIncome(prices.data(), positions.data(), N, 0, 0.5, income.data());
    ExpectSameBits(income, steps, "step income");
    const std::vector<double> curve{0, -2.5, 18.0, -84.0, -85.25, -111.5};
    ExpectSameBits(equity, curve, "equity");
    int start = 0, end = 0;
    FindDrawdown(equity.data(), N, &start, &end);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 5);

    // The short side mirrors the long one exactly: negated positions, negated figures.
    std::vector<int> mirrored(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        mirrored[i] = -positions[i];
    }
    EXPECT_EQ(PositionProfit(prices.data(), mirrored.data(), N, 0, 0.0), 100.0);
    PositionEquity(prices.data(), mirrored.data(), N, 0, 0.0, equity.data());
    const std::vector<double> mirroredCurve{0, 0, -25.0, 75.0, 75.0, 100.0};
    ExpectSameBits(equity, mirroredCurve, "mirrored equity");

    // A price of 0 opens a holding of 0: no units to earn on or to pay for.
    const std::vector<double> zero{10, 0, 5, 10};
    const std::vector<int> held{-1, -1, 0};
    EXPECT_EQ(PositionProfit(zero.data(), held.data(), 3, 0, 0.5), 100.0);
}

// Long only and without cost, the accounting of positions gives the bits of the signals' own,
// and every rule's positions are the ones its signals leave held.
TEST(PositionAccounting, LongOnlyWithoutCostIsTheSignalsAccountingBitForBit) {
    const int N = 300;
    for (const Rule* rule : Rules()) {
        SCOPED_TRACE(std::string(rule->Name()));
        StudySetup setup;
        setup.rule = std::string(rule->Name());
        setup.sim.m_nLength = N;
        ASSERT_EQ(StudyProblem(setup), "");
        const int size = rule->Settings(setup).Size();
        for (const auto& prices : Series(N)) {
            for (int index = 0; index < size; ++index) {
                std::vector<int> signals(N + 1, 0), derived(N + 1, 0), positions(N + 1, 0);
                const int m = rule->Signal(setup, index, prices.data(), N, signals.data());
                SignalPositions(signals.data(), N - m, derived.data());
                ASSERT_EQ(rule->Positions(setup, index, prices.data(), N, positions.data()), m);
                ASSERT_EQ(positions, derived) << "setting " << index;
                ASSERT_EQ(Bits(PositionProfit(prices.data(), positions.data(), N, m, 0.0)),
                          Bits(CalcProfit(prices.data(), signals.data(), N, m)));
                std::vector<double> a(N + 1), b(N + 1), c(N), d(N);
                PositionEquity(prices.data(), positions.data(), N, m, 0.0, a.data());
                CalcEquity(prices.data(), signals.data(), N, m, b.data());
                ExpectSameBits(a, b, "equity");
                PositionStepIncome(prices.data(), positions.data(), N, m, 0.0, c.data());
                research::StepIncome(prices.data(), signals.data(), N, m, d.data());
                ExpectSameBits(c, d, "step income");
                if (HasFailure()) {
                    return;
                }
            }
        }
    }
}

// With long-short, each rule's long side is the long-only rule's, and (for the rules whose
// conditions are exact mirror images under negated prices: all but momentum, whose ratio does
// not change sign, and breakout only where its entry and exit channels are of one length) the
// short side on negated prices is the long side.
TEST(LongShortPositions, TheLongSideIsTheLongRulesAndTheShortSideItsMirror) {
    const int N = 300;
    for (const Rule* rule : Rules()) {
        if (!rule->TakesShort()) {
            continue;
        }
        SCOPED_TRACE(std::string(rule->Name()));
        StudySetup setup;
        setup.rule = std::string(rule->Name());
        setup.sim.m_nLength = N;
        StudySetup both = setup;
        both.extras["positions"] = "long-short";
        ASSERT_EQ(StudyProblem(both), "");
        const bool breakout = rule->Name() == "breakout";
        if (breakout) {
            setup.extras = {{"entry", "1,2,5,20"}, {"exit", "1,5,20"}};
            both.extras.insert(setup.extras.begin(), setup.extras.end());
        }
        const RuleSettings settings = rule->Settings(setup);
        const int size = settings.Size();
        int shorts = 0;
        int mirrored = 0;
        for (const auto& prices : Series(N)) {
            std::vector<double> negated(prices.size());
            for (std::size_t t = 0; t < prices.size(); ++t) {
                negated[t] = -prices[t];
            }
            for (int index = 0; index < size; ++index) {
                const bool mirrors = rule->Name() != "momentum" &&
                                     (!breakout || settings.Label(index) == "n = 1, m = 1" ||
                                      settings.Label(index) == "n = 5, m = 5" ||
                                      settings.Label(index) == "n = 20, m = 20");
                std::vector<int> longOnly(N + 1, 0), longShort(N + 1, 0), mirror(N + 1, 0);
                const int m = rule->Positions(setup, index, prices.data(), N, longOnly.data());
                ASSERT_EQ(rule->Positions(both, index, prices.data(), N, longShort.data()), m);
                rule->Positions(both, index, negated.data(), N, mirror.data());
                for (int i = 0; i < N - m; ++i) {
                    ASSERT_EQ(longShort[i] > 0 ? 1 : 0, longOnly[i]) << index << " slot " << i;
                    shorts += longShort[i] < 0 ? 1 : 0;
                    if (mirrors) {
                        ++mirrored;
                        ASSERT_EQ(mirror[i], -longShort[i]) << index << " slot " << i;
                    }
                }
                EXPECT_EQ(longShort[N - m - 1], 0) << "the close-out";
            }
        }
        EXPECT_GT(shorts, 0);
        EXPECT_EQ(mirrored > 0, rule->Name() != "momentum");
    }
}

// The definitions by hand: momentum short below -q and flat between; breakout reversing at
// each exit; ma-cross flat where the means tie; the t-test rule reversing.
TEST(LongShortPositions, EachRulesShortsByHand) {
    struct Case {
        std::string rule;
        std::map<std::string, std::string> extras;
        std::vector<double> prices;
        std::vector<int> positions; // slots 0 .. N - m - 1, the close-out last
    };
    const std::vector<Case> cases = {
        // Returns over one step: +0.1, +0.09, -0.083, -0.09 against q = 0.05.
        {"momentum",
         {{"lookback", "1"}, {"threshold", "0.05"}},
         {10, 11, 12, 11, 10, 10, 11},
         {1, 1, -1, -1, 0}},
        // q = 0: a return of exactly 0 is neither above 0 nor below -0: flat.
        {"momentum",
         {{"lookback", "1"}, {"threshold", "0"}},
         {10, 11, 11, 10, 10, 12},
         {1, 0, -1, 0}},
        // A close above the last one goes long, one below it reverses to short, one equal to it
        // keeps the position.
        {"breakout",
         {{"entry", "1"}, {"exit", "1"}},
         {10, 11, 12, 11, 11, 10, 12},
         {1, 1, -1, -1, 0}},
        // Fast 1 against slow 2: the price against the mean of the last two.
        {"ma-cross", {{"fast", "1"}, {"slow", "2"}}, {10, 12, 11, 11, 9, 10}, {1, -1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        StudySetup setup;
        setup.rule = c.rule;
        setup.extras = c.extras;
        setup.extras["positions"] = "long-short";
        const int N = static_cast<int>(c.prices.size()) - 1;
        setup.sim.m_nLength = N;
        ASSERT_EQ(StudyProblem(setup), "");
        std::vector<int> positions(c.prices.size(), 7);
        const int m = FindRule(c.rule)->Positions(setup, 0, c.prices.data(), N, positions.data());
        positions.resize(static_cast<std::size_t>(N - m));
        EXPECT_EQ(positions, c.positions);
    }
    // The t-test rule over windows of 3 at the grid's widest level: rising steps, then falling.
    StudySetup setup;
    setup.extras["positions"] = "long-short";
    std::vector<double> prices{10, 11, 12.1, 13.3, 14.7, 13.1, 11.6, 10, 8.6, 7.5, 7.6};
    const int N = static_cast<int>(prices.size()) - 1;
    setup.sim.m_nLength = N;
    std::vector<int> raw(prices.size(), 0), positions(prices.size(), 0);
    const int index = static_cast<int>(setup.grid.levels.size()) - 1;
    ASSERT_EQ(setup.grid.WindowOf(index), 3);
    CalcRawSignal(raw.data(), prices.data(), N, 3, setup.grid.LevelOf(index));
    TrendRule().Positions(setup, index, prices.data(), N, positions.data());
    int held = 0;
    int reversals = 0;
    for (int i = 0; i + 1 < N - 3; ++i) {
        const int was = held;
        held = raw[static_cast<std::size_t>(i)] != 0 ? raw[static_cast<std::size_t>(i)] : held;
        reversals += was * held < 0 ? 1 : 0;
        EXPECT_EQ(positions[static_cast<std::size_t>(i)], held) << "slot " << i;
    }
    EXPECT_EQ(reversals, 1);
}

TEST(TradingFields, AreStudyWideRowsThatRefuseBadTextNamingTheOption) {
    const StudyField* positions = FindStudyOption("--positions");
    const StudyField* cost = FindStudyOption("--cost");
    ASSERT_NE(positions, nullptr);
    ASSERT_NE(cost, nullptr);
    EXPECT_EQ(positions->DefaultText(), "long");
    EXPECT_EQ(cost->DefaultText(), "0");
    EXPECT_TRUE(cost->sweepParameter && cost->variable && cost->shownAwayFromDefault);

    StudySetup setup;
    std::string error;
    EXPECT_TRUE(positions->Set(setup, "long", &error));
    EXPECT_TRUE(cost->Set(setup, "0", &error));
    EXPECT_EQ(setup, StudySetup{}) << "the defaults are held as nothing";
    EXPECT_TRUE(cost->Set(setup, "0.0100", &error));
    EXPECT_EQ(cost->Text(setup), "0.01");
    for (const char* bad : {"-0.01", "nan", "inf", "-inf", "1e400", "", "abc", " 1", "1,2"}) {
        EXPECT_FALSE(cost->Set(setup, bad, &error)) << bad;
        EXPECT_EQ(error, "enter a finite number of at least 0") << bad;
    }
    for (const char* bad : {"short", "Long", "", "long-short ", "both"}) {
        EXPECT_FALSE(positions->Set(setup, bad, &error)) << bad;
        EXPECT_EQ(error, "choose long or long-short") << bad;
    }
    // Held text a caller put in by hand is refused by the study, naming the option.
    StudySetup held;
    held.extras["cost"] = "-1";
    EXPECT_EQ(StudyProblem(held), "--cost: enter a finite number of at least 0");
    held.extras = {{"positions", "sideways"}};
    EXPECT_EQ(StudyProblem(held), "--positions: choose long or long-short");
    // A rule that takes no short positions refuses long-short, and trades at a cost.
    held.rule = toy::kRuleName;
    held.extras = {{"positions", "long-short"}};
    EXPECT_EQ(StudyProblem(held), std::string("--positions: rule ") + toy::kRuleName +
                                      " takes long positions only; enter long");
    EXPECT_THROW(RunStudy(held), std::invalid_argument);
    EXPECT_THROW(SearchSeries(held, std::vector<double>(50, 10.0)), std::invalid_argument);
    held.extras = {{"cost", "0.1"}};
    EXPECT_EQ(StudyProblem(held), "");
}

// A study trading long-short or at a cost: every pair as the literal scorer trades it, on any
// threads; a cost lowers every setting's income, and the default stays the rule's own scorer.
TEST(TradingStudy, RunsAsTheLiteralScorerTradesOnAnyThreads) {
    const std::vector<std::map<std::string, std::string>> tradings = {
        {{"positions", "long-short"}},
        {{"cost", "0.05"}},
        {{"positions", "long-short"}, {"cost", "0.01"}},
    };
    for (const Rule* rule : Rules()) {
        for (const auto& trading : tradings) {
            for (const int criterion : {0, 1}) {
                StudySetup setup;
                setup.rule = std::string(rule->Name());
                setup.extras = trading;
                if (!rule->TakesShort() && trading.contains("positions")) {
                    continue;
                }
                if (setup.rule == "ma-cross") {
                    setup.extras.insert({{"fast", "2,3,5"}, {"slow", "8,13,20"}});
                }
                setup.seed = 99;
                setup.sim.m_nLength = 60;
                setup.sim.m_nOptimType = criterion;
                setup.hist.m_nSampleVolume = 12;
                SCOPED_TRACE(setup.rule + " " + std::to_string(setup.extras.size()) + " " +
                             std::to_string(criterion));
                ASSERT_EQ(StudyProblem(setup), "");
                const auto literal = LiteralScorer(*rule, setup);
                Wants wants;
                wants.settings = true;
                wants.threads = 1;
                const StudyResult one = RunStudy(setup, wants);
                wants.threads = 3;
                const StudyResult three = RunStudy(setup, wants);
                ExpectSameBits(one.testIncome, three.testIncome, "threads");
                Generator stream;
                stream.seed(99);
                std::vector<double> base(61), test(61);
                const auto maker = WalkModel().NewMaker(setup, kSampleStartPrice);
                int current = 0;
                for (int i = 0; i < 12; ++i) {
                    SeriesSource source;
                    source.stream = &stream;
                    maker->Generate(source, base.data());
                    maker->Generate(source, test.data());
                    GridScores scores;
                    literal->ScoreAll(base.data(), 60, CriterionOf(criterion), scores);
                    const int chosen = ChooseSetting(scores);
                    current = chosen >= 0 ? chosen : current;
                    ASSERT_EQ(one.settings[static_cast<std::size_t>(i)], current) << "pair " << i;
                    double income = 0, drawdown = 0;
                    literal->Trade(test.data(), 60, one.settings[static_cast<std::size_t>(i)],
                                   &income, &drawdown);
                    EXPECT_EQ(Bits(income), Bits(one.testIncome[static_cast<std::size_t>(i)]));
                    EXPECT_EQ(Bits(drawdown), Bits(one.testDrawdown[static_cast<std::size_t>(i)]));
                    literal->Trade(base.data(), 60, one.settings[static_cast<std::size_t>(i)],
                                   &income, &drawdown);
                    EXPECT_EQ(Bits(income), Bits(one.baseIncome[static_cast<std::size_t>(i)]));
                }
            }
        }
    }
}

TEST(TradingStudy, ACostLowersEveryTradingSettingsIncomeByItsTrades) {
    for (const Rule* rule : Rules()) {
        SCOPED_TRACE(std::string(rule->Name()));
        StudySetup free;
        free.rule = std::string(rule->Name());
        free.sim.m_nLength = 200;
        StudySetup costly = free;
        costly.extras["cost"] = "0.02";
        const auto a = StudyScorer(*rule, free);
        const auto b = StudyScorer(*rule, costly);
        for (const auto& prices : Series(200)) {
            GridScores without, with;
            a->ScoreAll(prices.data(), 200, Criterion::Income, without);
            b->ScoreAll(prices.data(), 200, Criterion::Income, with);
            for (std::size_t k = 0; k < with.income.size(); ++k) {
                std::vector<int> positions(201, 0);
                const int m = rule->Positions(free, static_cast<int>(k), prices.data(), 200,
                                              positions.data());
                // Units traded: each entry's holding, twice (in and out).
                double units = 0.0;
                int held = 0;
                for (int i = 0; i < 200 - m; ++i) {
                    if (positions[static_cast<std::size_t>(i)] != held) {
                        const double P = prices[static_cast<std::size_t>(m + 1 + i)];
                        units += held == 0 && P != 0.0 ? 2.0 * (100.0 / P) : 0.0;
                        held = positions[static_cast<std::size_t>(i)];
                    }
                }
                EXPECT_NEAR(without.income[k] - with.income[k], 0.02 * units, 1e-9 * (1.0 + units))
                    << "setting " << k;
            }
        }
    }
}

} // namespace
} // namespace zorvane

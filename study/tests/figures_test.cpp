// The figure tables against the literal rows they replace: the names listed one by one and the
// values appended by position, as the sweep's rows were written before the tables.
#include "study/figures.h"
#include "study/rule.h"

#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "study/overfitting.h"

namespace zorvane {
namespace {

// Every figure of the fixture gets a value of its own, so that a getter that reads the wrong
// field gives a wrong value.
struct Distinct {
    // Both counters move before they return, so the first Real() is 2.3125, not 1.25, and the
    // first Integer() is 10. The real steps are sixteenths, which a double holds exactly, so the
    // sums don't round and two calls don't give equal values.
    double next = 1.25;
    int whole = 7;
    double Real() { return next += 1.0625; }
    int Integer() { return whole += 3; }
};

// Takes the counter by reference and leaves it advanced, so that CarryOverFixture, called next
// with the same Distinct, goes on from there and repeats none of the summary's values.
SampleSummary SummaryFixture(Distinct& d) {
    SampleSummary summary;
    for (SideSummary* side : {&summary.base, &summary.test}) {
        // The pointer to member names a field of SideSummary without an object, so one list of
        // quantities serves both sides: (*side).*quantity is a field of base on the first pass and
        // of test on the second.
        for (QuantityStats SideSummary::*quantity : kQuantities) {
            QuantityStats& stats = (*side).*quantity;
            stats.min = d.Real();
            stats.max = d.Real();
            stats.mean = d.Real();
            stats.variance = d.Real();
        }
        side->ratioCount = d.Integer();
    }
    return summary;
}

CarryOver CarryOverFixture(Distinct& d) {
    CarryOver c;
    // The settings are the one part not filled from the counter. Two figures of the row, settings
    // and null_pbo, are worked out from Size(), so a real TrendSettings is needed here.
    SettingGrid grid;
    grid.minWindow = 2;
    grid.maxWindow = 4;
    grid.levels = {0.01, 0.05};
    c.settings = TrendSettings(grid);
    c.pairs = d.Integer();
    c.excluded = d.Integer();
    c.noChoice = d.Integer();
    c.pbo = d.Real();
    c.measured.tied = d.Real();
    c.measured.q25 = d.Real();
    c.measured.q50 = d.Real();
    c.measured.q75 = d.Real();
    c.premium = d.Real();
    c.rankCorrelation = d.Real();
    c.rankCorrelationPairs = d.Integer();
    c.lossProbability = d.Real();
    c.optimism = d.Real();
    c.meanBaseIncome = d.Real();
    c.meanTestIncome = d.Real();
    c.degradation.slope = d.Real();
    c.degradation.intercept = d.Real();
    c.degradation.r2 = d.Real();
    for (SidePercentiles* side : {&c.base, &c.test}) {
        for (Percentiles* p : {&side->income, &side->drawdown, &side->ratio}) {
            p->p5 = d.Real();
            p->p50 = d.Real();
            p->p95 = d.Real();
        }
    }
    return c;
}

// Three parallel lists: entry i of each belongs to the same figure, and the test indexes them
// together with the table. Both Add overloads push to all three, which keeps the lengths equal.
struct LiteralRow {
    std::vector<std::string> names;
    std::vector<FigureKind> kinds;
    std::vector<FigureValue> values;

    void Add(const std::string& name, double value) {
        names.push_back(name);
        kinds.push_back(FigureKind::Real);
        values.emplace_back(value);
    }
    // The argument's static type picks the overload and with it the kind, so a count held as an
    // int lands here. The cast chooses the variant's 64-bit integer alternative, which SameValue
    // tells apart from a double.
    void Add(const std::string& name, int value) {
        names.push_back(name);
        kinds.push_back(FigureKind::Integer);
        values.emplace_back(static_cast<std::int64_t>(value));
    }
};

// The row as it was written by hand.
LiteralRow LiteralStudyRow(const SampleSummary& summary, const CarryOver& c) {
    LiteralRow row;
    const char* quantities[] = {"income", "drawdown", "ratio"};
    for (const char* side : {"base", "test"}) {
        // Turned into a string first because == on two char pointers would compare addresses, not
        // letters.
        const SideSummary& s = std::string(side) == "base" ? summary.base : summary.test;
        // The order must be that of quantities above, as q indexes both: q = 1 on the base side
        // reads s.drawdown under the prefix base_drawdown_.
        const QuantityStats* stats[] = {&s.income, &s.drawdown, &s.ratio};
        for (int q = 0; q < 3; ++q) {
            const std::string prefix = std::string(side) + "_" + quantities[q] + "_";
            row.Add(prefix + "min", stats[q]->min);
            row.Add(prefix + "max", stats[q]->max);
            row.Add(prefix + "mean", stats[q]->mean);
            row.Add(prefix + "variance", stats[q]->variance);
        }
        row.Add(std::string(side) + "_ratio_n", s.ratioCount);
    }
    row.Add("pairs", c.pairs);
    row.Add("excluded", c.excluded);
    row.Add("no_choice", c.noChoice);
    row.Add("settings", c.settings.Size());
    row.Add("pbo", c.pbo);
    row.Add("null_pbo", NullPbo(c.settings.Size()));
    row.Add("tied", c.measured.tied);
    row.Add("logit_q25", c.measured.q25);
    row.Add("logit_q50", c.measured.q50);
    row.Add("logit_q75", c.measured.q75);
    row.Add("premium", c.premium);
    row.Add("rank_correlation", c.rankCorrelation);
    row.Add("rank_correlation_pairs", c.rankCorrelationPairs);
    row.Add("loss_probability", c.lossProbability);
    row.Add("optimism", c.optimism);
    row.Add("mean_base_income", c.meanBaseIncome);
    row.Add("mean_test_income", c.meanTestIncome);
    row.Add("degradation_slope", c.degradation.slope);
    row.Add("degradation_intercept", c.degradation.intercept);
    row.Add("degradation_r2", c.degradation.r2);
    for (const char* side : {"base", "test"}) {
        const SidePercentiles& s = std::string(side) == "base" ? c.base : c.test;
        const Percentiles* percentiles[] = {&s.income, &s.drawdown, &s.ratio};
        for (int q = 0; q < 3; ++q) {
            const std::string prefix = std::string(side) + "_" + quantities[q] + "_";
            row.Add(prefix + "p5", percentiles[q]->p5);
            row.Add(prefix + "p50", percentiles[q]->p50);
            row.Add(prefix + "p95", percentiles[q]->p95);
        }
    }
    return row;
}

// For failure messages only: to_string prints six decimals, so two reals that SameValue tells
// apart in their last bits can look alike here.
std::string Text(const FigureValue& value) {
    if (const auto* whole = std::get_if<std::int64_t>(&value)) {
        return std::to_string(*whole);
    }
    return std::to_string(std::get<double>(value));
}

// The alternatives must match before the contents are looked at, so the integer 1 is not the real
// 1.0, and std::get below cannot throw. Reals are compared as bit patterns: a NaN equals the same
// NaN, while 0.0 and -0.0, which == calls equal, count as different.
bool SameValue(const FigureValue& a, const FigureValue& b) {
    if (a.index() != b.index()) {
        return false;
    }
    if (const auto* whole = std::get_if<std::int64_t>(&a)) {
        return *whole == std::get<std::int64_t>(b);
    }
    return std::bit_cast<std::uint64_t>(std::get<double>(a)) ==
           std::bit_cast<std::uint64_t>(std::get<double>(b));
}

TEST(StudyFigures, NameAndReadEveryFigureAsTheLiteralRowDid) {
    Distinct d;
    const SampleSummary summary = SummaryFixture(d);
    const CarryOver carryOver = CarryOverFixture(d);
    const LiteralRow literal = LiteralStudyRow(summary, carryOver);
    const FigureTable<StudyFigureSource>& table = StudyFigures();
    // The literal row has 64 figures: 26 of the summary (2 sides, each with 3 quantities by 4
    // statistics and one count), 20 single ones and 18 percentiles. The size is asserted, not
    // expected, because the loop indexes the literal lists by the table's length.
    ASSERT_EQ(table.size(), literal.names.size());
    const StudyFigureSource source{summary, carryOver};
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(literal.names[i]);
        EXPECT_EQ(table[i].name, literal.names[i]);
        EXPECT_EQ(table[i].kind, literal.kinds[i]);
        const FigureValue value = table[i].get(source);
        EXPECT_TRUE(SameValue(value, literal.values[i]))
            << Text(value) << " against " << Text(literal.values[i]);
        // A value's variant matches the kind the figure declares.
        EXPECT_EQ(std::holds_alternative<std::int64_t>(value),
                  table[i].kind == FigureKind::Integer);
    }
}

TEST(PairFigures, ReadEachPairsEntriesAndRefuseAnArrayWithoutOne) {
    // The -0.0 makes the bitwise comparison count: a getter that lost the sign of zero would pass
    // under == but fails SameValue.
    const std::vector<double> baseIncome = {1.5, -2.5}, baseDrawdown = {0.25, 0.75},
                              testIncome = {3.5, -0.0}, testDrawdown = {0.125, 4.0};
    const std::vector<int> windows = {3, 7};
    const std::vector<double> levels = {0.01, 0.2};
    const FigureTable<PairFigureSource>& table = PairFigures();
    std::vector<std::string> names;
    for (const auto& figure : table) {
        names.push_back(figure.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"base_income", "base_drawdown", "test_income",
                                               "test_drawdown", "window", "level"}));
    for (std::size_t i = 0; i < 2; ++i) {
        const PairFigureSource pair{baseIncome, baseDrawdown, testIncome, testDrawdown,
                                    windows,    levels,       i};
        const std::vector<FigureValue> expected = {
            baseIncome[i],   baseDrawdown[i],          testIncome[i],
            testDrawdown[i], std::int64_t{windows[i]}, levels[i]};
        for (std::size_t f = 0; f < table.size(); ++f) {
            EXPECT_TRUE(SameValue(table[f].get(pair), expected[f])) << names[f] << " " << i;
        }
    }
    // The settings are kept only when asked for: reading them otherwise is a fault, not a 0.
    const PairFigureSource withoutSettings{baseIncome, baseDrawdown, testIncome, testDrawdown,
                                           {},         {},           1};
    // Entry 1 of the base income still reads as -2.5, so a source without settings serves until
    // window (4) or level (5) is asked for.
    EXPECT_TRUE(SameValue(table[0].get(withoutSettings), FigureValue(-2.5)));
    EXPECT_THROW(table[4].get(withoutSettings), std::out_of_range);
    EXPECT_THROW(table[5].get(withoutSettings), std::out_of_range);
}

} // namespace
} // namespace zorvane

/*
 * Builds the four figure tables, joining each name, kind and unit to a getter that reads the value
 * from a source object. The Make functions fill the tables, and the accessors at the end hold each
 * one in a function-local static and hand out a const reference. The summary and carry-over tables
 * cross two sides with three quantities through member pointers. The study table is assembled from
 * the rows of those two, so the first request for it also builds them if they do not exist yet.
 * Row order is the order in which callers meet the figures.
 */
#include "study/figures.h"

#include <stdexcept>

#include "study/overfitting.h"

namespace zorvane {

namespace {

// Wraps a double getter into a row. The kind and the type held by the value are fixed together
// here, so a row made this way cannot announce one and deliver the other.
template <class Source>
Figure<Source> Real(std::string name, std::string unit, std::function<double(const Source&)> get) {
    return {std::move(name), FigureKind::Real, std::move(unit),
            [get = std::move(get)](const Source& s) { return FigureValue(get(s)); }};
}

template <class Source>
Figure<Source> Integer(std::string name, std::string unit, std::function<int(const Source&)> get) {
    return {std::move(name), FigureKind::Integer, std::move(unit),
            [get = std::move(get)](const Source& s) {
                // The cast names the variant's int64 alternative exactly, which is what the kind
                // Integer promises to readers of the value.
                return FigureValue(static_cast<std::int64_t>(get(s)));
            }};
}

// One side as a name and two member pointers, leading to that side in a summary and in a
// carry-over. Both tables loop over the same entries, so they name and order the sides alike.
struct SideOf {
    const char* name;
    SideSummary SampleSummary::*summary;
    SidePercentiles CarryOver::*percentiles;
};
constexpr SideOf kSides[] = {{"base", &SampleSummary::base, &CarryOver::base},
                             {"test", &SampleSummary::test, &CarryOver::test}};

// One quantity, reached within a side by the same scheme: one pointer for its summary statistics,
// one for its percentiles.
struct QuantityOf {
    const char* name;
    QuantityStats SideSummary::*stats;
    Percentiles SidePercentiles::*percentiles;
    // The unit of the quantity and of its variance.
    const char* unit;
    const char* squared;
};
constexpr QuantityOf kQuantityFigures[] = {
    {"income", &SideSummary::income, &SidePercentiles::income, "price", "price^2"},
    {"drawdown", &SideSummary::drawdown, &SidePercentiles::drawdown, "price", "price^2"},
    {"ratio", &SideSummary::ratio, &SidePercentiles::ratio, "", ""}};

// Makes 26 rows: for each of the 2 sides, 3 quantities with 4 statistics, then one count. The
// count closes its side, so base_ratio_n stands between base_ratio_variance and test_income_min.
FigureTable<SampleSummary> MakeSummaryFigures() {
    using S = const SampleSummary&;
    FigureTable<SampleSummary> table;
    for (const SideOf& side : kSides) {
        for (const QuantityOf& quantity : kQuantityFigures) {
            const std::string prefix = std::string(side.name) + "_" + quantity.name + "_";
            // Applies the two member pointers in turn: base with income reads s.base.income. Side
            // and quantity are captured by value because the getter outlives the loop, and the
            // written return type keeps the result a reference instead of a copy.
            auto stats = [side, quantity](S s) -> const QuantityStats& {
                return s.*side.summary.*quantity.stats;
            };
            table.push_back(Real<SampleSummary>(prefix + "min", quantity.unit,
                                                [stats](S s) { return stats(s).min; }));
            table.push_back(Real<SampleSummary>(prefix + "max", quantity.unit,
                                                [stats](S s) { return stats(s).max; }));
            table.push_back(Real<SampleSummary>(prefix + "mean", quantity.unit,
                                                [stats](S s) { return stats(s).mean; }));
            table.push_back(Real<SampleSummary>(prefix + "variance", quantity.squared,
                                                [stats](S s) { return stats(s).variance; }));
        }
        table.push_back(
            Integer<SampleSummary>(std::string(side.name) + "_ratio_n", "pairs",
                                   [side](S s) { return (s.*side.summary).ratioCount; }));
    }
    return table;
}

// Makes 20 single rows, then 18 percentile rows (2 sides, 3 quantities, 3 percentiles), which
// gives the study table 26 + 38 = 64 rows.
FigureTable<CarryOver> MakeCarryOverFigures() {
    using C = const CarryOver&;
    auto real = [](std::string name, std::string unit, std::function<double(C)> get) {
        return Real<CarryOver>(std::move(name), std::move(unit), std::move(get));
    };
    auto integer = [](std::string name, std::string unit, std::function<int(C)> get) {
        return Integer<CarryOver>(std::move(name), std::move(unit), std::move(get));
    };
    FigureTable<CarryOver> table;
    table.push_back(integer("pairs", "pairs", [](C c) { return c.pairs; }));
    table.push_back(integer("excluded", "pairs", [](C c) { return c.excluded; }));
    table.push_back(integer("no_choice", "pairs", [](C c) { return c.noChoice; }));
    table.push_back(integer("settings", "settings", [](C c) { return c.settings.Size(); }));
    table.push_back(real("pbo", "share", [](C c) { return c.pbo; }));
    // Worked out from the number of settings whenever the figure is read; the carry-over's own pbo
    // stands in the row before it for comparison.
    table.push_back(real("null_pbo", "share", [](C c) { return NullPbo(c.settings.Size()); }));
    table.push_back(real("tied", "share", [](C c) { return c.measured.tied; }));
    table.push_back(real("logit_q25", "logit", [](C c) { return c.measured.q25; }));
    table.push_back(real("logit_q50", "logit", [](C c) { return c.measured.q50; }));
    table.push_back(real("logit_q75", "logit", [](C c) { return c.measured.q75; }));
    table.push_back(real("premium", "score", [](C c) { return c.premium; }));
    table.push_back(real("rank_correlation", "", [](C c) { return c.rankCorrelation; }));
    table.push_back(
        integer("rank_correlation_pairs", "pairs", [](C c) { return c.rankCorrelationPairs; }));
    table.push_back(real("loss_probability", "share", [](C c) { return c.lossProbability; }));
    table.push_back(real("optimism", "price", [](C c) { return c.optimism; }));
    table.push_back(real("mean_base_income", "price", [](C c) { return c.meanBaseIncome; }));
    table.push_back(real("mean_test_income", "price", [](C c) { return c.meanTestIncome; }));
    table.push_back(real("degradation_slope", "", [](C c) { return c.degradation.slope; }));
    table.push_back(
        real("degradation_intercept", "price", [](C c) { return c.degradation.intercept; }));
    table.push_back(real("degradation_r2", "", [](C c) { return c.degradation.r2; }));
    for (const SideOf& side : kSides) {
        for (const QuantityOf& quantity : kQuantityFigures) {
            const std::string prefix = std::string(side.name) + "_" + quantity.name + "_";
            auto percentiles = [side, quantity](C c) -> const Percentiles& {
                return c.*side.percentiles.*quantity.percentiles;
            };
            table.push_back(real(prefix + "p5", quantity.unit,
                                 [percentiles](C c) { return percentiles(c).p5; }));
            table.push_back(real(prefix + "p50", quantity.unit,
                                 [percentiles](C c) { return percentiles(c).p50; }));
            table.push_back(real(prefix + "p95", quantity.unit,
                                 [percentiles](C c) { return percentiles(c).p95; }));
        }
    }
    return table;
}

// The summary's rows, then the carry-over's, each reading its part of the source.
FigureTable<StudyFigureSource> MakeStudyFigures() {
    using S = const StudyFigureSource&;
    FigureTable<StudyFigureSource> table;
    for (const Figure<SampleSummary>& figure : SummaryFigures()) {
        // The inner getter is copied into the new closure, so the row does not depend on the table
        // it came from. The outer getter only narrows the source to its summary.
        table.push_back({figure.name, figure.kind, figure.unit,
                         [get = figure.get](S s) { return get(s.summary); }});
    }
    for (const Figure<CarryOver>& figure : CarryOverFigures()) {
        table.push_back({figure.name, figure.kind, figure.unit,
                         [get = figure.get](S s) { return get(s.carryOver); }});
    }
    return table;
}

// Bounds-checked read, needed because indexing a span past its end is undefined. With 3 entries,
// index 3 throws with the index as given, counted from 0; an empty span throws for every index.
template <class T> T At(std::span<const T> values, std::size_t index, const char* name) {
    if (index >= values.size()) {
        throw std::out_of_range(std::string("pair figures: no ") + name + " for pair " +
                                std::to_string(index));
    }
    return values[index];
}

FigureTable<PairFigureSource> MakePairFigures() {
    using P = const PairFigureSource&;
    // The closure keeps the name as a bare pointer for its error text, so callers must pass text
    // that lives as long as the table, as the string literals below do.
    auto real = [](const char* name, const char* unit,
                   std::span<const double> PairFigureSource::*v) {
        return Figure<PairFigureSource>{name, FigureKind::Real, unit, [v, name](P p) {
                                            return FigureValue(At(p.*v, p.index, name));
                                        }};
    };
    FigureTable<PairFigureSource> table;
    table.push_back(real("base_income", "price", &PairFigureSource::baseIncome));
    table.push_back(real("base_drawdown", "price", &PairFigureSource::baseDrawdown));
    table.push_back(real("test_income", "price", &PairFigureSource::testIncome));
    table.push_back(real("test_drawdown", "price", &PairFigureSource::testDrawdown));
    // Written out because the helper above takes spans of double only. The braces widen int to
    // int64 and would refuse a narrowing type at compile time.
    table.push_back({"window", FigureKind::Integer, "steps", [](P p) {
                         return FigureValue(std::int64_t{At(p.windows, p.index, "window")});
                     }});
    table.push_back(real("level", "", &PairFigureSource::levels));
    return table;
}

} // namespace

const FigureTable<SampleSummary>& SummaryFigures() {
    // Built on the first call, and by one thread only even if several arrive together. The
    // reference stays valid until the program's statics are destroyed.
    static const FigureTable<SampleSummary> table = MakeSummaryFigures();
    return table;
}

const FigureTable<CarryOver>& CarryOverFigures() {
    static const FigureTable<CarryOver> table = MakeCarryOverFigures();
    return table;
}

const FigureTable<StudyFigureSource>& StudyFigures() {
    static const FigureTable<StudyFigureSource> table = MakeStudyFigures();
    return table;
}

const FigureTable<PairFigureSource>& PairFigures() {
    static const FigureTable<PairFigureSource> table = MakePairFigures();
    return table;
}

} // namespace zorvane

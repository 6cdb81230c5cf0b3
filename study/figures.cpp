#include "study/figures.h"

#include <stdexcept>

#include "study/overfitting.h"

namespace zorvane {

namespace {

using StudyFigure = Figure<StudyFigureSource>;

StudyFigure Real(std::string name, std::string unit,
                 std::function<double(const StudyFigureSource&)> get) {
    return {std::move(name), FigureKind::Real, std::move(unit),
            [get = std::move(get)](const StudyFigureSource& s) { return FigureValue(get(s)); }};
}

StudyFigure Integer(std::string name, std::string unit,
                    std::function<int(const StudyFigureSource&)> get) {
    return {std::move(name), FigureKind::Integer, std::move(unit),
            [get = std::move(get)](const StudyFigureSource& s) {
                return FigureValue(static_cast<std::int64_t>(get(s)));
            }};
}

struct SideOf {
    const char* name;
    SideSummary SampleSummary::*summary;
    SidePercentiles CarryOver::*percentiles;
};
constexpr SideOf kSides[] = {{"base", &SampleSummary::base, &CarryOver::base},
                             {"test", &SampleSummary::test, &CarryOver::test}};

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

FigureTable<StudyFigureSource> MakeStudyFigures() {
    FigureTable<StudyFigureSource> table;
    for (const SideOf& side : kSides) {
        for (const QuantityOf& quantity : kQuantityFigures) {
            const std::string prefix = std::string(side.name) + "_" + quantity.name + "_";
            auto stats = [side, quantity](const StudyFigureSource& s) -> const QuantityStats& {
                return s.summary.*side.summary.*quantity.stats;
            };
            table.push_back(Real(prefix + "min", quantity.unit,
                                 [stats](const StudyFigureSource& s) { return stats(s).min; }));
            table.push_back(Real(prefix + "max", quantity.unit,
                                 [stats](const StudyFigureSource& s) { return stats(s).max; }));
            table.push_back(Real(prefix + "mean", quantity.unit,
                                 [stats](const StudyFigureSource& s) { return stats(s).mean; }));
            table.push_back(Real(prefix + "variance", quantity.squared,
                                 [stats](const auto& s) { return stats(s).variance; }));
        }
        table.push_back(Integer(
            std::string(side.name) + "_ratio_n", "pairs",
            [side](const StudyFigureSource& s) { return (s.summary.*side.summary).ratioCount; }));
    }
    using S = const StudyFigureSource&;
    table.push_back(Integer("pairs", "pairs", [](S s) { return s.carryOver.pairs; }));
    table.push_back(Integer("excluded", "pairs", [](S s) { return s.carryOver.excluded; }));
    table.push_back(Integer("no_choice", "pairs", [](S s) { return s.carryOver.noChoice; }));
    table.push_back(
        Integer("settings", "settings", [](S s) { return s.carryOver.settings.Size(); }));
    table.push_back(Real("pbo", "share", [](S s) { return s.carryOver.pbo; }));
    table.push_back(
        Real("null_pbo", "share", [](S s) { return NullPbo(s.carryOver.settings.Size()); }));
    table.push_back(Real("tied", "share", [](S s) { return s.carryOver.measured.tied; }));
    table.push_back(Real("logit_q25", "logit", [](S s) { return s.carryOver.measured.q25; }));
    table.push_back(Real("logit_q50", "logit", [](S s) { return s.carryOver.measured.q50; }));
    table.push_back(Real("logit_q75", "logit", [](S s) { return s.carryOver.measured.q75; }));
    table.push_back(Real("premium", "score", [](S s) { return s.carryOver.premium; }));
    table.push_back(Real("rank_correlation", "", [](S s) { return s.carryOver.rankCorrelation; }));
    table.push_back(Integer("rank_correlation_pairs", "pairs",
                            [](S s) { return s.carryOver.rankCorrelationPairs; }));
    table.push_back(
        Real("loss_probability", "share", [](S s) { return s.carryOver.lossProbability; }));
    table.push_back(Real("optimism", "price", [](S s) { return s.carryOver.optimism; }));
    table.push_back(
        Real("mean_base_income", "price", [](S s) { return s.carryOver.meanBaseIncome; }));
    table.push_back(
        Real("mean_test_income", "price", [](S s) { return s.carryOver.meanTestIncome; }));
    table.push_back(
        Real("degradation_slope", "", [](S s) { return s.carryOver.degradation.slope; }));
    table.push_back(Real("degradation_intercept", "price",
                         [](S s) { return s.carryOver.degradation.intercept; }));
    table.push_back(Real("degradation_r2", "", [](S s) { return s.carryOver.degradation.r2; }));
    for (const SideOf& side : kSides) {
        for (const QuantityOf& quantity : kQuantityFigures) {
            const std::string prefix = std::string(side.name) + "_" + quantity.name + "_";
            auto percentiles = [side, quantity](S s) -> const Percentiles& {
                return s.carryOver.*side.percentiles.*quantity.percentiles;
            };
            table.push_back(Real(prefix + "p5", quantity.unit,
                                 [percentiles](S s) { return percentiles(s).p5; }));
            table.push_back(Real(prefix + "p50", quantity.unit,
                                 [percentiles](S s) { return percentiles(s).p50; }));
            table.push_back(Real(prefix + "p95", quantity.unit,
                                 [percentiles](S s) { return percentiles(s).p95; }));
        }
    }
    return table;
}

template <class T> T At(std::span<const T> values, std::size_t index, const char* name) {
    if (index >= values.size()) {
        throw std::out_of_range(std::string("pair figures: no ") + name + " for pair " +
                                std::to_string(index));
    }
    return values[index];
}

FigureTable<PairFigureSource> MakePairFigures() {
    using P = const PairFigureSource&;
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
    table.push_back({"window", FigureKind::Integer, "steps", [](P p) {
                         return FigureValue(std::int64_t{At(p.windows, p.index, "window")});
                     }});
    table.push_back(real("level", "", &PairFigureSource::levels));
    return table;
}

} // namespace

const FigureTable<StudyFigureSource>& StudyFigures() {
    static const FigureTable<StudyFigureSource> table = MakeStudyFigures();
    return table;
}

const FigureTable<PairFigureSource>& PairFigures() {
    static const FigureTable<PairFigureSource> table = MakePairFigures();
    return table;
}

} // namespace zorvane

// The figures of a study as tables: each figure has its name (the column or key it is written
// under), its kind, its unit and a getter that reads it from what the study produced. The outputs
// that list figures (the sweep's columns, the sample's per-pair CSV and JSON) loop over a table,
// so that a figure's name and its value come from one row and never meet by position.
//
// A figure is added by one row in its table; every output that reads the table then carries it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "study/carry_over.h"
#include "study/figure_head.h"
#include "study/statistics.h"

namespace zorvane {

/// One row of a figure table over `Source`, what the getter reads.
template <class Source> struct Figure {
    std::string name;
    FigureKind kind = FigureKind::Real;
    /// "price" (the series' own unit), "price^2", "share" (0 to 1), "pairs", "settings",
    /// "logit", "score" (the criterion's), or empty for a pure number.
    std::string unit;
    std::function<FigureValue(const Source&)> get;
};

template <class Source> using FigureTable = std::vector<Figure<Source>>;

/// What a study's own figures are read from: its summary and its carry-over.
struct StudyFigureSource {
    const SampleSummary& summary;
    const CarryOver& carryOver;
};

/// The summary's figures, which every study has: for side base, test and quantity income,
/// drawdown, ratio SIDE_QUANTITY_min, _max, _mean, _variance, and SIDE_ratio_n.
const FigureTable<SampleSummary>& SummaryFigures();

/// The carry-over's figures (the carry_over observer declares them): pairs, excluded,
/// no_choice, settings, pbo, null_pbo, tied, logit_q25, logit_q50, logit_q75, premium,
/// rank_correlation, rank_correlation_pairs, loss_probability, optimism, mean_base_income,
/// mean_test_income, degradation_slope, degradation_intercept, degradation_r2, and for each side
/// and quantity SIDE_QUANTITY_p5, _p50, _p95.
const FigureTable<CarryOver>& CarryOverFigures();

/// Both in the order the sweep's columns list them: the summary's, then the carry-over's.
const FigureTable<StudyFigureSource>& StudyFigures();

/// The heads of a table's figures, in its order.
template <class Source> std::vector<FigureHead> HeadsOf(const FigureTable<Source>& table) {
    std::vector<FigureHead> heads;
    heads.reserve(table.size());
    for (const Figure<Source>& figure : table) {
        heads.push_back({figure.name, figure.kind, figure.unit});
    }
    return heads;
}

/// Appends the table's values read from `source`, in the table's order.
template <class Source>
void AppendFigureValues(std::vector<FigureValue>& values, const FigureTable<Source>& table,
                        const Source& source) {
    for (const Figure<Source>& figure : table) {
        values.push_back(figure.get(source));
    }
}

/// One pair of a study's per-pair results: the arrays (V entries each; the settings' may be
/// empty when they were not kept) and the pair's index into them.
struct PairFigureSource {
    std::span<const double> baseIncome, baseDrawdown, testIncome, testDrawdown;
    std::span<const int> windows;
    std::span<const double> levels;
    std::size_t index = 0;
};

/// The per-pair figures: base_income, base_drawdown, test_income, test_drawdown, and the
/// setting the pair was traded with, window and level. A getter throws std::out_of_range when
/// its array has no entry for the pair.
const FigureTable<PairFigureSource>& PairFigures();

} // namespace zorvane

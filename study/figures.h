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
#include "study/statistics.h"

namespace zorvane {

enum class FigureKind { Integer, Real };

/// An Integer figure holds int64, a Real one a double (NaN and infinities included).
using FigureValue = std::variant<std::int64_t, double>;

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

/// The study's figures in the order the sweep's columns list them: for side base, test and
/// quantity income, drawdown, ratio SIDE_QUANTITY_min, _max, _mean, _variance, and SIDE_ratio_n;
/// then the carry-over's pairs, excluded, no_choice, settings, pbo, null_pbo, tied, logit_q25,
/// logit_q50, logit_q75, premium, rank_correlation, rank_correlation_pairs, loss_probability,
/// optimism, mean_base_income, mean_test_income, degradation_slope, degradation_intercept,
/// degradation_r2, and for each side and quantity SIDE_QUANTITY_p5, _p50, _p95.
const FigureTable<StudyFigureSource>& StudyFigures();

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

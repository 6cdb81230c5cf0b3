/*
 * Builds the table that describes each estimator figure by name, kind, unit and a getter reading
 * it from an EstimatorSummary. Two small helpers wrap typed getters into one common form, a
 * builder lists the figures in order, and the accessor hands out a single shared table.
 */
#include "research/estimator_figures.h"

#include <string>

namespace zorvane::research {

namespace {

using EstimatorFigure = Figure<EstimatorSummary>;
using E = const EstimatorSummary&;

// The helper picked sets the figure's kind, and std::function converts silently: a double field
// passed to Integer would lose its fraction.
EstimatorFigure Real(std::string name, std::string unit, std::function<double(E)> get) {
    return {std::move(name), FigureKind::Real, std::move(unit),
            [get = std::move(get)](E e) { return FigureValue(get(e)); }};
}

EstimatorFigure Integer(std::string name, std::string unit, std::function<int(E)> get) {
    // The int is widened to std::int64_t before it becomes a FigureValue.
    return {std::move(name), FigureKind::Integer, std::move(unit),
            [get = std::move(get)](E e) { return FigureValue(static_cast<std::int64_t>(get(e))); }};
}

FigureTable<EstimatorSummary> MakeEstimatorFigures() {
    FigureTable<EstimatorSummary> table;
    table.push_back(Integer("cscv_ways", "ways", [](E e) { return e.ways; }));
    table.push_back(Integer("cscv_pairs", "pairs", [](E e) { return e.pairs; }));
    table.push_back(Real("cscv_pbo", "share", [](E e) { return e.estimated; }));
    table.push_back(Real("cscv_measured_pbo", "share", [](E e) { return e.measured; }));
    table.push_back(Real("cscv_bias", "share", [](E e) { return e.bias; }));
    table.push_back(
        Real("cscv_mean_when_overfit", "share", [](E e) { return e.estimatedWhenOverfit; }));
    table.push_back(Real("cscv_mean_when_not", "share", [](E e) { return e.estimatedWhenNot; }));
    table.push_back(Integer("cscv_too_short", "pairs", [](E e) { return e.tooShort; }));
    table.push_back(Integer("cscv_out_of_range", "pairs", [](E e) { return e.outOfRange; }));
    table.push_back(Integer("cscv_no_choice", "pairs", [](E e) { return e.noChoice; }));
    table.push_back(Integer("dsr_pairs", "pairs", [](E e) { return e.dsrPairs; }));
    table.push_back(Real("dsr_mean", "share", [](E e) { return e.meanDsr; }));
    table.push_back(Integer("dsr_undefined", "pairs", [](E e) { return e.dsrUndefined; }));
    // Counted in settings but averaged, hence Real and not Integer.
    table.push_back(
        Real("dsr_mean_without_sharpe", "settings", [](E e) { return e.meanWithoutSharpe; }));
    // The bound comes from the Calibration type, so the figures follow its number of rows. Names
    // count from 1: row 0 gives dsr_group1_pairs.
    for (std::size_t group = 0; group < Calibration{}.size(); ++group) {
        const std::string prefix = "dsr_group" + std::to_string(group + 1) + "_";
        // The getters outlive the loop, so group is captured by value; a reference would dangle.
        table.push_back(Integer(prefix + "pairs", "pairs",
                                [group](E e) { return e.calibration[group].pairs; }));
        table.push_back(Real(prefix + "test_gain", "share",
                             [group](E e) { return e.calibration[group].testGain; }));
        table.push_back(Real(prefix + "above_middle", "share",
                             [group](E e) { return e.calibration[group].aboveMiddle; }));
    }
    return table;
}

} // namespace

const FigureTable<EstimatorSummary>& EstimatorFigures() {
    // Built once, on the first call, which C++ makes thread-safe; later calls return the same
    // object.
    static const FigureTable<EstimatorSummary> table = MakeEstimatorFigures();
    return table;
}

} // namespace zorvane::research

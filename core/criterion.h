// The two choices every study makes in words the code can check: what the search maximises, and
// which series of a pair is meant.
#pragma once

#include <cstdint>

namespace zorvane {

/// What the search maximises: a setting's income, or its income per drawdown.
enum class Criterion { Income, Ratio };

/// The criterion the records' optimisation field holds: 1 is the ratio, any other value income.
constexpr Criterion CriterionOf(int optimType) {
    return optimType == 1 ? Criterion::Ratio : Criterion::Income;
}
/// The field's value for a criterion.
constexpr int OptimTypeOf(Criterion criterion) {
    return criterion == Criterion::Ratio ? 1 : 0;
}

/// The two series of a pair: the one searched and the one the setting is traded on unchanged.
enum class Side : std::uint32_t { Base = 0, Test = 1 };

/// The series the records' show field holds: 0 is the base series, any other value the test.
constexpr Side SideOf(int show) {
    return show == 0 ? Side::Base : Side::Test;
}
/// The field's value for a side.
constexpr int ShowOf(Side side) {
    return side == Side::Test ? 1 : 0;
}

} // namespace zorvane

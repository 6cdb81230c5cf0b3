// Per-step income of every setting of the grid on one series: the differences of the equity
// curve that the ratio criterion's drawdown is measured on.
#pragma once

#include <span>
#include <vector>

#include "core/optimize.h"

namespace zorvane::research {

/// Per-step incomes of K settings over N steps, row k = setting k in grid order, column t =
/// equity[t + 1] - equity[t] (step t + 1).
struct IncomeMatrix {
    int settings = 0;
    int steps = 0;
    std::vector<double> values; // settings x steps, row-major

    std::span<const double> Row(int k) const {
        return {values.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(steps),
                static_cast<std::size_t>(steps)};
    }
    std::span<double> Row(int k) {
        return {values.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(steps),
                static_cast<std::size_t>(steps)};
    }
};

/// Reusable buffers for GridIncome, one per thread.
class IncomeWorkspace {
public:
    /// Fills `out` with the per-step incomes of the grid's settings (80 by default) on
    /// prices[0 .. N], from the core's signal and equity routines. Requires N - maxWindow >= 1.
    void GridIncome(const double* prices, int N, IncomeMatrix& out,
                    const SettingGrid& grid = DefaultGrid());

private:
    std::vector<int> signals_;
    std::vector<double> equity_;
};

} // namespace zorvane::research

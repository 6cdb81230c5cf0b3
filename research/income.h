// Per-step income of every setting of the grid on one series: the increment the equity curve
// (that the ratio criterion's drawdown is measured on) adds at each step, the holding times the
// price change while long and 0 while flat. Computed as that product, not as the difference of
// two equity values, so that two settings holding the same position earn the same bits.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "core/lanes.h"
#include "core/optimize.h"

namespace zorvane::research {

/// Per-step incomes of K settings over N steps, row k = setting k in grid order, column t =
/// the income of step t + 1 (StepIncome).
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

/// The incomes income[0 .. N-1] of steps 1 .. N of one setting's signals (CalcSignal), with the
/// states of CalcEquity: while long, holding * (prices[k] - prices[k - 1]); else 0.
void StepIncome(const double* prices, const int* signalValues, int N, int m, double* income);

/// The settings of a group side by side, so that the estimators' passes over the steps run on
/// vector registers with each setting's steps still taken in order.
inline constexpr int kGroupLanes = 4;

/// The per-step incomes of up to four settings first .. first + count - 1 of the grid:
/// values[4 t + lane] is step t of setting first + lane; lanes from count on hold 0.
struct IncomeGroup {
    int first = 0;
    int count = 0;
    int steps = 0;
    const double* values = nullptr;
};

/// Reusable buffers for GridIncome, one per thread.
class IncomeWorkspace {
public:
    /// The passes run on `path` where the processor has it; every path gives the same bits.
    explicit IncomeWorkspace(LanePath path = WidestLanePath())
        : avx2_(RunnableLanePath(path) != LanePath::kBaseline) {}

    /// Fills `out` with the per-step incomes of the grid's settings (80 by default) on
    /// prices[0 .. N]; equal to the bit to the core's CalcSignal followed by StepIncome for each
    /// setting. Requires N - maxWindow >= 1.
    void GridIncome(const double* prices, int N, IncomeMatrix& out,
                    const SettingGrid& grid = DefaultGrid());

    /// The same incomes, handed to `visit` a group at a time in grid order (a group holds
    /// settings of one window length only). The group's values live until the next call.
    void ForEachGroup(const double* prices, int N, const SettingGrid& grid,
                      const std::function<void(const IncomeGroup&)>& visit);

private:
    void Critical(const SettingGrid& grid);
    /// Whether the group of levels first .. first + 3 holds one without a critical value.
    bool Literal(int first, int levels) const;

    bool avx2_;
    std::vector<double> levels_;     // the levels critical_ was found for
    std::vector<double> critical_;   // per level, +inf where none exists (see Critical)
    std::vector<bool> hasCritical_;  // per level
    std::vector<double> diffs_;      // price differences
    std::vector<double> buy_;        // per price index, the holding an entry there buys
    std::vector<double> sums_;       // per window, the sum of its differences so far
    std::vector<double> squares_;    // and of their squares
    std::vector<double> means_;      // per window of the current length
    std::vector<double> magnitudes_; // |t| per window of the current length
    std::vector<double> group_;      // groups walked side by side, steps x 4 each
    std::vector<int> signals_;       // for a group without critical values
    std::vector<double> equity_;     // the same
};

} // namespace zorvane::research

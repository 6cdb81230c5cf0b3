#include "research/income.h"

#include <cassert>

#include "core/scoring.h"
#include "core/signal.h"

namespace zorvane::research {

void IncomeWorkspace::GridIncome(const double* prices, int N, IncomeMatrix& out,
                                 const SettingGrid& grid) {
    assert(N >= grid.maxWindow + 1);
    const int settings = grid.Size();
    const auto points = static_cast<std::size_t>(N) + 1;
    signals_.resize(points);
    equity_.resize(points);
    out.settings = settings;
    out.steps = N;
    out.values.resize(static_cast<std::size_t>(settings) * static_cast<std::size_t>(N));
    for (int k = 0; k < settings; ++k) {
        const int m = grid.WindowOf(k);
        CalcSignal(signals_.data(), prices, N, m, grid.LevelOf(k));
        CalcEquity(prices, signals_.data(), N, m, equity_.data());
        std::span<double> row = out.Row(k);
        for (int t = 0; t < N; ++t) {
            row[static_cast<std::size_t>(t)] = equity_[t + 1] - equity_[t];
        }
    }
}

} // namespace zorvane::research

#include "research/income.h"

#include <cassert>

#include "core/scoring.h"
#include "core/signal.h"

namespace zorvane::research {

void IncomeWorkspace::GridIncome(const double* prices, int N, IncomeMatrix& out) {
    assert(N >= kMaxWindow + 1);
    const auto points = static_cast<std::size_t>(N) + 1;
    signals_.resize(points);
    equity_.resize(points);
    out.settings = kSettingCount;
    out.steps = N;
    out.values.resize(static_cast<std::size_t>(kSettingCount) * static_cast<std::size_t>(N));
    for (int k = 0; k < kSettingCount; ++k) {
        const int m = kMinWindow + k / kLevelCount;
        CalcSignal(signals_.data(), prices, N, m, GridLevel(k % kLevelCount));
        CalcEquity(prices, signals_.data(), N, m, equity_.data());
        std::span<double> row = out.Row(k);
        for (int t = 0; t < N; ++t) {
            row[static_cast<std::size_t>(t)] = equity_[t + 1] - equity_[t];
        }
    }
}

} // namespace zorvane::research

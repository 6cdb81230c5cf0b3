#include "core/optimize.h"

#include <cassert>
#include <cstddef>

#include "core/scoring.h"
#include "core/signal.h"

namespace zorvane {

void OptimizerWorkspace::ScoreAll(const double* prices, int N, int criterion, GridScores& out) {
    assert(N - kMaxWindow >= 1);
    const std::size_t size = static_cast<std::size_t>(N) + 1;
    signals_.resize(size);
    buffer_.resize(size);
    int index = 0;
    for (int m = kMinWindow; m <= kMaxWindow; ++m) {
        for (int j = 0; j < kLevelCount; ++j, ++index) {
            CalcSignal(signals_.data(), prices, N, m, GridLevel(j));
            const double income = CalcProfit(prices, signals_.data(), N, m);
            out.income[index] = income;
            if (criterion == 1) {
                int start = 0;
                int end = 0;
                CalcEquity(prices, signals_.data(), N, m, buffer_.data());
                FindDrawdown(buffer_.data(), N, &start, &end);
                const double dd = buffer_[start] - buffer_[end];
                out.score[index] = dd == 0.0 ? kNoScore : income / dd;
            } else {
                out.score[index] = income;
            }
        }
    }
}

double OptimizerWorkspace::Optimize(const double* prices, int N, int* window, double* level,
                                    int criterion) {
    GridScores scores;
    ScoreAll(prices, N, criterion, scores);
    const int chosen = ChooseSetting(scores);
    if (chosen < 0) {
        return kNoScore;
    }
    *window = kMinWindow + chosen / kLevelCount;
    *level = GridLevel(chosen % kLevelCount);
    return scores.income[chosen];
}

double Optimize(const double* prices, int N, int* window, double* level, int criterion) {
    OptimizerWorkspace workspace;
    return workspace.Optimize(prices, N, window, level, criterion);
}

int ChooseSetting(const GridScores& scores) {
    double best = kNoScore;
    int chosen = -1;
    for (int index = 0; index < kSettingCount; ++index) {
        if (scores.score[index] > best) {
            best = scores.score[index];
            chosen = index;
        }
    }
    return chosen;
}

} // namespace zorvane

// The fast search. Per window length, everything that does not depend on the level (the window
// sums, t and the distribution value of |t|) is computed once; each window then only needs to
// know at which of the 16 levels it is significant. All 16 position passes run together as bit
// masks, one bit per level, and yield the trades of every level. The income follows from the
// trades, and under the ratio criterion so does the equity curve: it only moves while long, so
// the drawdown scan treats each flat stretch as one level step. Every double is produced by the
// same operations in the same order as the literal search, so the results agree to the bit.
#include "core/optimize.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>

#include "core/detail/normal.h"
#include "core/signal.h"

namespace zorvane {

namespace {

constexpr std::uint32_t kAllLevels = (1u << kLevelCount) - 1u;

// Equity drawdown equity[start] - equity[end] of one level, from its trades, exactly as
// CalcEquity followed by FindDrawdown computes it.
template <class Trades> double TradeDrawdown(const Trades& trades, const double* diffs, int N) {
    bool inRun = false;
    double runStart = 0.0; // equity at the start of the current non-rising run
    double best = 0.0;
    double bestStart = 0.0;
    double bestEnd = 0.0;
    double value = 0.0; // equity at index k
    int k = 0;

    const auto close = [&](double runEnd) {
        const double drop = runEnd - runStart;
        if (drop < best) {
            best = drop;
            bestStart = runStart;
            bestEnd = runEnd;
        }
        inRun = false;
    };
    // Steps that keep the value: level steps, or rises when the value is NaN.
    const auto flat = [&](int steps) {
        if (steps <= 0) {
            return;
        }
        if (value >= value) {
            if (!inRun) {
                inRun = true;
                runStart = value;
            }
        } else if (inRun) {
            close(value);
        }
    };

    for (const auto& trade : trades) {
        flat(trade.entry - k);
        for (int step = trade.entry + 1; step <= trade.exit; ++step) {
            const double next = trade.holding * diffs[step - 1] + value;
            if (value >= next) {
                if (!inRun) {
                    inRun = true;
                    runStart = value;
                }
            } else if (inRun) {
                close(value);
            }
            value = next;
        }
        k = trade.exit;
    }
    flat(N - k);
    if (inRun) {
        close(value);
    }
    return bestStart - bestEnd;
}

} // namespace

void OptimizerWorkspace::ScoreWindow(const double* prices, int N, int m, int criterion,
                                     GridScores& out) {
    const int windows = N - m - 1; // windows i = 0 .. N - m - 2; slot N - m - 1 closes out
    const double* diffs = buffer_.data();
    const double inv = 1.0 / m;
    const double c = std::sqrt(static_cast<double>(m - 1));
    double thresholds[kLevelCount];
    for (int j = 0; j < kLevelCount; ++j) {
        thresholds[j] = 1.0 - GridLevel(j) * 0.5;
    }

    // Window sums grow by one difference per window length: the same additions, in the same
    // order, as summing each window from scratch.
    events_.clear();
    std::uint32_t longLevels = 0;
    std::uint32_t differs = 0; // bit j: levels j and j + 1 trade differently
    for (int i = 0; i < windows; ++i) {
        const double d = diffs[i + m - 1];
        sums_[i] = sums_[i] + d;
        squares_[i] = squares_[i] + d * d;
        const double mean = sums_[i] * inv;
        const double var = squares_[i] * inv - mean * mean;
        const double t = mean * (c / std::sqrt(var));
        const double cdf = detail::Cdf(std::fabs(t));
        // The thresholds fall with the level, so the significant levels are j0 .. 15. A NaN
        // cdf is below no threshold and so significant everywhere.
        std::uint32_t significant;
        if (!(cdf < thresholds[0])) {
            significant = kAllLevels;
        } else if (cdf < thresholds[kLevelCount - 1]) {
            continue;
        } else {
            significant = 0;
            for (int j = 1; j < kLevelCount; ++j) {
                significant |= (cdf < thresholds[j] ? 0u : 1u) << j;
            }
        }
        std::uint32_t enter = 0;
        std::uint32_t exit = 0;
        if (mean > 0.0) {
            enter = significant & ~longLevels;
            longLevels |= significant;
        } else {
            exit = significant & longLevels;
            longLevels &= ~significant;
        }
        if ((enter | exit) != 0) {
            differs |= (enter ^ (enter >> 1)) | (exit ^ (exit >> 1));
            events_.push_back(
                {i, static_cast<std::uint16_t>(enter), static_cast<std::uint16_t>(exit)});
        }
    }
    // Levels that traded alike so far are long alike, so the close-out adds no difference.
    if (longLevels != 0) {
        events_.push_back({windows, 0, static_cast<std::uint16_t>(longLevels)});
    }

    // Income of every level, trade by trade in index order as CalcProfit adds it.
    const bool ratio = criterion == 1;
    double income[kLevelCount];
    double holding[kLevelCount];
    int entry[kLevelCount];
    for (int j = 0; j < kLevelCount; ++j) {
        income[j] = 0.0;
        holding[j] = 0.0;
        trades_[j].clear();
    }
    for (const Event& event : events_) {
        const int k = m + 1 + event.window;
        const double P = prices[k];
        if (event.enter != 0) {
            const double bought = P == 0.0 ? 0.0 : 100.0 / P;
            for (std::uint32_t bits = event.enter; bits != 0; bits &= bits - 1) {
                const int j = std::countr_zero(bits);
                income[j] = income[j] - 100.0;
                holding[j] = bought;
                entry[j] = k;
            }
        } else {
            for (std::uint32_t bits = event.exit; bits != 0; bits &= bits - 1) {
                const int j = std::countr_zero(bits);
                income[j] = income[j] + holding[j] * P;
                if (ratio) {
                    trades_[j].push_back({entry[j], k, holding[j]});
                }
                holding[j] = 0.0;
            }
        }
    }

    const int base = (m - kMinWindow) * kLevelCount;
    for (int j = 0; j < kLevelCount; ++j) {
        out.income[base + j] = income[j];
        if (!ratio) {
            out.score[base + j] = income[j];
        } else if (j > 0 && (differs & (1u << (j - 1))) == 0) {
            // Same trades as the level below: same equity curve, same score.
            out.score[base + j] = out.score[base + j - 1];
        } else {
            const double dd = TradeDrawdown(trades_[j], diffs, N);
            out.score[base + j] = dd == 0.0 ? kNoScore : income[j] / dd;
        }
    }
}

void OptimizerWorkspace::ScoreAll(const double* prices, int N, int criterion, GridScores& out) {
    assert(N - kMaxWindow >= 1);
    const std::size_t n = static_cast<std::size_t>(N);
    buffer_.resize(n);
    Diff(prices, buffer_.data(), N);
    // Windows of the shortest length; each longer length uses a prefix of them.
    const std::size_t windows = n - kMinWindow - 1;
    sums_.assign(windows, 0.0);
    squares_.assign(windows, 0.0);
    for (int m = 1; m < kMinWindow; ++m) {
        for (std::size_t i = 0; i < windows; ++i) {
            const double d = buffer_[i + m - 1];
            sums_[i] = sums_[i] + d;
            squares_[i] = squares_[i] + d * d;
        }
    }
    for (int m = kMinWindow; m <= kMaxWindow; ++m) {
        ScoreWindow(prices, N, m, criterion, out);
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

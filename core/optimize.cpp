// The fast search. Per window length, everything that does not depend on the level (the window
// sums and t) is computed once. The distribution function is non-decreasing in |t| as computed,
// so each level's test "NormalCdf(|t|) below 1 - p/2" is the same as "|t| below a critical
// value", found once by bisection over the doubles; a window then only needs to know at which
// of the 16 levels it is significant. All 16 position passes run together as bit masks, one bit
// per level, and yield the trades of every level. The income follows from the trades, and under
// the ratio criterion so does the drawdown: the equity curve only moves while long, so the scan
// visits only those steps. Every double that reaches a result is produced by the same
// operations in the same order as the literal search, so the results agree to the bit.
#include "core/optimize.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <span>

#include "core/detail/normal.h"
#include "core/signal.h"

namespace zorvane {

namespace {

constexpr std::uint32_t kAllLevels = (1u << kLevelCount) - 1u;

// Level j's critical |t|: a window is significant at level j exactly when NormalCdf(|t|) is not
// below 1 - p * 0.5, that is when |t| >= critical[j] or |t| is NaN.
const std::array<double, kLevelCount>& CriticalValues() {
    static const std::array<double, kLevelCount> critical = [] {
        std::array<double, kLevelCount> values{};
        for (int j = 0; j < kLevelCount; ++j) {
            values[j] = detail::FirstAtLeast(1.0 - GridLevel(j) * 0.5);
        }
        return values;
    }();
    return critical;
}

// a when the condition holds, else b, computed on the bits so no branch is taken.
inline double Select(bool condition, double a, double b) {
    const std::uint64_t mask = std::uint64_t{0} - static_cast<std::uint64_t>(condition);
    return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & mask) |
                                 (std::bit_cast<std::uint64_t>(b) & ~mask));
}

// Equity drawdown equity[start] - equity[end] of one level from its trades, equal to the bit to
// CalcEquity followed by FindDrawdown.
//
// FindDrawdown measures each non-rising run once, at its end. Here every index is measured
// against the start of the run it lies in (itself after a rise): within a run the curve does
// not rise, so the rounded drops do not rise either and the run's last one is its deepest. So
// the same runs improve the best drop, to the same value, and the recorded end differs from the
// run's end at most by a value with the same rounded drop; since a - b rounds to exactly
// -(b - a), the returned start - end is the same double. Flat stretches keep the value, and a
// level step neither starts a run nor deepens one, so only the steps while long are visited.
// A NaN value is a rise from and to every step and so never starts a run, as in FindDrawdown.
template <class Trades> double TradeDrawdown(const Trades& trades, const double* diffs) {
    double runStart = 0.0; // equity where the current non-rising run began
    double best = 0.0;
    double bestStart = 0.0;
    double bestEnd = 0.0;
    double value = 0.0;
    for (const auto& trade : trades) {
        for (int step = trade.entry + 1; step <= trade.exit; ++step) {
            const double next = trade.holding * diffs[step - 1] + value;
            // Whether a step falls is data, not pattern: a select, not a branch.
            runStart = Select(value >= next, runStart, next);
            const double drop = next - runStart;
            if (drop < best) {
                best = drop;
                bestStart = runStart;
                bestEnd = next;
            }
            value = next;
        }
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
    const std::array<double, kLevelCount>& critical = CriticalValues();

    // Window sums grow by one difference per window length: the same additions, in the same
    // order, as summing each window from scratch.
    double* means = means_.data();
    double* magnitudes = magnitudes_.data();
    for (int i = 0; i < windows; ++i) {
        const double d = diffs[i + m - 1];
        sums_[i] = sums_[i] + d;
        squares_[i] = squares_[i] + d * d;
        const double mean = sums_[i] * inv;
        const double var = squares_[i] * inv - mean * mean;
        const double t = mean * (c / std::sqrt(var));
        means[i] = mean;
        magnitudes[i] = std::fabs(t);
    }

    // All 16 position passes at once, one bit per level, without data-dependent branches.
    std::uint32_t longLevels = 0;
    std::uint32_t differs = 0; // bit j: levels j and j + 1 trade differently
    if (events_.size() < static_cast<std::size_t>(windows) + 1) {
        events_.resize(static_cast<std::size_t>(windows) + 1);
    }
    Event* events = events_.data();
    std::size_t count = 0;
    for (int i = 0; i < windows; ++i) {
        const double b = magnitudes[i];
        // The critical values fall with the level, so the significant levels are first .. 15,
        // with first the number of critical values above |t|. A NaN |t| is below none: it is
        // significant at every level, as a NaN cdf is below no threshold.
        int first = 0;
        first = b < critical[first + 7] ? first + 8 : first;
        first = b < critical[first + 3] ? first + 4 : first;
        first = b < critical[first + 1] ? first + 2 : first;
        first = b < critical[first] ? first + 1 : first;
        first = b < critical[first] ? first + 1 : first; // 17 outcomes need a fifth test
        const std::uint32_t significant = (kAllLevels << first) & kAllLevels;
        const std::uint32_t rising = means[i] > 0.0 ? significant : 0u;
        const std::uint32_t falling = significant ^ rising;
        const std::uint32_t enter = rising & ~longLevels;
        const std::uint32_t exit = falling & longLevels;
        longLevels = (longLevels | rising) & ~falling;
        differs |= (enter ^ (enter >> 1)) | (exit ^ (exit >> 1));
        events[count] = {i, static_cast<std::uint16_t>(enter), static_cast<std::uint16_t>(exit)};
        count += (enter | exit) != 0 ? 1 : 0;
    }
    // Levels that traded alike so far are long alike, so the close-out adds no difference.
    if (longLevels != 0) {
        events[count++] = {windows, 0, static_cast<std::uint16_t>(longLevels)};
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
    for (const Event& event : std::span(events, count)) {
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
            const double dd = TradeDrawdown(trades_[j], diffs);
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
    means_.resize(windows);
    magnitudes_.resize(windows);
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

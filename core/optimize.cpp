// The fast search. Per window length, everything that does not depend on the level (the window
// sums and t) is computed once. The distribution function is non-decreasing in |t| as computed,
// so each level's test "NormalCdf(|t|) below 1 - p/2" is the same as "|t| below a critical
// value", found once by bisection over the doubles; a window then only needs to know at which
// of the 16 levels it is significant. All 16 position passes run together as bit masks, one bit
// per level, and yield the trades of every level. The income follows from the trades, and under
// the ratio criterion so does the drawdown, from equity curves that advance four levels at a
// time over the stretches where one of them is long. Every double that reaches a result is
// produced by the same operations in the same order as the literal search, so the results agree
// to the bit.
#include "core/optimize.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <span>

#include "core/detail/critical.h"
#include "core/signal.h"

namespace zorvane {

namespace {

constexpr std::uint32_t kAllLevels = (1u << kLevelCount) - 1u;

// Two levels side by side, in one register where the target has one.
using Pair = double __attribute__((vector_size(16)));
using PairMask = std::int64_t __attribute__((vector_size(16)));

// The equity drawdown of four levels at once, each equal to the bit to CalcEquity followed by
// FindDrawdown on that level's signals.
//
// FindDrawdown measures each non-rising run once, at its end. Here every step is measured
// against the start of the run it lies in (itself after a rise): within a run the curve does
// not rise, so the rounded drops do not rise either and the run's last one is its deepest. So
// the same runs improve the best drop, to the same value. The caller's equity[start] -
// equity[end] is 0 - drop, exactly, as a - b rounds to -(b - a); with no drop at all both are
// +0. A NaN value is a rise from and to every step and so never starts a run, as in
// FindDrawdown.
//
// The four levels move in lockstep, step by step, so that their chains of additions overlap.
// A flat level keeps its value to the bit, and such a step changes nothing: the run goes on (or
// stays NaN), and its drop is the one the step before already measured.
class DrawdownGroup {
public:
    static constexpr int kLevels = 4;

    // Moves the levels over the price steps from + 1 .. to: a long level by its holding times
    // the price difference, the others not at all. When every difference is finite a flat
    // level, whose holding is 0, may move by 0 * d = +-0 instead, which keeps its value: a value
    // is never -0, as it starts at +0 and a sum is -0 only when both terms are.
    template <bool kFiniteDiffs> void Advance(const double* diffs, int from, int to) {
        if (longLevels_ == 0) {
            return;
        }
        // Local copies, so that the whole state stays in registers through the loop.
        Pair value[2] = {value_[0], value_[1]};
        Pair runStart[2] = {runStart_[0], runStart_[1]};
        Pair best[2] = {best_[0], best_[1]};
        const Pair holding[2] = {holding_[0], holding_[1]};
        const PairMask isLong[2] = {isLong_[0], isLong_[1]};
        for (int step = from + 1; step <= to; ++step) {
            const double d = diffs[step - 1];
            for (int q = 0; q < 2; ++q) {
                // Whether a step falls is data, not pattern: selects, not branches.
                const Pair moved = holding[q] * d + value[q];
                const Pair next = kFiniteDiffs ? moved : Select(isLong[q], moved, value[q]);
                runStart[q] = value[q] >= next ? runStart[q] : next;
                const Pair drop = next - runStart[q];
                best[q] = drop < best[q] ? drop : best[q];
                value[q] = next;
            }
        }
        for (int q = 0; q < 2; ++q) {
            value_[q] = value[q];
            runStart_[q] = runStart[q];
            best_[q] = best[q];
        }
    }

    // The levels (bits 0 .. 3) become long with the holding, from the step after this one.
    void Enter(std::uint32_t levels, double holding) {
        longLevels_ |= levels;
        for (; levels != 0; levels &= levels - 1) {
            const int j = std::countr_zero(levels);
            holding_[j / 2][j % 2] = holding;
            isLong_[j / 2][j % 2] = -1;
        }
    }

    // The levels (bits 0 .. 3) are flat from the step after this one.
    void Exit(std::uint32_t levels) {
        longLevels_ &= ~levels;
        for (; levels != 0; levels &= levels - 1) {
            const int j = std::countr_zero(levels);
            holding_[j / 2][j % 2] = 0.0;
            isLong_[j / 2][j % 2] = 0;
        }
    }

    // equity[start] - equity[end] of level j. A subtraction rather than a negation, which the
    // compiler could fold into the caller's division and so flip the sign of a NaN quotient.
    double Amount(int j) const { return 0.0 - best_[j / 2][j % 2]; }

private:
    // a where the mask is set, else b: bit operations, which need no comparison of the mask.
    static Pair Select(PairMask mask, Pair a, Pair b) {
        return reinterpret_cast<Pair>((reinterpret_cast<PairMask>(a) & mask) |
                                      (reinterpret_cast<PairMask>(b) & ~mask));
    }

    std::uint32_t longLevels_ = 0;
    Pair value_[2] = {};
    Pair runStart_[2] = {};   // equity where the current run began
    Pair best_[2] = {};       // the deepest drop so far
    Pair holding_[2] = {};    // 0 while flat
    PairMask isLong_[2] = {}; // all bits set while long
};

} // namespace

void OptimizerWorkspace::ScoreWindow(const double* prices, int N, int m, int criterion,
                                     GridScores& out) {
    const int windows = N - m - 1; // windows i = 0 .. N - m - 2; slot N - m - 1 closes out
    const double* diffs = buffer_.data();
    const double inv = 1.0 / m;
    const double c = std::sqrt(static_cast<double>(m - 1));
    // Level j's critical |t|: a window is significant at level j exactly when NormalCdf(|t|) is
    // not below 1 - p * 0.5, that is when |t| >= critical[j] or |t| is NaN.
    const std::array<double, kLevelCount>& critical = detail::GridCriticalValues();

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
        events[count] = {i, static_cast<std::uint16_t>(enter), static_cast<std::uint16_t>(exit)};
        count += (enter | exit) != 0 ? 1 : 0;
    }
    if (longLevels != 0) {
        events[count++] = {windows, 0, static_cast<std::uint16_t>(longLevels)};
    }

    // Income of every level, trade by trade in index order as CalcProfit adds it.
    const std::span<const Event> changes(events, count);
    double income[kLevelCount];
    double holding[kLevelCount];
    for (int j = 0; j < kLevelCount; ++j) {
        income[j] = 0.0;
        holding[j] = 0.0;
    }
    for (const Event& event : changes) {
        const double P = prices[m + 1 + event.window];
        if (event.enter != 0) {
            const double bought = P == 0.0 ? 0.0 : 100.0 / P;
            for (std::uint32_t bits = event.enter; bits != 0; bits &= bits - 1) {
                const int j = std::countr_zero(bits);
                income[j] = income[j] - 100.0;
                holding[j] = bought;
            }
        } else {
            for (std::uint32_t bits = event.exit; bits != 0; bits &= bits - 1) {
                const int j = std::countr_zero(bits);
                income[j] = income[j] + holding[j] * P;
                holding[j] = 0.0;
            }
        }
    }

    const int base = (m - kMinWindow) * kLevelCount;
    for (int j = 0; j < kLevelCount; ++j) {
        out.income[base + j] = income[j];
        out.score[base + j] = income[j];
    }
    if (criterion != 1) {
        return;
    }
    // Under the ratio criterion, the drawdown of every level, four levels at a time over the
    // events that concern them.
    for (int firstLevel = 0; firstLevel < kLevelCount; firstLevel += DrawdownGroup::kLevels) {
        constexpr std::uint32_t kGroupBits = (1u << DrawdownGroup::kLevels) - 1u;
        DrawdownGroup group;
        int moved = 0;
        for (const Event& event : changes) {
            const std::uint32_t enter = (event.enter >> firstLevel) & kGroupBits;
            const std::uint32_t exit = (event.exit >> firstLevel) & kGroupBits;
            if ((enter | exit) == 0) {
                continue;
            }
            const int k = m + 1 + event.window;
            if (finiteDiffs_) {
                group.Advance<true>(diffs, moved, k);
            } else {
                group.Advance<false>(diffs, moved, k);
            }
            moved = k;
            if (enter != 0) {
                const double P = prices[k];
                group.Enter(enter, P == 0.0 ? 0.0 : 100.0 / P);
            } else {
                group.Exit(exit);
            }
        }
        for (int j = 0; j < DrawdownGroup::kLevels; ++j) {
            const double dd = group.Amount(j);
            drawdowns_[static_cast<std::size_t>(base + firstLevel + j)] = dd;
            out.score[base + firstLevel + j] = dd == 0.0 ? kNoScore : income[firstLevel + j] / dd;
        }
    }
}

void OptimizerWorkspace::ScoreAll(const double* prices, int N, int criterion, GridScores& out) {
    assert(N - kMaxWindow >= 1);
    const std::size_t n = static_cast<std::size_t>(N);
    buffer_.resize(n);
    Diff(prices, buffer_.data(), N);
    finiteDiffs_ =
        std::all_of(buffer_.begin(), buffer_.end(), [](double d) { return std::isfinite(d); });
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
    haveDrawdowns_ = criterion == 1;
}

std::optional<double> OptimizerWorkspace::Drawdown(int index) const {
    assert(index >= 0 && index < kSettingCount);
    if (!haveDrawdowns_) {
        return std::nullopt;
    }
    return drawdowns_[static_cast<std::size_t>(index)];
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

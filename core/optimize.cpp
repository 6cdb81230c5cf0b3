// The fast search. Per window length, everything that does not depend on the level (the window
// sums and t) is computed once. The distribution function is non-decreasing in |t| as computed,
// so each level's test "NormalCdf(|t|) below 1 - p/2" is the same as "|t| below a critical
// value", found once by bisection over the doubles; a window then only needs to know at which
// of the grid's levels it is significant. Ranked by critical value, highest first, those levels
// are always the ranks from some r on, r the number of critical values above |t|. All position
// passes (up to 64) run together as bit masks, one bit per rank, and yield the trades of every
// level. The income follows from the trades, and under the ratio criterion so does the
// drawdown, from equity curves that advance four levels at a time over the stretches where one
// of them is long. Every double that reaches a result is
// produced by the same operations in the same order as the literal search, so the results agree
// to the bit.
#include "core/optimize.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <span>
#include <utility>

#include "core/detail/critical.h"
#include "core/detail/lanes.h"
#include "core/signal.h"

namespace zorvane {

namespace {

// Masks of the ranks from r on, r = 0 .. 64, among the first `count` ranks.
std::uint64_t RanksFrom(int r, int count) {
    const std::uint64_t all = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1u;
    return r >= 64 ? 0u : (all >> r) << r;
}

using detail::IfAtLeast;
using detail::IfBelow;
using detail::Pair;
using detail::PairMask;
using detail::Select;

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
                runStart[q] = IfAtLeast(value[q], next, runStart[q], next);
                const Pair drop = next - runStart[q];
                best[q] = IfBelow(drop, best[q], drop, best[q]);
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
    std::uint32_t longLevels_ = 0;
    Pair value_[2] = {};
    Pair runStart_[2] = {};   // equity where the current run began
    Pair best_[2] = {};       // the deepest drop so far
    Pair holding_[2] = {};    // 0 while flat
    PairMask isLong_[2] = {}; // all bits set while long
};

} // namespace

OptimizerWorkspace::OptimizerWorkspace(SettingGrid grid) : grid_(std::move(grid)) {
    assert(GridProblem(grid_).empty());
    const int K = grid_.LevelCount();
    std::vector<double> critical(static_cast<std::size_t>(K));
    for (int j = 0; j < K; ++j) {
        // Levels above 0 and at most 1 have thresholds in [0.5, 1), which always have one.
        [[maybe_unused]] const bool found = detail::CriticalValue(
            1.0 - grid_.levels[static_cast<std::size_t>(j)] * 0.5, &critical[j]);
        assert(found);
    }
    rankLevel_.resize(static_cast<std::size_t>(K));
    std::iota(rankLevel_.begin(), rankLevel_.end(), 0);
    // Ascending levels, as in the default grid, keep their order.
    std::stable_sort(rankLevel_.begin(), rankLevel_.end(),
                     [&](int a, int b) { return critical[a] > critical[b]; });
    critical_.resize(static_cast<std::size_t>(K));
    for (int r = 0; r < K; ++r) {
        critical_[static_cast<std::size_t>(r)] = critical[rankLevel_[r]];
    }
    drawdowns_.assign(static_cast<std::size_t>(grid_.Size()), 0.0);
}

void OptimizerWorkspace::ScoreWindow(const double* prices, int N, int m, int criterion,
                                     GridScores& out) {
    const int K = grid_.LevelCount();
    const int windows = N - m - 1; // windows i = 0 .. N - m - 2; slot N - m - 1 closes out
    const double* diffs = buffer_.data();
    const double inv = 1.0 / m;
    const double c = std::sqrt(static_cast<double>(m - 1));
    // Rank r's critical |t|: a window is significant at rank r exactly when NormalCdf(|t|) is
    // not below that level's 1 - p * 0.5, that is when |t| >= critical[r] or |t| is NaN.
    const double* critical = critical_.data();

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

    // The number of critical values above each |t|, by independent compares rather than a
    // search whose every step waits for the last: the critical values fall with the rank, so
    // the significant ranks are first .. K - 1 with first that number. A NaN |t| is below none:
    // it is significant at every level, as a NaN cdf is below no threshold. The count is kept
    // as a double (exact up to 2^53) so that the compares and the sums run in lanes.
    double* above = above_.data();
    for (int i = 0; i < windows; ++i) {
        above[i] = 0.0;
    }
    for (int r = 0; r < K; ++r) {
        const double limit = critical[r];
        for (int i = 0; i < windows; ++i) {
            above[i] += magnitudes[i] < limit ? 1.0 : 0.0;
        }
    }

    // All position passes at once, one bit per rank, without data-dependent branches.
    std::uint64_t longLevels = 0;
    if (events_.size() < static_cast<std::size_t>(windows) + 1) {
        events_.resize(static_cast<std::size_t>(windows) + 1);
    }
    Event* events = events_.data();
    std::size_t count = 0;
    for (int i = 0; i < windows; ++i) {
        const int first = static_cast<int>(above[i]);
        const std::uint64_t significant = RanksFrom(first, K);
        // The sign as a mask, so that a coin-flip sign costs no mispredicted branch.
        const std::uint64_t positive =
            std::uint64_t{0} - static_cast<std::uint64_t>(means[i] > 0.0);
        const std::uint64_t rising = significant & positive;
        const std::uint64_t falling = significant ^ rising;
        const std::uint64_t enter = rising & ~longLevels;
        const std::uint64_t exit = falling & longLevels;
        longLevels = (longLevels | rising) & ~falling;
        events[count] = {i, enter, exit};
        count += (enter | exit) != 0 ? 1 : 0;
    }
    if (longLevels != 0) {
        events[count++] = {windows, 0, longLevels};
    }

    // Income of every rank, trade by trade in index order as CalcProfit adds it.
    const std::span<const Event> changes(events, count);
    double income[kMaxLevelCount];
    double holding[kMaxLevelCount];
    for (int r = 0; r < K; ++r) {
        income[r] = 0.0;
        holding[r] = 0.0;
    }
    for (const Event& event : changes) {
        const double P = prices[m + 1 + event.window];
        if (event.enter != 0) {
            const double bought = P == 0.0 ? 0.0 : 100.0 / P;
            for (std::uint64_t bits = event.enter; bits != 0; bits &= bits - 1) {
                const int r = std::countr_zero(bits);
                income[r] = income[r] - 100.0;
                holding[r] = bought;
            }
        } else {
            for (std::uint64_t bits = event.exit; bits != 0; bits &= bits - 1) {
                const int r = std::countr_zero(bits);
                income[r] = income[r] + holding[r] * P;
                holding[r] = 0.0;
            }
        }
    }

    const std::size_t base = static_cast<std::size_t>(grid_.IndexOf(m, 0));
    for (int r = 0; r < K; ++r) {
        const std::size_t index = base + static_cast<std::size_t>(rankLevel_[r]);
        out.income[index] = income[r];
        out.score[index] = income[r];
    }
    if (criterion != 1) {
        return;
    }
    // Under the ratio criterion, the drawdown of every rank, four ranks at a time over the
    // events that concern them.
    for (int firstRank = 0; firstRank < K; firstRank += DrawdownGroup::kLevels) {
        constexpr std::uint64_t kGroupBits = (1u << DrawdownGroup::kLevels) - 1u;
        DrawdownGroup group;
        int moved = 0;
        for (const Event& event : changes) {
            const auto enter = static_cast<std::uint32_t>((event.enter >> firstRank) & kGroupBits);
            const auto exit = static_cast<std::uint32_t>((event.exit >> firstRank) & kGroupBits);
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
        const int last = std::min(K, firstRank + DrawdownGroup::kLevels);
        for (int r = firstRank; r < last; ++r) {
            const double dd = group.Amount(r - firstRank);
            const std::size_t index = base + static_cast<std::size_t>(rankLevel_[r]);
            drawdowns_[index] = dd;
            out.score[index] = dd == 0.0 ? kNoScore : income[r] / dd;
        }
    }
}

void OptimizerWorkspace::ScoreAll(const double* prices, int N, int criterion, GridScores& out) {
    assert(N - grid_.maxWindow >= 1);
    const std::size_t n = static_cast<std::size_t>(N);
    const auto settings = static_cast<std::size_t>(grid_.Size());
    out.income.resize(settings);
    out.score.resize(settings);
    buffer_.resize(n);
    Diff(prices, buffer_.data(), N);
    finiteDiffs_ =
        std::all_of(buffer_.begin(), buffer_.end(), [](double d) { return std::isfinite(d); });
    // Windows of the shortest length; each longer length uses a prefix of them.
    const int minWindow = grid_.minWindow;
    const std::size_t windows = n - static_cast<std::size_t>(minWindow) - 1;
    sums_.assign(windows, 0.0);
    squares_.assign(windows, 0.0);
    means_.resize(windows);
    magnitudes_.resize(windows);
    above_.resize(windows);
    for (int m = 1; m < minWindow; ++m) {
        for (std::size_t i = 0; i < windows; ++i) {
            const double d = buffer_[i + m - 1];
            sums_[i] = sums_[i] + d;
            squares_[i] = squares_[i] + d * d;
        }
    }
    for (int m = minWindow; m <= grid_.maxWindow; ++m) {
        ScoreWindow(prices, N, m, criterion, out);
    }
    haveDrawdowns_ = criterion == 1;
}

std::optional<double> OptimizerWorkspace::Drawdown(int index) const {
    assert(index >= 0 && index < grid_.Size());
    if (!haveDrawdowns_) {
        return std::nullopt;
    }
    return drawdowns_[static_cast<std::size_t>(index)];
}

double OptimizerWorkspace::DrawdownOf(const double* prices, int N, int index) {
    if (const std::optional<double> measured = Drawdown(index)) {
        return *measured;
    }
    // The one setting's signals as the search finds them (the window sums added in the same
    // order, the same t, the same critical value) and its drawdown as a group of one level.
    const int m = grid_.WindowOf(index);
    const int level = index - grid_.IndexOf(m, 0);
    const auto rank = static_cast<std::size_t>(
        std::find(rankLevel_.begin(), rankLevel_.end(), level) - rankLevel_.begin());
    const double limit = critical_[rank];
    const int windows = N - m - 1;
    const double* diffs = buffer_.data();
    const double inv = 1.0 / m;
    const double c = std::sqrt(static_cast<double>(m - 1));
    DrawdownGroup group;
    bool isLong = false;
    int moved = 0;
    auto advance = [&](int k) {
        if (finiteDiffs_) {
            group.Advance<true>(diffs, moved, k);
        } else {
            group.Advance<false>(diffs, moved, k);
        }
        moved = k;
    };
    for (int i = 0; i < windows; ++i) {
        double sum = 0.0;
        double squares = 0.0;
        for (int k = i; k < i + m; ++k) {
            sum = sum + diffs[k];
            squares = squares + diffs[k] * diffs[k];
        }
        const double mean = sum * inv;
        const double var = squares * inv - mean * mean;
        const double t = mean * (c / std::sqrt(var));
        if (std::fabs(t) < limit) {
            continue; // not significant
        }
        const bool rising = mean > 0.0;
        if (rising == isLong) {
            continue; // a rise while long or a fall while flat changes nothing
        }
        const int k = m + 1 + i;
        advance(k);
        if (rising) {
            const double P = prices[k];
            group.Enter(1u, P == 0.0 ? 0.0 : 100.0 / P);
        } else {
            group.Exit(1u);
        }
        isLong = rising;
    }
    if (isLong) {
        advance(m + 1 + windows);
        group.Exit(1u);
    }
    return group.Amount(0);
}

double OptimizerWorkspace::Optimize(const double* prices, int N, int* window, double* level,
                                    int criterion) {
    GridScores scores;
    ScoreAll(prices, N, criterion, scores);
    const int chosen = ChooseSetting(scores);
    if (chosen < 0) {
        return kNoScore;
    }
    *window = grid_.WindowOf(chosen);
    *level = grid_.LevelOf(chosen);
    return scores.income[static_cast<std::size_t>(chosen)];
}

double Optimize(const double* prices, int N, int* window, double* level, int criterion) {
    OptimizerWorkspace workspace;
    return workspace.Optimize(prices, N, window, level, criterion);
}

int ChooseSetting(const GridScores& scores) {
    double best = kNoScore;
    int chosen = -1;
    const int settings = static_cast<int>(scores.score.size());
    for (int index = 0; index < settings; ++index) {
        if (scores.score[static_cast<std::size_t>(index)] > best) {
            best = scores.score[static_cast<std::size_t>(index)];
            chosen = index;
        }
    }
    return chosen;
}

} // namespace zorvane

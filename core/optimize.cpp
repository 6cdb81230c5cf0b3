// The fast search. Per window length, everything that does not depend on the level (the window
// sums and t) is computed once. The distribution function is non-decreasing in |t| as computed,
// so each level's test "NormalCdf(|t|) below 1 - p/2" is the same as "|t| below a critical
// value", found once by bisection over the doubles; a window then only needs to know at which
// of the grid's levels it is significant. Ranked by critical value, highest first, those levels
// are always the ranks from some r on, r the number of critical values above |t|. All position
// passes (up to 64) run together as bit masks, one bit per rank, and yield the trades of every
// level. The income follows from the trades, and under the ratio criterion so does the
// drawdown, from equity curves that advance a group of levels at a time over the stretches
// where one of them is long. Every double that reaches a result is produced by the same
// operations in the same order as the literal search, so the results agree to the bit.
//
// The passes over the windows are built twice: for the baseline lanes (two doubles) and, chosen
// at run time where the processor has AVX2, for four doubles at a time. Each lane does the
// scalar operation, without fused multiply-adds, so both give the same bits.

// The passes take and give Quads by value only where they are inlined into the AVX2 build (see
// core/detail/lanes.h). For the whole unit, as GCC warns where it ends.
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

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
#include "core/detail/windows.h"
#include "core/signal.h"

namespace zorvane {

namespace {

using detail::IfAtLeast;
using detail::IfBelow;
using detail::kLaneCount;
using detail::MaskOf;
using detail::Select;
using detail::Splat;

// Masks of the ranks from r on, r = 0 .. 64, among the first `count` ranks.
ZORVANE_LANE_INLINE std::uint64_t RanksFrom(int r, int count) {
    const std::uint64_t all = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1u;
    return r >= 64 ? 0u : (all >> r) << r;
}

// The number of the K critical values (falling with the rank) that lie above each |t|: the
// significant ranks are that number .. K - 1. A NaN |t| is below none: it is significant at
// every level, as a NaN cdf is below no threshold. Independent compares rather than a search
// whose every step waits for the last, on blocks of windows whose counts stay in registers
// while the critical values pass by.
template <class V>
ZORVANE_LANE_INLINE void CountAbove(const double* __restrict magnitudes,
                                    const double* __restrict critical, int K, int windows,
                                    std::int64_t* __restrict above) {
    constexpr int kWidth = kLaneCount<V>;
    constexpr int kBlock = 4; // vectors per block
    using Mask = MaskOf<V>;
    int i = 0;
    for (; i + kBlock * kWidth <= windows; i += kBlock * kWidth) {
        V magnitude[kBlock];
        Mask count[kBlock];
        for (int q = 0; q < kBlock; ++q) {
            magnitude[q] = detail::Load<V>(magnitudes + i + q * kWidth);
            count[q] = Mask{};
        }
        for (int r = 0; r < K; ++r) {
            const V limit = Splat<V>(critical[r]);
            for (int q = 0; q < kBlock; ++q) {
                // A lane below the limit is all ones, -1.
                count[q] = count[q] - detail::Below(magnitude[q], limit);
            }
        }
        for (int q = 0; q < kBlock; ++q) {
            detail::StoreMask<V>(above + i + q * kWidth, count[q]);
        }
    }
    for (; i < windows; ++i) {
        std::int64_t count = 0;
        for (int r = 0; r < K; ++r) {
            count += magnitudes[i] < critical[r] ? 1 : 0;
        }
        above[i] = count;
    }
}

// The lanes of each pass: the counts of critical values above |t| and the drawdown groups. A
// group of more levels advances over more steps (those where any of its levels is long), but
// hides the latency of each chain behind the others: four vectors measured fastest for both
// (8 and 16 levels).
struct BaselineLanes {
    using Count = detail::Pair;
    using Group = detail::Pair;
    static constexpr int kGroupVectors = 4;
};

struct WideLanes {
    using Count = detail::Quad;
    using Group = detail::Quad;
    static constexpr int kGroupVectors = 4;
};

} // namespace

struct OptimizerWorkspace::Kernels {
    // All position passes of the K ranks at once, one bit per rank, without data-dependent
    // branches: the windows whose signal changes some position, and a last event at slot `windows`
    // that closes every open position. Returns the number of events.
    ZORVANE_LANE_INLINE static std::size_t
    FindEvents(const std::int64_t* above, const double* means, int windows, int K, Event* events) {
        std::uint64_t longLevels = 0;
        std::size_t count = 0;
        for (int i = 0; i < windows; ++i) {
            const std::uint64_t significant = RanksFrom(static_cast<int>(above[i]), K);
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
        return count;
    }

    // Income of every rank, trade by trade in index order as CalcProfit adds it.
    ZORVANE_LANE_INLINE static void Incomes(std::span<const Event> changes, const double* prices,
                                            int m, int K, double* income) {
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
    }

    // The equity drawdown of kVectors * lanes ranks from firstRank on, each equal to the bit to
    // CalcEquity followed by FindDrawdown on that rank's signals; amounts[j] is rank firstRank +
    // j's equity[start] - equity[end].
    //
    // FindDrawdown measures each non-rising run once, at its end. Here every step is measured
    // against the start of the run it lies in (itself after a rise): within a run the curve does
    // not rise, so the rounded drops do not rise either and the run's last one is its deepest. So
    // the same runs improve the best drop, to the same value. The caller's equity[start] -
    // equity[end] is 0 - drop, exactly, as a - b rounds to -(b - a); with no drop at all both are
    // +0. A NaN value is a rise from and to every step and so never starts a run, as in
    // FindDrawdown.
    //
    // The levels move in lockstep, step by step, over the stretches where one of them is long, so
    // that their chains of additions overlap; the whole state stays in registers from the first
    // event to the last. A long level moves by its holding times the price difference, the others
    // not at all. When every difference is finite (kFiniteDiffs) a flat level, whose holding is
    // +0, moves by 0 * d = +-0 instead, which keeps its value: a value is never -0, as it starts at
    // +0 and a sum is -0 only when both terms are. Such a step changes nothing: the run goes on (or
    // stays NaN), and its drop is the one the step before already measured.
    template <class V, int kVectors, bool kFiniteDiffs>
    ZORVANE_LANE_INLINE static void GroupDrawdowns(std::span<const Event> changes, int firstRank,
                                                   int m, const double* prices, const double* diffs,
                                                   double* amounts) {
        using Mask = MaskOf<V>;
        constexpr int kWidth = kLaneCount<V>;
        constexpr int kLevels = kVectors * kWidth;
        static_assert(kLevels < 64);
        constexpr std::uint64_t kGroupBits = (std::uint64_t{1} << kLevels) - 1u;
        const V zero = Splat<V>(0.0);
        V value[kVectors];
        V runStart[kVectors]; // equity where the current run began
        V best[kVectors];     // the deepest drop so far
        V holding[kVectors];  // +0 while flat
        Mask isLong[kVectors];
        for (int q = 0; q < kVectors; ++q) {
            value[q] = zero;
            runStart[q] = zero;
            best[q] = zero;
            holding[q] = zero;
            isLong[q] = Mask{};
        }
        std::uint64_t longLevels = 0;
        int moved = 0;
        for (const Event& event : changes) {
            const std::uint64_t enter = (event.enter >> firstRank) & kGroupBits;
            const std::uint64_t exit = (event.exit >> firstRank) & kGroupBits;
            if ((enter | exit) == 0) {
                continue;
            }
            const int k = m + 1 + event.window;
            if (longLevels != 0) {
                // Over the price steps moved + 1 .. k.
                for (int step = moved + 1; step <= k; ++step) {
                    const double d = diffs[step - 1];
                    for (int q = 0; q < kVectors; ++q) {
                        // Whether a step falls is data, not pattern: selects, not branches.
                        const V moving = holding[q] * d + value[q];
                        const V next = kFiniteDiffs ? moving : Select(isLong[q], moving, value[q]);
                        runStart[q] = IfAtLeast(value[q], next, runStart[q], next);
                        const V drop = next - runStart[q];
                        best[q] = IfBelow(drop, best[q], drop, best[q]);
                        value[q] = next;
                    }
                }
            }
            moved = k;
            // The levels entering are long, those exiting flat, from the step after this one.
            if (enter != 0) {
                const double P = prices[k];
                const V bought = Splat<V>(P == 0.0 ? 0.0 : 100.0 / P);
                for (int q = 0; q < kVectors; ++q) {
                    const Mask lanes = detail::LanesOfBits<V>(enter >> (q * kWidth));
                    holding[q] = Select(lanes, bought, holding[q]);
                    isLong[q] = isLong[q] | lanes;
                }
                longLevels |= enter;
            } else {
                for (int q = 0; q < kVectors; ++q) {
                    const Mask lanes = detail::LanesOfBits<V>(exit >> (q * kWidth));
                    holding[q] = Select(lanes, zero, holding[q]);
                    isLong[q] = isLong[q] & ~lanes;
                }
                longLevels &= ~exit;
            }
        }
        for (int q = 0; q < kVectors; ++q) {
            for (int j = 0; j < kWidth; ++j) {
                // A subtraction rather than a negation, which the compiler could fold into the
                // caller's division and so flip the sign of a NaN quotient.
                amounts[q * kWidth + j] = 0.0 - best[q][j];
            }
        }
    }

    template <class V, int kVectors>
    ZORVANE_LANE_INLINE static void GroupDrawdowns(bool finiteDiffs, std::span<const Event> changes,
                                                   int firstRank, int m, const double* prices,
                                                   const double* diffs, double* amounts) {
        if (finiteDiffs) {
            GroupDrawdowns<V, kVectors, true>(changes, firstRank, m, prices, diffs, amounts);
        } else {
            GroupDrawdowns<V, kVectors, false>(changes, firstRank, m, prices, diffs, amounts);
        }
    }

    // Scores every window length of the grid; the sums of the windows hold the differences
    // before the shortest length's last one.
    template <class Lanes>
    ZORVANE_LANE_INLINE static void ScoreWindows(OptimizerWorkspace& w, const double* prices, int N,
                                                 Criterion criterion, GridScores& out) {
        for (int m = w.grid_.minWindow; m <= w.grid_.maxWindow; ++m) {
            ScoreWindow<Lanes>(w, prices, N, m, criterion, out);
        }
    }

    template <class Lanes>
    ZORVANE_LANE_INLINE static void ScoreWindow(OptimizerWorkspace& w, const double* prices, int N,
                                                int m, Criterion criterion, GridScores& out) {
        const int K = w.grid_.LevelCount();
        const int windows = N - m - 1; // windows i = 0 .. N - m - 2; slot N - m - 1 closes out
        const double* diffs = w.buffer_.data();
        detail::CompleteWindows(diffs + m - 1, w.sums_.data(), w.squares_.data(), w.means_.data(),
                                w.magnitudes_.data(), windows, m);
        // Rank r's critical |t|: a window is significant at rank r exactly when NormalCdf(|t|)
        // is not below that level's 1 - p * 0.5, that is when |t| >= critical[r] or |t| is NaN.
        CountAbove<typename Lanes::Count>(w.magnitudes_.data(), w.critical_.data(), K, windows,
                                          w.above_.data());
        Event* events = w.events_.data();
        const std::size_t count = FindEvents(w.above_.data(), w.means_.data(), windows, K, events);
        const std::span<const Event> changes(events, count);

        double income[kMaxLevelCount];
        Incomes(changes, prices, m, K, income);
        const std::size_t base = static_cast<std::size_t>(w.grid_.IndexOf(m, 0));
        for (int r = 0; r < K; ++r) {
            const std::size_t index = base + static_cast<std::size_t>(w.rankLevel_[r]);
            out.income[index] = income[r];
            out.score[index] = income[r];
        }
        if (criterion != Criterion::Ratio) {
            return;
        }
        // Under the ratio criterion, the drawdown of every rank, a group of ranks at a time over
        // the events that concern them.
        using Group = typename Lanes::Group;
        constexpr int kVectors = Lanes::kGroupVectors;
        constexpr int kGroupLevels = kVectors * kLaneCount<Group>;
        for (int firstRank = 0; firstRank < K; firstRank += kGroupLevels) {
            double amounts[kGroupLevels];
            GroupDrawdowns<Group, kVectors>(w.finiteDiffs_, changes, firstRank, m, prices, diffs,
                                            amounts);
            const int last = std::min(K, firstRank + kGroupLevels);
            for (int r = firstRank; r < last; ++r) {
                const double dd = amounts[r - firstRank];
                const std::size_t index = base + static_cast<std::size_t>(w.rankLevel_[r]);
                w.drawdowns_[index] = dd;
                out.score[index] = dd == 0.0 ? kNoScore : income[r] / dd;
            }
        }
    }

    static void ScoreBaseline(OptimizerWorkspace& w, const double* prices, int N,
                              Criterion criterion, GridScores& out) {
        ScoreWindows<BaselineLanes>(w, prices, N, criterion, out);
    }

    ZORVANE_TARGET_AVX2 static void ScoreWide(OptimizerWorkspace& w, const double* prices, int N,
                                              Criterion criterion, GridScores& out) {
        ScoreWindows<WideLanes>(w, prices, N, criterion, out);
    }

    // One setting of window m and critical |t| `limit` on the series whose differences are in
    // the buffer, the working arrays sized to its windows.
    template <class Lanes>
    ZORVANE_LANE_INLINE static void TradeOne(OptimizerWorkspace& w, const double* prices, int m,
                                             double limit, bool finiteDiffs, double* income,
                                             double* drawdown) {
        const int windows = static_cast<int>(w.sums_.size());
        const double* diffs = w.buffer_.data();
        for (int j = 1; j < m; ++j) {
            detail::AddDifferences(diffs + j - 1, w.sums_.data(), w.squares_.data(), windows);
        }
        detail::CompleteWindows(diffs + m - 1, w.sums_.data(), w.squares_.data(), w.means_.data(),
                                w.magnitudes_.data(), windows, m);
        CountAbove<typename Lanes::Count>(w.magnitudes_.data(), &limit, 1, windows,
                                          w.above_.data());
        const std::size_t count =
            FindEvents(w.above_.data(), w.means_.data(), windows, 1, w.events_.data());
        const std::span<const Event> changes(w.events_.data(), count);
        Incomes(changes, prices, m, 1, income);
        double amounts[kLaneCount<detail::Pair>];
        GroupDrawdowns<detail::Pair, 1>(finiteDiffs, changes, 0, m, prices, diffs, amounts);
        *drawdown = amounts[0];
    }

    static void TradeBaseline(OptimizerWorkspace& w, const double* prices, int m, double limit,
                              bool finiteDiffs, double* income, double* drawdown) {
        TradeOne<BaselineLanes>(w, prices, m, limit, finiteDiffs, income, drawdown);
    }

    ZORVANE_TARGET_AVX2 static void TradeWide(OptimizerWorkspace& w, const double* prices, int m,
                                              double limit, bool finiteDiffs, double* income,
                                              double* drawdown) {
        TradeOne<WideLanes>(w, prices, m, limit, finiteDiffs, income, drawdown);
    }
};

OptimizerWorkspace::OptimizerWorkspace(SettingGrid grid, LanePath lanes)
    : grid_(std::move(grid)), lanes_(RunnableLanePath(lanes)),
      wide_(lanes_ != LanePath::kBaseline) {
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

int OptimizerWorkspace::RankOf(int level) const {
    return static_cast<int>(std::find(rankLevel_.begin(), rankLevel_.end(), level) -
                            rankLevel_.begin());
}

bool OptimizerWorkspace::Prepare(const double* prices, int N, std::size_t windows) {
    buffer_.resize(static_cast<std::size_t>(N));
    Diff(prices, buffer_.data(), N);
    sums_.assign(windows, 0.0);
    squares_.assign(windows, 0.0);
    means_.resize(windows);
    magnitudes_.resize(windows);
    above_.resize(windows);
    if (events_.size() < windows + 1) {
        events_.resize(windows + 1);
    }
    return std::all_of(buffer_.begin(), buffer_.end(), [](double d) { return std::isfinite(d); });
}

void OptimizerWorkspace::ScoreAll(const double* prices, int N, Criterion criterion,
                                  GridScores& out) {
    assert(N - grid_.maxWindow >= 1);
    const std::size_t n = static_cast<std::size_t>(N);
    const auto settings = static_cast<std::size_t>(grid_.Size());
    out.income.resize(settings);
    out.score.resize(settings);
    // Windows of the shortest length; each longer length uses a prefix of them.
    const int minWindow = grid_.minWindow;
    const std::size_t windows = n - static_cast<std::size_t>(minWindow) - 1;
    finiteDiffs_ = Prepare(prices, N, windows);
    for (int m = 1; m < minWindow; ++m) {
        detail::AddDifferences(buffer_.data() + m - 1, sums_.data(), squares_.data(),
                               static_cast<int>(windows));
    }
    if (wide_) {
        Kernels::ScoreWide(*this, prices, N, criterion, out);
    } else {
        Kernels::ScoreBaseline(*this, prices, N, criterion, out);
    }
    haveDrawdowns_ = criterion == Criterion::Ratio;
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
    double income = 0.0;
    double drawdown = 0.0;
    Trade(prices, N, index, &income, &drawdown);
    return drawdown;
}

void OptimizerWorkspace::Trade(const double* prices, int N, int index, double* income,
                               double* drawdown) {
    // The one setting's signals as the search finds them (the window sums added in the same
    // order, the same t, the same critical value), its income and its drawdown as a group of
    // one level.
    assert(index >= 0 && index < grid_.Size());
    const int m = grid_.WindowOf(index);
    assert(N - m >= 1);
    const double* limit = &critical_[static_cast<std::size_t>(RankOf(index - grid_.IndexOf(m, 0)))];
    const int windows = N - m - 1;
    const auto size = static_cast<std::size_t>(windows);
    const bool finiteDiffs = Prepare(prices, N, size);
    if (wide_) {
        Kernels::TradeWide(*this, prices, m, *limit, finiteDiffs, income, drawdown);
    } else {
        Kernels::TradeBaseline(*this, prices, m, *limit, finiteDiffs, income, drawdown);
    }
}

double OptimizerWorkspace::Optimize(const double* prices, int N, int* window, double* level,
                                    Criterion criterion) {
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

double Optimize(const double* prices, int N, int* window, double* level, Criterion criterion) {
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

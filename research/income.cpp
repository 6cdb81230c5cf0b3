// The incomes of a grid, a window length at a time as the fast search scores it: the window sums
// grow by one difference per length (the same additions in the same order as summing each window
// from scratch), t follows once per window, and a level's test "NormalCdf(|t|) below 1 - p/2" is
// "|t| below the level's critical value" (core/detail/critical.h). Then the signals, position
// passes and equity curves of up to twenty levels of one window run side by side in vector lanes,
// each lane doing what CalcSignal, PositionPass and CalcEquity do for its level, in the same order,
// so every income is the same to the bit.
#include "research/income.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "core/detail/critical.h"
#include "core/detail/lanes.h"
#include "core/detail/windows.h"
#include "core/lanes.h"
#include "core/scoring.h"
#include "core/signal.h"

namespace zorvane::research {

namespace {

// The equity walk of G groups of four levels of window m over the steps k = m + 1 .. N, writing
// the incomes of all steps of group g into out + g * stride (N x 4). A lane is long or flat; a
// long lane earns its holding times the price difference, a flat one 0. After step
// k < N the signal of window k - m - 1 applies: significant (|t| not below the lane's critical
// value) and rising enters a flat lane, significant and falling exits a long one. The lanes of
// `valid` 0 never trade. Each lane's curve is a chain of dependent steps, so several groups side
// by side keep the processor busy while each step waits for the one before.
template <class V, class M, int G>
[[gnu::always_inline]] inline void
WalkGroups(const double* diffs, const double* buy, const double* means, const double* magnitudes,
           int N, int m, const double* critical, const std::int64_t* valid, double* out,
           std::size_t stride) {
    constexpr int W = lanes::kWidth<V>;
    constexpr int PG = kGroupLanes / W; // vectors a group
    constexpr int P = G * PG;
    V holding[P], limit[P], zero;
    M isLong[P], validLanes[P];
    double* to[P];
    lanes::Splat(zero, 0.0);
    for (int p = 0; p < P; ++p) {
        lanes::Splat(holding[p], 0.0);
        lanes::SplatMask(isLong[p], 0);
        lanes::Load(limit[p], critical + W * p);
        std::memcpy(&validLanes[p], valid + W * p, sizeof(M));
        to[p] = out + static_cast<std::size_t>(p / PG) * stride + W * (p % PG);
    }
    // Before the first signal nothing is held: each income 0.
    for (int k = 1; k <= m; ++k) {
        for (int p = 0; p < P; ++p) {
            lanes::Store(to[p] + kGroupLanes * (k - 1), zero);
        }
    }
    for (int k = m + 1; k <= N; ++k) {
        const double d = diffs[k - 1];
        for (int p = 0; p < P; ++p) {
            // The increment the equity curve adds: the holding times the price difference.
            const V moved = holding[p] * d;
            lanes::Store(to[p] + kGroupLanes * (k - 1), isLong[p] != 0 ? moved : zero);
        }
        if (k == N) {
            break; // the close-out slot moves nothing any more
        }
        const int i = k - m - 1;
        V magnitude, bought;
        lanes::Splat(magnitude, magnitudes[i]);
        lanes::Splat(bought, buy[k]);
        M rising;
        lanes::SplatMask(rising, means[i] > 0.0 ? -1 : 0);
        for (int p = 0; p < P; ++p) {
            // A NaN |t| is below no critical value: significant.
            const M significant = ~(magnitude < limit[p]) & validLanes[p];
            const M enter = significant & rising & ~isLong[p];
            const M exit = significant & ~rising & isLong[p];
            holding[p] = enter != 0 ? bought : holding[p];
            isLong[p] = (isLong[p] | enter) & ~exit;
        }
    }
}

// The window loop of core/detail/windows.h, for each lane path.
void CompletePlain(const double* d, double* sums, double* squares, double* means,
                   double* magnitudes, int windows, int m) {
    detail::CompleteWindows(d, sums, squares, means, magnitudes, windows, m);
}

ZORVANE_TARGET_AVX2 void CompleteAvx2(const double* d, double* sums, double* squares, double* means,
                                      double* magnitudes, int windows, int m) {
    detail::CompleteWindows(d, sums, squares, means, magnitudes, windows, m);
}

// The most groups walked side by side.
constexpr int kWalkGroups = 5;

using WalkFunction = void (*)(const double*, const double*, const double*, const double*, int, int,
                              const double*, const std::int64_t*, double*, std::size_t);

template <int G>
void WalkPlain(const double* diffs, const double* buy, const double* means,
               const double* magnitudes, int N, int m, const double* critical,
               const std::int64_t* valid, double* out, std::size_t stride) {
    WalkGroups<lanes::D2, lanes::I2, G>(diffs, buy, means, magnitudes, N, m, critical, valid, out,
                                        stride);
}

template <int G>
ZORVANE_TARGET_AVX2 void WalkAvx2(const double* diffs, const double* buy, const double* means,
                                  const double* magnitudes, int N, int m, const double* critical,
                                  const std::int64_t* valid, double* out, std::size_t stride) {
    WalkGroups<lanes::D4, lanes::I4, G>(diffs, buy, means, magnitudes, N, m, critical, valid, out,
                                        stride);
}

// The walk of `groups` (1 .. kWalkGroups) groups side by side on the chosen lanes.
WalkFunction Walk(bool avx2, int groups) {
    static constexpr WalkFunction kPlain[] = {WalkPlain<1>, WalkPlain<2>, WalkPlain<3>,
                                              WalkPlain<4>, WalkPlain<5>};
    static constexpr WalkFunction kAvx2[] = {WalkAvx2<1>, WalkAvx2<2>, WalkAvx2<3>, WalkAvx2<4>,
                                             WalkAvx2<5>};
    static_assert(std::size(kPlain) == kWalkGroups && std::size(kAvx2) == kWalkGroups);
    return (avx2 ? kAvx2 : kPlain)[groups - 1];
}

} // namespace

void StepIncome(const double* prices, const int* signalValues, int N, int m, double* income) {
    bool isLong = false;
    double holding = 0.0;
    for (int k = 1; k <= N; ++k) {
        income[k - 1] = 0.0;
    }
    for (int k = m + 1; k <= N; ++k) {
        const int s = signalValues[k - m - 1];
        if (!isLong) {
            if (s > 0) {
                isLong = true;
                holding = prices[k] == 0.0 ? 0.0 : 100.0 / prices[k];
            }
        } else {
            income[k - 1] = holding * (prices[k] - prices[k - 1]);
            if (s < 0) {
                isLong = false;
            }
        }
    }
}

void IncomeWorkspace::Critical(const SettingGrid& grid) {
    if (grid.levels == levels_ && !critical_.empty()) {
        return;
    }
    levels_ = grid.levels;
    critical_.assign(levels_.size(), std::numeric_limits<double>::infinity());
    hasCritical_.assign(levels_.size(), false);
    for (std::size_t j = 0; j < levels_.size(); ++j) {
        double c = 0;
        if (detail::CriticalValue(1.0 - levels_[j] * 0.5, &c)) {
            critical_[j] = c;
            hasCritical_[j] = true;
        }
    }
}

void IncomeWorkspace::ForEachGroup(const double* prices, int N, const SettingGrid& grid,
                                   const std::function<void(const IncomeGroup&)>& visit) {
    assert(N >= grid.maxWindow + 1);
    Critical(grid);
    const auto n = static_cast<std::size_t>(N);
    diffs_.resize(n);
    Diff(prices, diffs_.data(), N);
    buy_.resize(n + 1);
    for (std::size_t k = 0; k <= n; ++k) {
        buy_[k] = prices[k] == 0.0 ? 0.0 : 100.0 / prices[k];
    }
    const std::size_t stride = n * kGroupLanes;
    group_.resize(stride * kWalkGroups);
    // Windows of the shortest length; each longer length uses a prefix of them.
    const int minWindow = grid.minWindow;
    const auto windows = static_cast<std::size_t>(N - minWindow - 1);
    sums_.assign(windows, 0.0);
    squares_.assign(windows, 0.0);
    means_.resize(windows);
    magnitudes_.resize(windows);
    const double* d = diffs_.data();
    const bool avx2 = avx2_;
    for (int m = 1; m < minWindow; ++m) {
        detail::AddDifferences(d + m - 1, sums_.data(), squares_.data(), static_cast<int>(windows));
    }
    const int levels = grid.LevelCount();
    for (int m = minWindow; m <= grid.maxWindow; ++m) {
        (avx2 ? CompleteAvx2 : CompletePlain)(d + m - 1, sums_.data(), squares_.data(),
                                              means_.data(), magnitudes_.data(), N - m - 1, m);
        const int base = grid.IndexOf(m, 0);
        // The window's groups in runs of up to kWalkGroups groups that have critical values; a
        // group with a level no critical value stands for (not one of a valid grid) takes the
        // core's routines, setting by setting, on its own.
        int j = 0;
        while (j < levels) {
            int groups = 0;
            while (j + groups * kGroupLanes < levels &&
                   !Literal(j + groups * kGroupLanes, levels)) {
                ++groups;
            }
            if (groups > kWalkGroups) {
                // A run too long for one walk is cut into walks of equal size, give or take one.
                const int walks = (groups + kWalkGroups - 1) / kWalkGroups;
                groups = (groups + walks - 1) / walks;
            }
            if (groups == 0) {
                const int lanes = std::min(kGroupLanes, levels - j);
                signals_.resize(n + 1);
                equity_.resize(n);
                std::fill_n(group_.begin(), n * kGroupLanes, 0.0);
                for (int lane = 0; lane < lanes; ++lane) {
                    CalcSignal(signals_.data(), prices, N, m,
                               levels_[static_cast<std::size_t>(j + lane)]);
                    StepIncome(prices, signals_.data(), N, m, equity_.data());
                    for (std::size_t t = 0; t < n; ++t) {
                        group_[kGroupLanes * t + static_cast<std::size_t>(lane)] = equity_[t];
                    }
                }
                visit(IncomeGroup{base + j, lanes, N, group_.data()});
                j += kGroupLanes;
                continue;
            }
            double critical[kWalkGroups * kGroupLanes];
            std::int64_t valid[kWalkGroups * kGroupLanes];
            for (int lane = 0; lane < groups * kGroupLanes; ++lane) {
                const bool used = j + lane < levels;
                valid[lane] = used ? -1 : 0;
                critical[lane] = used ? critical_[static_cast<std::size_t>(j + lane)] : 0.0;
            }
            Walk(avx2, groups)(d, buy_.data(), means_.data(), magnitudes_.data(), N, m, critical,
                               valid, group_.data(), stride);
            for (int g = 0; g < groups; ++g, j += kGroupLanes) {
                visit(IncomeGroup{base + j, std::min(kGroupLanes, levels - j), N,
                                  group_.data() + static_cast<std::size_t>(g) * stride});
            }
        }
    }
}

bool IncomeWorkspace::Literal(int first, int levels) const {
    for (int j = first; j < std::min(first + kGroupLanes, levels); ++j) {
        if (!hasCritical_[static_cast<std::size_t>(j)]) {
            return true;
        }
    }
    return false;
}

void IncomeWorkspace::GridIncome(const double* prices, int N, IncomeMatrix& out,
                                 const SettingGrid& grid) {
    const int settings = grid.Size();
    out.settings = settings;
    out.steps = N;
    out.values.resize(static_cast<std::size_t>(settings) * static_cast<std::size_t>(N));
    ForEachGroup(prices, N, grid, [&out](const IncomeGroup& group) {
        for (int lane = 0; lane < group.count; ++lane) {
            std::span<double> row = out.Row(group.first + lane);
            for (std::size_t t = 0; t < row.size(); ++t) {
                row[t] = group.values[kGroupLanes * t + static_cast<std::size_t>(lane)];
            }
        }
    });
}

} // namespace zorvane::research

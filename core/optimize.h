// The strategy search over a grid of settings (core/grid.h): by default 80 settings, window
// m = 3..7 (outer), level index j = 0..15 (inner), p = j * 0.0121875 + 0.005.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/criterion.h"
#include "core/grid.h"
#include "core/lanes.h"

namespace zorvane {

inline constexpr double kNoScore = -100000.0;

/// The setting used when the default search chooses none: window 3, level 0.005.
inline constexpr int kFallbackWindow = kDefaultMinWindow;
inline constexpr double kFallbackLevel = 0.005;

/// Score of every setting of a grid on one series, in grid order (SettingGrid::IndexOf).
struct GridScores {
    std::vector<double> income;
    /// Under the ratio criterion income / drawdown, or -100000 for a zero drawdown; under the
    /// income criterion the income itself.
    std::vector<double> score;
};

/// Reusable working storage of the fast search over one grid, so a study allocates once per
/// thread.
class OptimizerWorkspace {
public:
    /// The grid must pass GridProblem.
    /// The search runs on `lanes` where the processor has it (RunnableLanePath); every path gives
    /// the same bits.
    explicit OptimizerWorkspace(SettingGrid grid = DefaultGrid(),
                                LanePath lanes = WidestLanePath());

    const SettingGrid& Grid() const { return grid_; }
    /// The path the search runs on.
    LanePath Lanes() const { return lanes_; }

    /// Searches the grid; writes *window and *level only when a setting beats the best so far
    /// (ties to the earliest); returns the chosen setting's income, or -100000 when none.
    /// Bit-identical to the literal step-by-step search.
    double Optimize(const double* prices, int N, int* window, double* level, Criterion criterion);
    /// Scores every setting with the criterion into `out`,
    /// resized to the grid. Requires N - maxWindow >= 1.
    void ScoreAll(const double* prices, int N, Criterion criterion, GridScores& out);
    /// After a search or scoring under the ratio criterion: the drawdown of setting `index`,
    /// equity[start] - equity[end] as CalcEquity and FindDrawdown give it for that setting's
    /// signals. Empty after one under the income criterion, which does not need it.
    std::optional<double> Drawdown(int index) const;
    /// After a search or scoring of `prices` (N as given to it), under either criterion: the
    /// same drawdown of setting `index`, measured now for that one setting when the search did
    /// not measure it.
    double DrawdownOf(const double* prices, int N, int index);
    /// Trades setting `index` on any series of length N (N - window >= 1): the income CalcProfit
    /// gives for its signals and the drawdown equity[start] - equity[end] of CalcEquity and
    /// FindDrawdown, to the bit. Leaves the last search's drawdowns as they are.
    void Trade(const double* prices, int N, int index, double* income, double* drawdown);

private:
    // The passes over the windows, built once for each kind of lanes.
    struct Kernels;

    // One window whose signal is nonzero at some level: the levels entering and exiting there,
    // one bit per rank (see rankLevel_).
    struct Event {
        int window;
        std::uint64_t enter;
        std::uint64_t exit;
    };

    // The rank of a grid level (see rankLevel_).
    int RankOf(int level) const;
    // The price differences into buffer_ and the window arrays sized for `windows` windows;
    // returns whether every difference is finite.
    bool Prepare(const double* prices, int N, std::size_t windows);

    SettingGrid grid_;
    LanePath lanes_;
    bool wide_ = false; // four doubles at a time
    // Levels ranked by critical |t|, highest first, so that the levels at which a window is
    // significant are always the ranks from some r on: rank r is level rankLevel_[r].
    std::vector<int> rankLevel_;
    // Critical |t| of each rank, falling with the rank.
    std::vector<double> critical_;

    std::vector<double> buffer_; // price differences
    bool finiteDiffs_ = true;    // no difference is infinite or NaN
    std::vector<double> sums_;
    std::vector<double> squares_;
    std::vector<double> means_;
    std::vector<double> magnitudes_;
    std::vector<std::int64_t> above_; // per window, how many critical values lie above its |t|
    std::vector<Event> events_;
    std::vector<double> drawdowns_;
    bool haveDrawdowns_ = false;
};

/// Optimize over the default grid on a fresh workspace.
double Optimize(const double* prices, int N, int* window, double* level, Criterion criterion);

/// Picks the setting from the scores exactly as the search does: first strictly better score.
/// Returns the grid index, or -1 when no setting beats -100000.
int ChooseSetting(const GridScores& scores);

} // namespace zorvane

// The strategy search over 80 settings: window m = 3..7 (outer), level index j = 0..15 (inner),
// p = j * 0.0121875 + 0.005.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zorvane {

inline constexpr int kMinWindow = 3;
inline constexpr int kMaxWindow = 7;
inline constexpr int kLevelCount = 16;
inline constexpr int kSettingCount = (kMaxWindow - kMinWindow + 1) * kLevelCount; // 80
inline constexpr double kNoScore = -100000.0;

/// The level of grid index j, computed in double arithmetic exactly as the search does.
inline double GridLevel(int j) {
    return j * 0.0121875 + 0.005;
}

/// The setting used when the search chooses none: window 3, level 0.005.
inline constexpr int kFallbackWindow = 3;
inline constexpr double kFallbackLevel = 0.005;

/// Score of every setting of the grid on one series, in grid order (index (m - 3) * 16 + j).
struct GridScores {
    std::array<double, kSettingCount> income{};
    /// Under the ratio criterion income / drawdown, or -100000 for a zero drawdown; under the
    /// income criterion the income itself.
    std::array<double, kSettingCount> score{};
};

/// Reusable working storage of the fast search, so a study allocates once per thread.
class OptimizerWorkspace {
public:
    /// Searches the grid; writes *window and *level only when a setting beats the best so far
    /// (ties to the earliest); returns the chosen setting's income, or -100000 when none.
    /// Bit-identical to the literal step-by-step search.
    double Optimize(const double* prices, int N, int* window, double* level, int criterion);
    /// Scores all 80 settings with the criterion (1 ratio, anything else income). Requires N >= 8.
    void ScoreAll(const double* prices, int N, int criterion, GridScores& out);
    /// After a search or scoring under the ratio criterion: the drawdown of setting `index`,
    /// equity[start] - equity[end] as CalcEquity and FindDrawdown give it for that setting's
    /// signals. Empty after one under the income criterion, which does not need it.
    std::optional<double> Drawdown(int index) const;

private:
    // One window whose signal is nonzero at some level: the levels entering and exiting there.
    struct Event {
        int window;
        std::uint16_t enter;
        std::uint16_t exit;
    };

    void ScoreWindow(const double* prices, int N, int m, int criterion, GridScores& out);

    std::vector<double> buffer_; // price differences
    bool finiteDiffs_ = true;    // no difference is infinite or NaN
    std::vector<int> signals_;
    std::vector<double> sums_;
    std::vector<double> squares_;
    std::vector<double> means_;
    std::vector<double> magnitudes_;
    std::vector<Event> events_;
    std::array<double, kSettingCount> drawdowns_{};
    bool haveDrawdowns_ = false;
};

/// Optimize on a fresh workspace.
double Optimize(const double* prices, int N, int* window, double* level, int criterion);

/// Picks the setting from the scores exactly as the search does: first strictly better score.
/// Returns the grid index, or -1 when no setting beats -100000.
int ChooseSetting(const GridScores& scores);

} // namespace zorvane

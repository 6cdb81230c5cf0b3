// The grid of strategy settings the search visits: window lengths minWindow..maxWindow in the
// outer loop and a list of significance levels in the inner one. Setting index
// (m - minWindow) * levels + j names window m and level j; ties go to the smaller index.
//
// The default grid is windows 3..7 and 16 levels, level j = j * 0.0121875 + 0.005: 80 settings.
// A grid is a plain record so that every front end can build one; GridProblem says whether the
// search accepts it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zorvane {

inline constexpr int kDefaultMinWindow = 3;
inline constexpr int kDefaultMaxWindow = 7;
inline constexpr int kDefaultLevelCount = 16;
/// Limits of any grid: windows from 2 (a single difference has no variance) up to 1000, and at
/// most 64 levels, each above 0 and at most 1.
inline constexpr int kLowestWindow = 2;
inline constexpr int kHighestWindow = 1000;
inline constexpr int kMaxLevelCount = 64;

/// Level k of the evenly spaced levels, computed in double arithmetic as the search always has.
inline double GridLevel(int k) {
    return k * 0.0121875 + 0.005;
}

/// The first `count` evenly spaced levels: GridLevel(0) .. GridLevel(count - 1).
std::vector<double> EvenLevels(int count);

struct SettingGrid {
    int minWindow = kDefaultMinWindow;
    int maxWindow = kDefaultMaxWindow;
    std::vector<double> levels = EvenLevels(kDefaultLevelCount);

    int WindowCount() const { return maxWindow - minWindow + 1; }
    int LevelCount() const { return static_cast<int>(levels.size()); }
    /// Number of settings.
    int Size() const { return WindowCount() * LevelCount(); }
    int WindowOf(int index) const { return minWindow + index / LevelCount(); }
    double LevelOf(int index) const {
        return levels[static_cast<std::size_t>(index % LevelCount())];
    }
    /// Index of window m and level j.
    int IndexOf(int m, int j) const { return (m - minWindow) * LevelCount() + j; }
    /// The first setting, which the study trades when no search has chosen one yet.
    int FallbackWindow() const { return minWindow; }
    double FallbackLevel() const { return levels.front(); }

    friend bool operator==(const SettingGrid&, const SettingGrid&) = default;
};

/// Windows 3..7 and the 16 even levels.
const SettingGrid& DefaultGrid();

/// Empty when the search accepts the grid (windows kLowestWindow <= min <= max <=
/// kHighestWindow, 1 to 64 levels, each above 0 and at most 1); otherwise what is wrong.
std::string GridProblem(const SettingGrid& grid);
/// Empty when series of length N can be searched with the grid (N - maxWindow >= 1); otherwise
/// what is wrong, without a field name.
std::string GridLengthProblem(const SettingGrid& grid, int N);

/// Text forms that the batch tool and other front ends accept. Each returns false with a
/// message of what it accepts when the text is not of its form or out of range.
/// "A:B", window lengths A to B.
bool ParseWindowRange(std::string_view text, int* minWindow, int* maxWindow, std::string* error);
/// "K", the first K even levels.
bool ParseLevelCount(std::string_view text, int* count, std::string* error);
/// "p1,p2,...", levels above 0 and at most 1, in visiting order.
bool ParseLevelList(std::string_view text, std::vector<double>* levels, std::string* error);

} // namespace zorvane

/*
 * Checks a grid of settings and turns its text forms into numbers. The parsers read strictly, test
 * against the same limits as GridProblem, and write their outputs only once the whole text has
 * passed, so a refused text leaves the caller's values as they were. The messages are built once
 * from the limit constants, so they follow a changed limit.
 */
#include "core/grid.h"

#include <cmath>
#include <optional>

#include "core/number_text.h"

namespace zorvane {

namespace {

const std::string kWindowsAccepts = "enter two whole numbers A:B with " +
                                    std::to_string(kLowestWindow) +
                                    " <= A <= B <= " + std::to_string(kHighestWindow);
const std::string kLevelsAccepts =
    "enter a whole number from 1 to " + std::to_string(kMaxLevelCount);
const std::string kLevelListAccepts = "enter 1 to " + std::to_string(kMaxLevelCount) +
                                      " levels separated by commas, each above 0 and at most 1";

bool LevelAccepted(double p) {
    // A NaN fails both comparisons and so is refused.
    return p > 0.0 && p <= 1.0;
}

// The table's readers of numbers (core/number_text): strict, as every field reads them.
bool WholeNumber(std::string_view text, int* value) {
    // ParseWhole admits only values that fit 32 bits, so the cast to int below is exact.
    const std::optional<double> parsed = number_text::ParseWhole(text);
    if (!parsed) {
        return false;
    }
    *value = static_cast<int>(*parsed);
    return true;
}

// Returns false so that a parser can report and fail in one statement; a null error drops the
// message.
bool Refuse(std::string* error, const std::string& message) {
    if (error != nullptr) {
        *error = message;
    }
    return false;
}

} // namespace

std::vector<double> EvenLevels(int count) {
    std::vector<double> levels;
    // A negative count would turn into a huge size here; it gives an empty list instead.
    levels.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    for (int k = 0; k < count; ++k) {
        levels.push_back(GridLevel(k));
    }
    return levels;
}

const SettingGrid& DefaultGrid() {
    static const SettingGrid grid;
    return grid;
}

std::string GridProblem(const SettingGrid& grid) {
    if (grid.minWindow < kLowestWindow || grid.maxWindow < grid.minWindow ||
        grid.maxWindow > kHighestWindow) {
        return "windows: " + kWindowsAccepts;
    }
    // An empty list would make WindowOf and LevelOf divide by zero.
    if (grid.levels.empty() || grid.levels.size() > static_cast<std::size_t>(kMaxLevelCount)) {
        return "levels: " + kLevelsAccepts;
    }
    for (const double p : grid.levels) {
        if (!LevelAccepted(p)) {
            return "levels: " + kLevelListAccepts;
        }
    }
    return {};
}

std::string GridLengthProblem(const SettingGrid& grid, int N) {
    // With a longest window of 7, length 8 passes (8 - 7 = 1) and length 7 does not.
    if (N - grid.maxWindow < 1) {
        return "the longest window (" + std::to_string(grid.maxWindow) +
               ") must be shorter than the length (" + std::to_string(N) + ")";
    }
    return {};
}

bool ParseWindowRange(std::string_view text, int* minWindow, int* maxWindow, std::string* error) {
    const auto colon = text.find(':');
    int low = 0;
    int high = 0;
    // The npos test must come first, since the substr calls rely on a real position. In "3:7:9"
    // the second part is "7:9", which is no whole number, so it is refused.
    if (colon == std::string_view::npos || !WholeNumber(text.substr(0, colon), &low) ||
        !WholeNumber(text.substr(colon + 1), &high) || low < kLowestWindow || high < low ||
        high > kHighestWindow) {
        return Refuse(error, kWindowsAccepts);
    }
    *minWindow = low;
    *maxWindow = high;
    return true;
}

bool ParseLevelCount(std::string_view text, int* count, std::string* error) {
    int value = 0;
    if (!WholeNumber(text, &value) || value < 1 || value > kMaxLevelCount) {
        return Refuse(error, kLevelsAccepts);
    }
    *count = value;
    return true;
}

bool ParseLevelList(std::string_view text, std::vector<double>* levels, std::string* error) {
    std::vector<double> parsed;
    std::size_t start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        const std::string_view item = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        const std::optional<double> p = number_text::ParseDouble(item);
        // The size is tested before the push, so a 65th level is refused. Empty items, as in
        // "0.1," or an empty text, fail in ParseDouble.
        if (!p || !LevelAccepted(*p) || parsed.size() == static_cast<std::size_t>(kMaxLevelCount)) {
            return Refuse(error, kLevelListAccepts);
        }
        parsed.push_back(*p);
        if (comma == std::string_view::npos) {
            break;
        }
        // After a trailing comma this equals the text's size, which substr still accepts, giving
        // an empty item.
        start = comma + 1;
    }
    *levels = std::move(parsed);
    return true;
}

} // namespace zorvane

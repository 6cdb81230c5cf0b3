#include "core/signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/optimize.h"

namespace zorvane {
namespace {

// Prices from a start value and a list of differences.
std::vector<double> FromDiffs(double start, const std::vector<double>& diffs) {
    std::vector<double> prices{start};
    for (const double d : diffs) {
        prices.push_back(prices.back() + d);
    }
    return prices;
}

std::vector<int> Signals(const std::vector<double>& prices, int m, double p) {
    const int N = static_cast<int>(prices.size()) - 1;
    std::vector<int> signals(prices.size(), 99);
    CalcSignal(signals.data(), prices.data(), N, m, p);
    signals.resize(static_cast<std::size_t>(N - m));
    return signals;
}

TEST(CalcSignal, TWindowAtBothLevels) {
    // Differences 0.5, 1, 0.2: t = 2.4285714, cdf 0.99242, between the first two thresholds.
    const auto up = FromDiffs(0.0, {0.5, 1.0, 0.2, 0.0, 0.0});
    EXPECT_EQ(Signals(up, 3, GridLevel(0)), (std::vector<int>{0, 0}));
    EXPECT_EQ(Signals(up, 3, GridLevel(1)), (std::vector<int>{1, -1}));

    // Equal rises open a position (zero variance), then the mirrored window closes it at the
    // second level only.
    const auto down = FromDiffs(10.0, {1, 1, 1, -0.5, -1, -0.2, 0.1, 0.1});
    EXPECT_EQ(Signals(down, 3, GridLevel(0)), (std::vector<int>{1, 0, 0, 0, -1}));
    EXPECT_EQ(Signals(down, 3, GridLevel(1)), (std::vector<int>{1, 0, 0, -1, 0}));
}

TEST(CalcSignal, SmallTIsNeverSignificant) {
    // Windows 1, 1, -1 and 1, -1, 1 after an entry: t = 0.5 never exits, at any level of the grid.
    const auto prices = FromDiffs(10.0, {1, 1, 1, -1, 1, 0, 0});
    for (int j = 0; j < kDefaultLevelCount; ++j) {
        EXPECT_EQ(Signals(prices, 3, GridLevel(j)), (std::vector<int>{1, 0, 0, -1})) << j;
    }
}

TEST(CalcSignal, ZeroVarianceWindowsTakeTheSignOfTheirMean) {
    // Steady rises (equal up to rounding) enter at once; a cut series' zero tail closes the
    // position, because a mean of exactly 0 counts as -1.
    const std::vector<double> cut = {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0};
    std::vector<double> steady;
    for (int k = 0; k <= 12; ++k) {
        steady.push_back(10.0 + 0.1 * k);
    }
    for (int j = 0; j < kDefaultLevelCount; ++j) {
        EXPECT_EQ(Signals(cut, 3, GridLevel(j)), (std::vector<int>{1, 0, 0, 0, 0, 0, -1, 0, 0}));
        EXPECT_EQ(Signals(steady, 3, GridLevel(j)), (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, -1}));
    }
    // A price that never moves gives -1 windows only: never an entry.
    EXPECT_EQ(Signals(std::vector<double>(13, 5.0), 7, GridLevel(15)), (std::vector<int>(5, 0)));
}

TEST(CalcSignal, NaNWindowsAreSignificantAndNegative) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> prices = {1, 2, 3, 4, 5, 6, 7, nan, 8, 9, 10};
    EXPECT_EQ(Signals(prices, 3, GridLevel(0)), (std::vector<int>{1, 0, 0, 0, -1, 0, 0}));
}

TEST(CalcSignal, OnlyTheCloseOutSlotWhenNoWindowFits) {
    EXPECT_EQ(Signals({1, 2, 3, 4, 5}, 3, GridLevel(0)), (std::vector<int>{0}));
}

TEST(CalcSignal, LeavesTheTailUnwritten) {
    std::vector<double> prices = FromDiffs(10.0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    std::vector<int> signals(11, 99);
    CalcSignal(signals.data(), prices.data(), 10, 3, GridLevel(0));
    for (int i = 7; i <= 10; ++i) {
        EXPECT_EQ(signals[i], 99) << i;
    }
}

TEST(PositionPassTest, KeepsAlternatingEntriesAndExits) {
    struct Case {
        std::vector<int> raw;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {{0, 1, 1, 0, -1, -1, 1, 0}, {0, 1, 0, 0, -1, 0, 1, -1}},
        {{-1, -1, 1, -1, 0}, {0, 0, 1, -1, 0}},
        {{0}, {0}},
        {{1, 0}, {1, -1}},
    };
    for (const Case& c : cases) {
        std::vector<int> signals = c.raw;
        PositionPass(signals.data(), static_cast<int>(signals.size()));
        EXPECT_EQ(signals, c.expected);
    }
}

} // namespace
} // namespace zorvane

/*
 * Checks how trades are scored from prices and signals, and how the worst fall in an equity curve
 * is located. CalcProfit gives one final figure and CalcEquity a curve over the same inputs, which
 * FindDrawdown then searches. The count passed to each is the last index, so arrays hold one
 * element more.
 */
#include "core/scoring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace zorvane {
namespace {

TEST(Scoring, TradeExample) {
    // With a delay of 3, the buy signal at 0 fills at index 4 and the sell signal at 2 fills at
    // index 6. Going from 12.5 to 10 is -20 percent, and the 12 between them gives the -4.
    const double prices[] = {10, 10.5, 11, 11.5, 12.5, 12, 10};
    const int signals[] = {1, 0, -1, 0, 0, 0, 0};
    EXPECT_EQ(CalcProfit(prices, signals, 6, 3), -20.0);
    std::vector<double> equity(7, 99.0);
    CalcEquity(prices, signals, 6, 3, equity.data());
    EXPECT_EQ(equity, (std::vector<double>{0, 0, 0, 0, 0, -4, -20}));
    int start = -1;
    int end = -1;
    FindDrawdown(equity.data(), 6, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(0, 6));
}

TEST(Scoring, EntryAtZeroPriceBuysNothing) {
    // The entry lands on index 3, where the price is 0. CalcProfit then reports a total loss while
    // the curve stays flat.
    const double prices[] = {3, 2, 1, 0, 0, 0, 5, 6};
    const int signals[] = {1, 0, -1, 0, 0, 0, 0, 0};
    EXPECT_EQ(CalcProfit(prices, signals, 7, 2), -100.0);
    std::vector<double> equity(8);
    CalcEquity(prices, signals, 7, 2, equity.data());
    EXPECT_EQ(equity, std::vector<double>(8, 0.0));
}

TEST(Scoring, NoTradesGiveZeroIncomeAndFlatEquity) {
    const double prices[] = {1, 2, 3, 4, 5, 6};
    const int signals[] = {0, 0, 0, 0, 0, 0};
    EXPECT_EQ(CalcProfit(prices, signals, 5, 3), 0.0);
    std::vector<double> equity(6, 99.0);
    CalcEquity(prices, signals, 5, 3, equity.data());
    EXPECT_EQ(equity, std::vector<double>(6, 0.0));
}

TEST(FindDrawdownTest, DeepestNonRisingRun) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<double> equity;
        int start;
        int end;
    };
    const Case cases[] = {
        {{0, 0, -5, -3, -8}, 0, 2}, // a later equal fall does not replace the first
        {{5, 5, 3, 3, 4}, 0, 3},    // level steps at top and bottom belong to the run
        {{0, 1, 2, 3}, 0, 0},       // only rises
        {{0, 0, 0, 0}, 0, 0},       // level only
        {{0, nan, -5, -6}, 2, 3},   // NaN steps count as rises
        {{0, -1, -1, 2, -2}, 3, 4}, // the deeper later run wins
        {{0, 10, 6, 8, 2}, 3, 4},   // docs/model.md: 6, not the peak-to-trough 8 from 1 to 4
    };
    for (const Case& c : cases) {
        // Starting from -1 proves both outputs are written even without a fall, when they become
        // 0.
        int start = -1;
        int end = -1;
        FindDrawdown(c.equity.data(), static_cast<int>(c.equity.size()) - 1, &start, &end);
        EXPECT_EQ(std::pair(start, end), std::pair(c.start, c.end)) << c.equity.size();
    }
}

} // namespace
} // namespace zorvane

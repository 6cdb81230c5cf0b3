/*
 * Turns trades over a price series into income, an equity curve and its deepest fall. One group of
 * functions reads buy and sell signals and holds long positions only; the other reads target
 * positions, which may be short, and charges a cost per unit traded. In both, entry i acts at
 * prices[m + 1 + i], and an opening trade is for 100 at that price.
 */
#include "core/scoring.h"

namespace zorvane {

double CalcProfit(const double* prices, const int* signals, int N, int m) {
    double income = 0.0;
    double holding = 0.0;
    for (int i = 0; i <= N - m - 1; ++i) {
        const double P = prices[m + 1 + i];
        if (signals[i] > 0) {
            // Buying at 50 takes 2 units for 100; selling at 55 returns 110, an income of 10. A
            // second buy in a row would replace the holding, so signals must alternate.
            income = income - 100.0;
            holding = P == 0.0 ? 0.0 : 100.0 / P;
        } else if (signals[i] < 0) {
            income = income + holding * P;
            holding = 0.0;
        }
    }
    return income;
}

void CalcEquity(const double* prices, const int* signals, int N, int m, double* equity) {
    for (int k = 0; k <= N; ++k) {
        equity[k] = 0.0;
    }
    bool isLong = false;
    double holding = 0.0;
    for (int k = m + 1; k <= N; ++k) {
        // The order acts after the step into k, so a buy first earns at k + 1 and a sale still
        // earns the step into its own price.
        const int s = signals[k - m - 1];
        if (!isLong) {
            equity[k] = equity[k - 1];
            if (s > 0) {
                isLong = true;
                holding = prices[k] == 0.0 ? 0.0 : 100.0 / prices[k];
            }
        } else {
            equity[k] = holding * (prices[k] - prices[k - 1]) + equity[k - 1];
            if (s < 0) {
                isLong = false;
            }
        }
    }
}

void FindDrawdown(const double* equity, int N, int* start, int* end) {
    *start = 0;
    *end = 0;
    double best = 0.0;
    int a = 1;
    while (a <= N) {
        // A NaN on either side cannot be compared and counts as a rise.
        if (!(equity[a - 1] >= equity[a])) {
            ++a;
            continue;
        }
        const int s = a - 1;
        int i = a;
        // Follows one unbroken run of falls and flat steps: in 0, 5, 3, 3, 4, 1 the runs are 5 to
        // 3 and 4 to 1, so the result is indices 4 and 5, not the wider distance from 5 to 1.
        while (i <= N && equity[i - 1] >= equity[i]) {
            ++i;
        }
        const int e = i - 1;
        const double drop = equity[e] - equity[s];
        // Strict, so the earliest of equal falls is kept, and a curve that never falls leaves both
        // indices 0.
        if (drop < best) {
            best = drop;
            *start = s;
            *end = e;
        }
        a = i;
    }
}

} // namespace zorvane

namespace zorvane {

namespace {

// A position and the units it holds, walked over the prices of the trades.
struct Held {
    int position = 0;
    // Keeps its old value after a move to position 0, so position must be checked before it is
    // used.
    double holding = 0.0;

    // The income of the change from `before` to `now` while held.
    double Earned(double before, double now) const {
        return position > 0 ? holding * (now - before) : -(holding * (now - before));
    }
    // Moves to `target` at price P: the units traded (closed plus opened).
    double MoveTo(int target, double P) {
        // Turning from 2 units long to short at 40 closes 2 and opens 2.5, so 4.5 units are
        // traded.
        double traded = position != 0 ? holding : 0.0;
        position = target;
        if (target != 0) {
            holding = P == 0.0 ? 0.0 : 100.0 / P;
            traded = traded + holding;
        }
        return traded;
    }
};

} // namespace

double PositionProfit(const double* prices, const int* positions, int N, int m, double cost) {
    double income = 0.0;
    Held held;
    for (int i = 0; i <= N - m - 1; ++i) {
        const int target = positions[i];
        if (target == held.position) {
            continue;
        }
        const double P = prices[m + 1 + i];
        if (held.position > 0) {
            income = income + held.holding * P;
        } else if (held.position < 0) {
            income = income - held.holding * P;
        }
        if (target > 0) {
            income = income - 100.0;
        } else if (target < 0) {
            income = income + 100.0;
        }
        const double traded = held.MoveTo(target, P);
        if (cost != 0.0) {
            income = income - cost * traded;
        }
    }
    // A position still open after the last entry is not closed here, so its opening 100 stays in
    // the income.
    return income;
}

void PositionEquity(const double* prices, const int* positions, int N, int m, double cost,
                    double* equity) {
    for (int k = 0; k <= N; ++k) {
        equity[k] = 0.0;
    }
    Held held;
    for (int k = m + 1; k <= N; ++k) {
        equity[k] = held.position == 0 ? equity[k - 1]
                                       : held.Earned(prices[k - 1], prices[k]) + equity[k - 1];
        const int target = positions[k - m - 1];
        if (target != held.position) {
            const double traded = held.MoveTo(target, prices[k]);
            if (cost != 0.0) {
                equity[k] = equity[k] - cost * traded;
            }
        }
    }
}

// Walks as PositionEquity does but stores the change of step k at index k - 1 instead of summing,
// so the entries up to there add up to equity[k], apart from rounding.
void PositionStepIncome(const double* prices, const int* positions, int N, int m, double cost,
                        double* income) {
    for (int k = 1; k <= N; ++k) {
        income[k - 1] = 0.0;
    }
    Held held;
    for (int k = m + 1; k <= N; ++k) {
        if (held.position != 0) {
            income[k - 1] = held.Earned(prices[k - 1], prices[k]);
        }
        const int target = positions[k - m - 1];
        if (target != held.position) {
            const double traded = held.MoveTo(target, prices[k]);
            if (cost != 0.0) {
                income[k - 1] = income[k - 1] - cost * traded;
            }
        }
    }
}

} // namespace zorvane

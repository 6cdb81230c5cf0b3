/*
 * Builds a random walk and a piecewise linear trend, turns prices into buy and sell signals, and
 * searches a grid of windows and levels, all by direct loops. The generators consume the caller's
 * stream in a fixed order, which must be kept for results to match draw for draw. Both searches
 * rebuild the signals for each setting and pass them to the scoring functions.
 */
#include "core/reference/literal.h"

#include <cmath>
#include <vector>

#include "core/random.h"
#include "core/scoring.h"
#include "core/signal.h"

namespace zorvane::reference {

void GenBrownianLiteral(double noise, int N, double* out, Generator& gen) {
    out[0] = 0.0;
    for (int i = 1; i <= N; ++i) {
        const double u = gen();
        const double z = NormalInv(u);
        out[i] = noise * z + out[i - 1];
    }
}

void GenTrendLiteral(double lambda, double angleAverage, double angleVariation, int N, double* out,
                     Generator& gen) {
    // A gap ends the list when it is below 1, not finite, or carries the index to N or beyond.
    auto ends = [N](double gap, int f) {
        return !(gap >= 1.0) || !std::isfinite(gap) || gap >= static_cast<double>(N - f);
    };
    // Each accepted gap is at least 1 and keeps the index below N, so at most N - 1 breaks join
    // the leading 0 and the closing N.
    int* breaks = new int[N + 1];
    breaks[0] = 0;
    int K = 1;
    // A uniform draw becomes an exponential gap rounded up to whole steps: with lambda 0.1, a draw
    // of 0.5 gives 6.93, hence 7.
    double gap = std::ceil(std::log(gen()) * (-1.0 / lambda));
    int f = 0;
    // The draw that ends the list is used up too, and the slope draws follow it. Testing before
    // the cast keeps the conversion to int in range.
    while (!ends(gap, f)) {
        f = f + static_cast<int>(gap);
        breaks[K] = f;
        K = K + 1;
        gap = std::ceil(-(std::log(gen()) * (1.0 / lambda)));
    }
    breaks[K] = N;
    out[0] = 0.0;
    for (int j = 0; j <= K - 1; ++j) {
        const double z = NormalInv(gen());
        const double g = angleVariation * z + angleAverage;
        const int s = breaks[j];
        const int e = breaks[j + 1];
        for (int k = s + 1; k <= e; ++k) {
            // Measured from the segment's start, whose value the previous segment wrote, so the
            // line stays continuous.
            out[k] = g * (k - s) + out[s];
        }
    }
    delete[] breaks;
}

void CalcSignalLiteral(int* signals, const double* prices, int N, int m, double p) {
    double* d = new double[N];
    Diff(prices, d, N);
    const int L = N - m;
    const double inv = 1.0 / m;
    const double c = std::sqrt(static_cast<double>(m - 1));
    // p is a two-sided level: 0.05 gives 0.975, so |t| must reach about 1.96.
    const double threshold = 1.0 - p * 0.5;
    for (int i = 0; i <= L - 2; ++i) {
        double sum = 0.0;
        double squares = 0.0;
        for (int k = i; k <= i + m - 1; ++k) {
            sum = sum + d[k];
        }
        for (int k = i; k <= i + m - 1; ++k) {
            squares = squares + d[k] * d[k];
        }
        const double mean = sum * inv;
        const double var = squares * inv - mean * mean;
        const double t = mean * (c / std::sqrt(var));
        // A NaN t, as from a window whose mean and variance are both 0, fails this comparison, and
        // the sign of the mean decides.
        if (NormalCdf(std::fabs(t)) < threshold) {
            signals[i] = 0;
        } else if (mean > 0.0) {
            signals[i] = 1;
        } else {
            signals[i] = -1;
        }
    }
    // Keeps only orders that change the position, so buys and sells alternate: 1, 1, -1, -1
    // becomes 1, 0, -1, 0.
    int position = 0;
    for (int i = 0; i <= L - 2; ++i) {
        if (signals[i] == 1) {
            if (position == 0) {
                position = 1;
            } else {
                signals[i] = 0;
            }
        } else if (signals[i] == -1) {
            if (position == 1) {
                position = 0;
            } else {
                signals[i] = 0;
            }
        }
    }
    // The last slot is reserved for closing a position still open, so each buy has its sale. N
    // must exceed m for this slot to exist.
    signals[L - 1] = position == 1 ? -1 : 0;
    delete[] d;
}

double OptimizeLiteral(const double* prices, int N, int* window, double* level, Criterion criterion,
                       const SettingGrid& grid) {
    int* signals = new int[N + 1];
    double* equity = new double[N + 1];
    double bestIncome = -100000.0;
    double bestRatio = -100000.0;
    for (int m = grid.minWindow; m <= grid.maxWindow; ++m) {
        for (const double p : grid.levels) {
            CalcSignalLiteral(signals, prices, N, m, p);
            if (criterion == Criterion::Ratio) {
                int start = 0;
                int end = 0;
                CalcEquity(prices, signals, N, m, equity);
                FindDrawdown(equity, N, &start, &end);
                const double dd = equity[start] - equity[end];
                const double income = CalcProfit(prices, signals, N, m);
                // Without a drawdown the ratio equals the starting value of the search, which the
                // strict comparison below never accepts.
                const double ratio = dd == 0.0 ? -100000.0 : income / dd;
                if (ratio > bestRatio) {
                    bestRatio = ratio;
                    // The function returns the income of the best-ratio setting, not the largest
                    // income.
                    bestIncome = income;
                    *window = m;
                    *level = p;
                }
            } else {
                const double income = CalcProfit(prices, signals, N, m);
                // Strictly greater, so the first of equal settings wins; if none beats the start,
                // *window and *level keep the caller's values.
                if (income > bestIncome) {
                    bestIncome = income;
                    *window = m;
                    *level = p;
                }
            }
        }
    }
    delete[] equity;
    delete[] signals;
    return bestIncome;
}

void ScoreAllLiteral(const double* prices, int N, Criterion criterion, GridScores& out,
                     const SettingGrid& grid) {
    std::vector<int> signals(static_cast<std::size_t>(N) + 1);
    std::vector<double> equity(static_cast<std::size_t>(N) + 1);
    out.income.assign(static_cast<std::size_t>(grid.Size()), 0.0);
    out.score.assign(static_cast<std::size_t>(grid.Size()), 0.0);
    std::size_t index = 0;
    for (int m = grid.minWindow; m <= grid.maxWindow; ++m) {
        for (const double p : grid.levels) {
            CalcSignalLiteral(signals.data(), prices, N, m, p);
            const double income = CalcProfit(prices, signals.data(), N, m);
            out.income[index] = income;
            if (criterion == Criterion::Ratio) {
                int start = 0;
                int end = 0;
                CalcEquity(prices, signals.data(), N, m, equity.data());
                FindDrawdown(equity.data(), N, &start, &end);
                const double dd = equity[start] - equity[end];
                out.score[index] = dd == 0.0 ? -100000.0 : income / dd;
            } else {
                out.score[index] = income;
            }
            ++index;
        }
    }
}

} // namespace zorvane::reference

#include "core/signal.h"

#include <cassert>
#include <cmath>
#include <vector>

#include "core/random.h"

namespace zorvane {

void Diff(const double* src, double* dst, int n) {
    for (int k = 0; k < n; ++k) {
        dst[k] = src[k + 1] - src[k];
    }
}

void CalcSignal(int* signals, const double* prices, int N, int m, double p) {
    assert(N - m >= 1);
    std::vector<double> d(static_cast<std::size_t>(N));
    Diff(prices, d.data(), N);
    const int L = N - m;
    const double inv = 1.0 / m;
    const double c = std::sqrt(static_cast<double>(m - 1));
    const double threshold = 1.0 - p * 0.5;

    for (int i = 0; i <= L - 2; ++i) {
        double sum = 0.0;
        double squares = 0.0;
        for (int k = i; k < i + m; ++k) {
            sum += d[k];
            squares += d[k] * d[k];
        }
        const double mean = sum * inv;
        const double var = squares * inv - mean * mean;
        const double t = mean * (c / std::sqrt(var));
        // A zero or rounded-negative variance gives an infinite or NaN t; neither is below the
        // threshold, so such a window is significant and takes the sign of its mean.
        if (NormalCdf(std::fabs(t)) < threshold) {
            signals[i] = 0;
        } else {
            signals[i] = mean > 0.0 ? 1 : -1;
        }
    }

    PositionPass(signals, L);
}

void PositionPass(int* signals, int L) {
    assert(L >= 1);
    bool isLong = false;
    for (int i = 0; i <= L - 2; ++i) {
        if (signals[i] > 0) {
            if (isLong) {
                signals[i] = 0;
            }
            isLong = true;
        } else if (signals[i] < 0) {
            if (!isLong) {
                signals[i] = 0;
            }
            isLong = false;
        }
    }
    signals[L - 1] = isLong ? -1 : 0;
}

} // namespace zorvane

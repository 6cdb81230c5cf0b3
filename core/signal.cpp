// The signal pass compares |t| with the level's critical value rather than evaluating the
// distribution function: Cdf is non-decreasing in |t| as computed, so "Cdf(|t|) below
// 1 - p/2" holds exactly when |t| is below the first double at which Cdf reaches the threshold
// (see core/detail/critical.h). Where no such double exists the distribution function itself
// decides. Every double that decides a signal is computed by the same operations in the same
// order as in the step-by-step rule, so the signals are the same.
#include "core/signal.h"

#include <cassert>
#include <cmath>
#include <memory>

#include "core/detail/critical.h"
#include "core/random.h"

namespace zorvane {

namespace {

// Raw signals of windows 0 .. windows - 1, with `below(|t|)` saying that a window is not
// significant. Each window is summed from scratch in index order. M > 0 fixes the window
// length at compile time so the sums unroll; M = 0 takes it from m.
template <int M, class Below>
void RawSignals(int* signals, const double* d, int windows, int m, const Below& below) {
    if constexpr (M > 0) {
        m = M;
    }
    const double inv = 1.0 / m;
    const double c = std::sqrt(static_cast<double>(m - 1));
    for (int i = 0; i < windows; ++i) {
        double sum = 0.0;
        double squares = 0.0;
        for (int k = i; k < i + m; ++k) {
            sum = sum + d[k];
            squares = squares + d[k] * d[k];
        }
        const double mean = sum * inv;
        const double var = squares * inv - mean * mean;
        const double t = mean * (c / std::sqrt(var));
        // A zero or rounded-negative variance gives an infinite or NaN t; neither is below the
        // threshold, so such a window is significant and takes the sign of its mean. Whether a
        // window is significant is data, not pattern: computed, not branched on.
        const int significant = static_cast<int>(!below(std::fabs(t)));
        const int rising = static_cast<int>(mean > 0.0);
        signals[i] = significant * (2 * rising - 1);
    }
}

template <class Below>
void RawSignalsOfLength(int* signals, const double* d, int windows, int m, const Below& below) {
    switch (m) {
    case 3:
        RawSignals<3>(signals, d, windows, m, below);
        break;
    case 4:
        RawSignals<4>(signals, d, windows, m, below);
        break;
    case 5:
        RawSignals<5>(signals, d, windows, m, below);
        break;
    case 6:
        RawSignals<6>(signals, d, windows, m, below);
        break;
    case 7:
        RawSignals<7>(signals, d, windows, m, below);
        break;
    default:
        RawSignals<0>(signals, d, windows, m, below);
        break;
    }
}

} // namespace

void Diff(const double* src, double* dst, int n) {
    for (int k = 0; k < n; ++k) {
        dst[k] = src[k + 1] - src[k];
    }
}

void CalcSignal(int* signals, const double* prices, int N, int m, double p) {
    CalcRawSignal(signals, prices, N, m, p);
    PositionPass(signals, N - m);
}

void SignalPositions(const int* signals, int L, int* positions) {
    int held = 0;
    for (int i = 0; i < L; ++i) {
        held = signals[i] > 0 ? 1 : (signals[i] < 0 ? 0 : held);
        positions[i] = held;
    }
}

void CalcRawSignal(int* signals, const double* prices, int N, int m, double p) {
    assert(N - m >= 1);
    const std::unique_ptr<double[]> d(new double[static_cast<std::size_t>(N)]);
    Diff(prices, d.get(), N);
    const int L = N - m;
    const double threshold = 1.0 - p * 0.5;
    double critical = 0.0;
    if (detail::CriticalValue(threshold, &critical)) {
        RawSignalsOfLength(signals, d.get(), L - 1, m,
                           [critical](double b) { return b < critical; });
    } else {
        RawSignalsOfLength(signals, d.get(), L - 1, m,
                           [threshold](double b) { return NormalCdf(b) < threshold; });
    }
}

void PositionPass(int* signals, int L) {
    assert(L >= 1);
    // Whether a signal is kept is data, not pattern: computed, not branched on. A nonzero
    // signal is kept when it changes the position (an entry while flat, an exit while long).
    int isLong = 0;
    for (int i = 0; i <= L - 2; ++i) {
        const int raw = signals[i];
        const int change =
            static_cast<int>(raw != 0) & static_cast<int>((raw > 0) != (isLong != 0));
        signals[i] = raw & -change;
        isLong ^= change;
    }
    signals[L - 1] = isLong != 0 ? -1 : 0;
}

} // namespace zorvane

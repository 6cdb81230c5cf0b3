// The tail polynomials of the distribution and of its inverse, inline so that the signal loops,
// the search and both inverse paths share one definition.
#pragma once

#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>

namespace zorvane::detail {

/// Upper-tail probability Q(x) of the standard normal from the six-term polynomial.
inline double UpperTail(double x) {
    const double b = std::fabs(x);
    double r;
    if (b > 7.0) {
        r = 0.0;
    } else {
        double d = 5.383e-6;
        d = d * b + 0.0000488906;
        d = d * b + 0.0000380036;
        d = d * b + 0.0032776263;
        d = d * b + 0.0211410061;
        d = d * b + 0.049867347;
        d = d * b + 1.0;
        d = d * d;
        d = d * d;
        d = d * d;
        d = d * d;
        r = (1.0 / d) * 0.5;
    }
    // A NaN fails both tests and so stays NaN through the polynomial.
    return x < 0.0 ? 1.0 - r : r;
}

/// The square of the inverse's upper-tail quantile before its root, for y = -log(4 q (1 - q)):
/// negative or NaN in the far tail, which the callers map to kFarTailQuantile.
inline double InverseTailSquare(double y) {
    double c = -3.231081277e-9;
    c = c * y + 8.360937017e-8;
    c = c * y + -1.04527497e-6;
    c = c * y + 5.824238515e-6;
    c = c * y + 6.841218299e-6;
    c = c * y + -0.0002250947176;
    c = c * y + -0.000836435359;
    c = c * y + 0.03706987906;
    c = c * y + 1.570796288;
    c = c * y;
    return c;
}

/// The distribution function 1 - Q(x).
inline double Cdf(double x) {
    return 1.0 - UpperTail(x);
}

/// The smallest b >= 0 with Cdf(b) not below the threshold, so that for every b >= 0 that is
/// not NaN, Cdf(b) < threshold exactly when b < FirstAtLeast(threshold). Requires that the
/// threshold is not above 1 = Cdf(inf), so that such a b exists.
// Cdf is non-decreasing on [0, inf] as computed: every step of the polynomial, the squarings,
// the reciprocal and 1 - r are monotone under rounding, and beyond 7 the value is 1, the
// largest. Non-negative doubles order like their bit patterns, so a bisection over the bits
// finds the exact boundary.
inline double FirstAtLeast(double threshold) {
    assert(!(threshold > 1.0));
    std::uint64_t low = 0;
    std::uint64_t high = std::bit_cast<std::uint64_t>(HUGE_VAL);
    while (low < high) {
        const std::uint64_t middle = low + (high - low) / 2;
        if (Cdf(std::bit_cast<double>(middle)) < threshold) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return std::bit_cast<double>(low);
}

} // namespace zorvane::detail

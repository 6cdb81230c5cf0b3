// The mode-1 tail polynomial, inline so the signal loops and the search share one definition.
#pragma once

#include <cmath>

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

/// The distribution function 1 - Q(x).
inline double Cdf(double x) {
    return 1.0 - UpperTail(x);
}

} // namespace zorvane::detail

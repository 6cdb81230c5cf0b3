/*
 * Seeds and steps a multiplicative congruential stream and converts between normal deviates and
 * probabilities. Both conversions go through one mode-switched function that works with the upper
 * tail, so the lower-tail wrappers subtract from 1 on the way in or out.
 */
#include "core/random.h"

#include <cmath>

#include "core/detail/inverse_normal.h"
#include "core/detail/normal.h"

namespace zorvane {

void Generator::seed(std::int32_t seed) {
    // INT32_MAX is odd, so adding 1 to an even seed cannot overflow.
    if (seed % 2 == 0) {
        seed += 1;
    }
    // An odd state times the odd multiplier stays odd, so a seeded stream never reaches 0.
    state_ = static_cast<std::uint32_t>(seed);
}

void Generator::advance(std::uint64_t steps) {
    std::uint32_t power = 1;
    std::uint32_t base = kMultiplier;
    // Binary powering modulo 2^32: 5 steps multiply base^1 and base^4 into power.
    while (steps != 0) {
        if (steps & 1u) {
            power *= base;
        }
        base *= base;
        steps >>= 1;
    }
    state_ *= power;
}

int IsEqual(double a, double b) {
    return std::fabs(a - b) < 1e-15 ? 1 : 0;
}

namespace {

double UpperQuantile(double p) {
    if (std::fabs(p - 0.5) < 1e-15) {
        return 0.0;
    }
    // Works on the smaller tail and restores the sign at the end: p = 0.95 gives q of about 0.05,
    // which matches the table within the tolerance and returns -1.64485.
    const double q = p > 0.5 ? 1.0 - p : p;
    static constexpr double kLevels[4][2] = {
        {0.05, 1.64485}, {0.025, 1.95996}, {0.01, 2.32635}, {0.005, 2.57583}};
    double x = 0.0;
    bool matched = false;
    for (const auto& level : kLevels) {
        if (IsEqual(q, level[0])) {
            x = level[1];
            matched = true;
            break;
        }
    }
    if (!matched) {
        const double y = -std::log(((1.0 - q) * q) * 4.0);
        const double c = detail::InverseTailSquare(y);
        // Negative or NaN below q of about 7.33e-8; an exact 0 stays the formula's 0.
        x = c >= 0.0 ? std::sqrt(c) : detail::kFarTailQuantile;
    }
    return p > 0.5 ? -x : x;
}

} // namespace

void NormalProb(int mode, double* x, double* p) {
    if (mode == 1) {
        *p = detail::UpperTail(*x);
    } else if (mode == 2) {
        *x = UpperQuantile(*p);
    }
}

double NormalCdf(double x) {
    double p = 0.0;
    NormalProb(1, &x, &p);
    return 1.0 - p;
}

double NormalInv(double u) {
    double p = 1.0 - u;
    double x = 0.0;
    NormalProb(2, &x, &p);
    return x;
}

} // namespace zorvane

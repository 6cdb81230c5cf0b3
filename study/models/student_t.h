// The arithmetic of the polar Student-t draw: a natural logarithm and an expm1 of this program's
// own, written with additions, multiplications, one division and bit operations in a fixed
// order, so that they give the same bits in every build, on every processor and in vector lanes
// (the C library's give what its build and the processor's features choose). The lanes run
// each scalar operation lane by lane.
//
// PlainLog(w), w > 0 finite: w = 2^k m with m in [sqrt(2)/2, sqrt(2)), f = m - 1,
// s = f / (2 + f), log(1 + f) = 2s + 2s^3/3 + ... as a polynomial in s^2, and k ln 2 in two
// parts; within 1 ulp of the exact logarithm.
// PlainExpm1(x), -700 <= x <= 700: k = x / ln 2 rounded to nearest, r = x - k ln 2 (in two
// parts) with |r| <= ln(2) / 2, e = expm1(r) as its Taylor polynomial to r^13 / 13!, and
// expm1(x) = 2^k e + (2^k - 1); within 2 ulp of the exact value.
#pragma once

#include "core/lanes.h"

namespace zorvane::models {

/// The natural logarithm of w > 0 (finite; subnormal too).
double PlainLog(double w);

/// e^x - 1 for -700 <= x <= 700.
double PlainExpm1(double x);

/// The t value of an accepted polar pair: U sqrt(scale PlainExpm1(exponent PlainLog(W)) / W),
/// with exponent = -2 / NU and scale = NU - 2.
double PolarTValue(double U, double W, double exponent, double scale);

/// z[i] = PolarTValue(U[i], W[i], exponent, scale) for i = 0 .. n - 1, two, four or eight at a
/// time on the lane path `path` (baseline, AVX2, AVX-512); the same bits on every path.
void PolarTValues(const double* U, const double* W, double* z, int n, double exponent, double scale,
                  LanePath path = WidestLanePath());

} // namespace zorvane::models

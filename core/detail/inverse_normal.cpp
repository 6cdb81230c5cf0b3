// NormalInv in blocks: the logarithm of every draw first, one glibc call per draw as the plain
// path makes it (a vector logarithm would round differently), then the fold, polynomial, square
// root and sign of a whole block as selects rather than branches, so that the compiler can run
// them two or four lanes at a time. The rare inputs that take another path in mode 2 (p within
// 1e-15 of 0.5, q within 1e-15 of a tabled level) are marked on the way and then recomputed one
// by one with NormalInv.
//
// This file is compiled with -fno-math-errno and -fno-trapping-math: sqrt then needs no errno
// branch and the selects may be evaluated on every lane. Neither changes a result: the square
// root is correctly rounded either way, the logarithm is still glibc's, and no trap is enabled.
#include "core/detail/inverse_normal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/detail/normal.h"
#include "core/random.h"

namespace zorvane::detail {
namespace {

// A fixed trip count lets the loops vectorise without a scalar remainder.
constexpr int kBlock = 64;

// One whole block. Each line is the plain mode-2 expression, in the same order; the fold is
// written as a minimum, which is the same value (for p above 0.5, 1 - p is below 0.5 and so
// below p; otherwise p is at most 1 - p), so no lane computes what the plain path would not.
void InverseBlock(const double* u, double* z) {
    double p[kBlock];
    double y[kBlock];
    double nearest[kBlock]; // distance to the closest of 0.5 (for p) and the tabled levels (for q)
    for (int i = 0; i < kBlock; ++i) {
        p[i] = 1.0 - u[i];
        const double q = std::min(p[i], 1.0 - p[i]);
        y[i] = ((1.0 - q) * q) * 4.0;
        const double level = std::min(std::min(std::fabs(q - 0.05), std::fabs(q - 0.025)),
                                      std::min(std::fabs(q - 0.01), std::fabs(q - 0.005)));
        nearest[i] = std::min(std::fabs(p[i] - 0.5), level);
    }
    for (int i = 0; i < kBlock; ++i) {
        y[i] = -std::log(y[i]);
    }
    for (int i = 0; i < kBlock; ++i) {
        const double c = InverseTailSquare(y[i]);
        // The root of a clamped bracket, so that no lane takes the root of a negative.
        const double root = std::sqrt(c >= 0.0 ? c : 0.0);
        const double x = c >= 0.0 ? root : kFarTailQuantile;
        z[i] = p[i] > 0.5 ? -x : x;
    }
    // A NaN distance (a NaN input) is no match, as in the plain path.
    for (int i = 0; i < kBlock; ++i) {
        if (nearest[i] < 1e-15) {
            z[i] = NormalInv(u[i]);
        }
    }
}

} // namespace

void NormalInvMany(const double* u, double* z, int n) {
    int i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        InverseBlock(u + i, z + i);
    }
    if (i < n) {
        // The last part block, padded with a harmless uniform.
        double uPart[kBlock];
        double zPart[kBlock];
        const int rest = n - i;
        for (int k = 0; k < kBlock; ++k) {
            uPart[k] = k < rest ? u[i + k] : 0.25;
        }
        InverseBlock(uPart, zPart);
        for (int k = 0; k < rest; ++k) {
            z[i + k] = zPart[k];
        }
    }
}

} // namespace zorvane::detail

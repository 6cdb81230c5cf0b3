#include "study/models/student_t.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#ifdef ZORVANE_X86_LANES
#include <immintrin.h>
#endif

namespace zorvane::models {

namespace {

// The kernels are written once, for a double and for GCC and Clang vector types alike: the same
// operations in the same order, so each lane gives the scalar bits. A scalar operand applies to
// every lane; a comparison gives a bool or a lane mask, and `mask ? a : b` selects in both.
using Double2 = double __attribute__((vector_size(16)));
using Double4 = double __attribute__((vector_size(32)));
using Bits2 = std::uint64_t __attribute__((vector_size(16)));
using Bits4 = std::uint64_t __attribute__((vector_size(32)));
using Double8 = double __attribute__((vector_size(64)));
using Bits8 = std::uint64_t __attribute__((vector_size(64)));

constexpr double kLn2Hi = 0x1.62e42feep-1; // its low 21 bits are 0: k kLn2Hi is exact
constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;
constexpr double kInvLn2 = 0x1.71547652b82fep0;
constexpr double kSqrt2 = 0x1.6a09e667f3bcdp0;
// Rounds a double below 2^51 in magnitude to the nearest integer, held in the low bits.
constexpr double kRounder = 0x1.8p52;
constexpr std::uint64_t kMantissa = 0x000fffffffffffffu;
constexpr std::uint64_t kOneBits = 0x3ff0000000000000u;
constexpr std::uint64_t kTwo52Bits = 0x4330000000000000u;

// log(1 + f) = 2s + s (z P(z)) ... with s = f / (2 + f) and z = s^2, in the split form below.
constexpr double kLog1 = 6.666666666666735130e-01;
constexpr double kLog2 = 3.999999999940941908e-01;
constexpr double kLog3 = 2.857142874366239149e-01;
constexpr double kLog4 = 2.222219843214978396e-01;
constexpr double kLog5 = 1.818357216161805012e-01;
constexpr double kLog6 = 1.531383769920937332e-01;
constexpr double kLog7 = 1.479819860511658591e-01;

// The kernels take and give their lanes by reference, which keeps vector types out of the
// calling convention of code built without AVX.
template <class D, class B> [[gnu::always_inline]] inline void LogOf(const D& input, D& out) {
    // A subnormal is scaled into the normal range first.
    const auto small = input < 0x1p-1022;
    const D w = small ? input * 0x1p54 : input;
    const D zero{};
    const D bias = small ? zero + (1023.0 + 54.0) : zero + 1023.0;
    const B bits = __builtin_bit_cast(B, w);
    D m = __builtin_bit_cast(D, (bits & kMantissa) | kOneBits);
    D e = __builtin_bit_cast(D, (bits >> 52) | kTwo52Bits) - 0x1p52;
    const auto high = m > kSqrt2;
    m = high ? m * 0.5 : m;
    e = high ? e + 1.0 : e;
    const D k = e - bias;
    const D f = m - 1.0;
    const D s = f / (2.0 + f);
    const D z = s * s;
    const D z2 = z * z;
    const D even = z2 * (kLog2 + z2 * (kLog4 + z2 * kLog6));
    const D odd = z * (kLog1 + z2 * (kLog3 + z2 * (kLog5 + z2 * kLog7)));
    const D R = odd + even;
    const D halfSquare = 0.5 * f * f;
    out = k * kLn2Hi - ((halfSquare - (s * (halfSquare + R) + k * kLn2Lo)) - f);
}

template <class D, class B> [[gnu::always_inline]] inline void Expm1Of(const D& x, D& out) {
    const D shifted = x * kInvLn2 + kRounder;
    const D k = shifted - kRounder;
    const D r = (x - k * kLn2Hi) - k * kLn2Lo;
    // The Taylor coefficients 1 / n!, n = 13 down to 2.
    D q = r * (1.0 / 6227020800.0) + 1.0 / 479001600.0;
    q = q * r + 1.0 / 39916800.0;
    q = q * r + 1.0 / 3628800.0;
    q = q * r + 1.0 / 362880.0;
    q = q * r + 1.0 / 40320.0;
    q = q * r + 1.0 / 5040.0;
    q = q * r + 1.0 / 720.0;
    q = q * r + 1.0 / 120.0;
    q = q * r + 1.0 / 24.0;
    q = q * r + 1.0 / 6.0;
    q = q * r + 0.5;
    const D e = r + (r * r) * q;
    // 2^k from k's two's complement bits in the low part of `shifted`.
    const B kBits = __builtin_bit_cast(B, shifted) - __builtin_bit_cast(std::uint64_t, kRounder);
    const D power = __builtin_bit_cast(D, (kBits + std::uint64_t{1023}) << 52);
    out = power * e + (power - 1.0);
}

// What the t value takes the root of.
template <class D, class B>
[[gnu::always_inline]] inline void Radicand(const D& W, double exponent, double scale, D& out) {
    D log;
    LogOf<D, B>(W, log);
    D expm1;
    Expm1Of<D, B>(exponent * log, expm1);
    out = scale * expm1 / W;
}

#ifdef ZORVANE_X86_LANES

void ValuesBaseline(const double* U, const double* W, double* z, int n, double exponent,
                    double scale) {
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        Double2 u, w, q;
        std::memcpy(&u, U + i, sizeof u);
        std::memcpy(&w, W + i, sizeof w);
        Radicand<Double2, Bits2>(w, exponent, scale, q);
        const Double2 value = u * _mm_sqrt_pd(q);
        std::memcpy(z + i, &value, sizeof value);
    }
    for (; i < n; ++i) {
        z[i] = PolarTValue(U[i], W[i], exponent, scale);
    }
}

ZORVANE_TARGET_AVX2 void ValuesAvx2(const double* U, const double* W, double* z, int n,
                                    double exponent, double scale) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        Double4 u, w, q;
        std::memcpy(&u, U + i, sizeof u);
        std::memcpy(&w, W + i, sizeof w);
        Radicand<Double4, Bits4>(w, exponent, scale, q);
        const Double4 value = u * _mm256_sqrt_pd(q);
        std::memcpy(z + i, &value, sizeof value);
    }
    for (; i < n; ++i) {
        z[i] = PolarTValue(U[i], W[i], exponent, scale);
    }
}

__attribute__((target("avx512f,avx512vl,avx512dq"))) void
ValuesAvx512(const double* U, const double* W, double* z, int n, double exponent, double scale) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        Double8 u, w, q;
        std::memcpy(&u, U + i, sizeof u);
        std::memcpy(&w, W + i, sizeof w);
        Radicand<Double8, Bits8>(w, exponent, scale, q);
        // The root of all eight lanes (the unmasked form trips a false warning of GCC 12).
        const Double8 value = u * _mm512_mask_sqrt_pd(q, 0xFF, q);
        std::memcpy(z + i, &value, sizeof value);
    }
    ValuesAvx2(U + i, W + i, z + i, n - i, exponent, scale);
}

#endif

} // namespace

double PlainLog(double w) {
    double out;
    LogOf<double, std::uint64_t>(w, out);
    return out;
}

double PlainExpm1(double x) {
    double out;
    Expm1Of<double, std::uint64_t>(x, out);
    return out;
}

double PolarTValue(double U, double W, double exponent, double scale) {
    double q;
    Radicand<double, std::uint64_t>(W, exponent, scale, q);
    return U * std::sqrt(q);
}

void PolarTValues(const double* U, const double* W, double* z, int n, double exponent, double scale,
                  LanePath path) {
#ifdef ZORVANE_X86_LANES
    const LanePath runs = RunnableLanePath(path);
    if (runs == LanePath::kAvx512) {
        ValuesAvx512(U, W, z, n, exponent, scale);
    } else if (runs == LanePath::kAvx2) {
        ValuesAvx2(U, W, z, n, exponent, scale);
    } else {
        ValuesBaseline(U, W, z, n, exponent, scale);
    }
#else
    (void)path;
    for (int i = 0; i < n; ++i) {
        z[i] = PolarTValue(U[i], W[i], exponent, scale);
    }
#endif
}

} // namespace zorvane::models

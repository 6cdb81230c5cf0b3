// Doubles side by side in one vector register, for the estimators' passes: two (SSE2, every
// x86-64) or four (AVX2, chosen at run time). The loops are written once, as templates over the
// vector type, and compiled for both; every operation is the scalar one lane by lane, so both give
// the same bits. Helpers take vectors by reference: passing them by value across functions
// compiled without AVX would change the calling convention.
#pragma once

#include <cstdint>
#include <cstring>

namespace zorvane::research {

/// Which vector width the estimators run on: kAuto takes AVX2 when the processor has it.
/// Forcing a path is for tests and benchmarks; kAvx2 on a processor without it runs kPlain.
enum class LanePath { kAuto, kPlain, kAvx2 };
void ForceLanePath(LanePath path);
/// True when the estimators run their AVX2 loops now.
bool UsesAvx2();

namespace lanes {

using D2 = double __attribute__((vector_size(16)));
using I2 = std::int64_t __attribute__((vector_size(16)));
using D4 = double __attribute__((vector_size(32)));
using I4 = std::int64_t __attribute__((vector_size(32)));

template <class V> inline constexpr int kWidth = static_cast<int>(sizeof(V) / sizeof(double));

template <class V> [[gnu::always_inline]] inline void Load(V& v, const double* p) {
    std::memcpy(&v, p, sizeof(V));
}
template <class V> [[gnu::always_inline]] inline void Store(double* p, const V& v) {
    std::memcpy(p, &v, sizeof(V));
}
/// Every lane x, the sign of a zero included.
template <class V> [[gnu::always_inline]] inline void Splat(V& v, double x) {
    V r{};
    for (int i = 0; i < kWidth<V>; ++i) {
        r[i] = x;
    }
    v = r;
}
template <class M> [[gnu::always_inline]] inline void SplatMask(M& v, std::int64_t x) {
    M r{};
    for (int i = 0; i < kWidth<M>; ++i) {
        r[i] = x;
    }
    v = r;
}
/// a > b ? a : b lane by lane, the greater or, among equals or with a NaN, b (MAXPD).
template <class V> [[gnu::always_inline]] inline void MaxInto(V& b, const V& a) {
    b = a > b ? a : b;
}
/// The greatest lane into every lane (any of equal zeros).
template <class V> [[gnu::always_inline]] inline void SpreadGreatest(V& v) {
    if constexpr (kWidth<V> == 4) {
        MaxInto(v, __builtin_shufflevector(v, v, 2, 3, 0, 1));
        MaxInto(v, __builtin_shufflevector(v, v, 1, 0, 3, 2));
    } else {
        MaxInto(v, __builtin_shufflevector(v, v, 1, 0));
    }
}
/// The least lane into every lane, of values that are no NaN.
template <class V> [[gnu::always_inline]] inline void SpreadLeast(V& v) {
    V other;
    if constexpr (kWidth<V> == 4) {
        other = __builtin_shufflevector(v, v, 2, 3, 0, 1);
        v = other < v ? other : v;
        other = __builtin_shufflevector(v, v, 1, 0, 3, 2);
    } else {
        other = __builtin_shufflevector(v, v, 1, 0);
    }
    v = other < v ? other : v;
}
/// The sum of the lanes of counts (each comparison's true, -1, subtracted from its lane).
template <class M> [[gnu::always_inline]] inline std::int64_t Sum(const M& m) {
    std::int64_t n = 0;
    for (int i = 0; i < kWidth<M>; ++i) {
        n += m[i];
    }
    return n;
}

} // namespace lanes
} // namespace zorvane::research

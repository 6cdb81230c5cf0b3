// Comparisons of whole arrays into bit masks, bit i of word i / 64 for element i: two doubles
// at a time where the processor compares in pairs (SSE2, on every x86-64 processor), one at a
// time elsewhere. A comparison is exact, so both give the same bits; a NaN compares false.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorvane::rules::masks {

enum class Compare { Above, Below, AtLeast };

template <Compare C> inline bool Holds(double a, double b) {
    if constexpr (C == Compare::Above) {
        return a > b;
    } else if constexpr (C == Compare::Below) {
        return a < b;
    } else {
        return a >= b;
    }
}

#if defined(__SSE2__)
template <Compare C> inline int PairBits(__m128d a, __m128d b) {
    if constexpr (C == Compare::Above) {
        return _mm_movemask_pd(_mm_cmpgt_pd(a, b));
    } else if constexpr (C == Compare::Below) {
        return _mm_movemask_pd(_mm_cmplt_pd(a, b));
    } else {
        return _mm_movemask_pd(_mm_cmpge_pd(a, b));
    }
}
#endif

/// out[w] bit j: a[64 w + j] C b(64 w + j), for the `count` elements; `b(i)` gives the right side
/// of element i, `pair(i)` the right sides of elements i and i + 1 together (the same values).
template <Compare C, class Right, class RightPair>
void Mask(const double* a, const Right& b, const RightPair& pair, int count, std::uint64_t* out) {
    for (int base = 0; base < count; base += 64) {
        const int n = count - base < 64 ? count - base : 64;
        std::uint64_t bits = 0;
        int j = 0;
#if defined(__SSE2__)
        for (; j + 2 <= n; j += 2) {
            const int i = base + j;
            bits |= static_cast<std::uint64_t>(PairBits<C>(_mm_loadu_pd(a + i), pair(i))) << j;
        }
#else
        (void)pair;
#endif
        for (; j < n; ++j) {
            bits |= static_cast<std::uint64_t>(Holds<C>(a[base + j], b(base + j))) << j;
        }
        out[base >> 6] = bits;
    }
}

/// a[i] C b[i].
template <Compare C>
void MaskArrays(const double* a, const double* b, int count, std::uint64_t* out) {
#if defined(__SSE2__)
    const auto pair = [b](int i) { return _mm_loadu_pd(b + i); };
#else
    const auto pair = [](int) { return 0; };
#endif
    Mask<C>(
        a, [b](int i) { return b[i]; }, pair, count, out);
}

/// a[i] C q.
template <Compare C> void MaskValue(const double* a, double q, int count, std::uint64_t* out) {
#if defined(__SSE2__)
    const __m128d qq = _mm_set1_pd(q);
    const auto pair = [qq](int) { return qq; };
#else
    const auto pair = [](int) { return 0; };
#endif
    Mask<C>(
        a, [q](int) { return q; }, pair, count, out);
}

/// a[i] C mean[i] - k * sd[i], the band computed lane by lane as one double would be.
template <Compare C>
void MaskBand(const double* a, const double* mean, const double* sd, double k, int count,
              std::uint64_t* out) {
#if defined(__SSE2__)
    const __m128d kk = _mm_set1_pd(k);
    const auto pair = [=](int i) {
        return _mm_sub_pd(_mm_loadu_pd(mean + i), _mm_mul_pd(kk, _mm_loadu_pd(sd + i)));
    };
#else
    const auto pair = [](int) { return 0; };
#endif
    Mask<C>(
        a, [=](int i) { return mean[i] - k * sd[i]; }, pair, count, out);
}

} // namespace zorvane::rules::masks

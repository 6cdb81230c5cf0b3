// Comparisons of whole arrays into bit masks, bit i of word i / 64 for element i: eight doubles
// at a time where the processor has AVX-512, four where it has AVX2, two on any other x86-64
// processor (SSE2), one at a time elsewhere (and in a build without the vector paths,
// core/lanes.h). A comparison is exact and the band's arithmetic is the scalar one lane by lane,
// so all give the same bits; a NaN compares false.
#pragma once

#include <cstdint>

#include "core/lanes.h"
#include "study/rules/common.h"

#if defined(ZORVANE_RULE_SSE2)
#include <emmintrin.h>
#endif
#if defined(ZORVANE_X86_LANES)
#include <immintrin.h>
#endif

namespace zorvane::rules::masks {

enum class Compare { Above, Below, AtLeast };

/// The right side of element i: b[i], a value q, or the band mean[i] - k * sd[i].
enum class Right { Array, Value, Band };

struct Operands {
    const double* b = nullptr;
    double q = 0.0;
    const double* mean = nullptr;
    const double* sd = nullptr;
    double k = 0.0;
};

template <Compare C> inline bool Holds(double a, double b) {
    if constexpr (C == Compare::Above) {
        return a > b;
    } else if constexpr (C == Compare::Below) {
        return a < b;
    } else {
        return a >= b;
    }
}

template <Right R> inline double RightOf(const Operands& o, int i) {
    if constexpr (R == Right::Array) {
        return o.b[i];
    } else if constexpr (R == Right::Value) {
        return o.q;
    } else {
        return o.mean[i] - o.k * o.sd[i];
    }
}

#if defined(ZORVANE_X86_LANES)
/// a[i] C right(i) for i = 0 .. n - 1, four at a time, into bits 0 .. n - 1 of the word; the
/// comparison is made as right C' a (C' the mirrored predicate, a NaN false either way) so that
/// a comes straight from memory. kFull: n is 64, the count known to the compiler.
template <Compare C, Right R, bool kFull>
[[gnu::always_inline]] ZORVANE_TARGET_AVX2 inline std::uint64_t
WordAvx2(const double* a, const Operands& o, int base, int n) {
    constexpr int kMirrored =
        C == Compare::Above ? _CMP_LT_OQ : (C == Compare::Below ? _CMP_GT_OQ : _CMP_LE_OQ);
    if constexpr (kFull) {
        n = 64;
    }
    std::uint64_t bits = 0;
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        const int i = base + j;
        __m256d right;
        if constexpr (R == Right::Array) {
            right = _mm256_loadu_pd(o.b + i);
        } else if constexpr (R == Right::Value) {
            right = _mm256_set1_pd(o.q);
        } else {
            right = _mm256_sub_pd(_mm256_loadu_pd(o.mean + i),
                                  _mm256_mul_pd(_mm256_set1_pd(o.k), _mm256_loadu_pd(o.sd + i)));
        }
        const int quad =
            _mm256_movemask_pd(_mm256_cmp_pd(right, _mm256_loadu_pd(a + i), kMirrored));
        bits |= static_cast<std::uint64_t>(quad) << j;
    }
    for (; j < n; ++j) {
        bits |= static_cast<std::uint64_t>(Holds<C>(a[base + j], RightOf<R>(o, base + j))) << j;
    }
    return bits;
}

template <Compare C, Right R>
ZORVANE_TARGET_AVX2 void MaskAvx2(const double* a, const Operands& o, int count,
                                  std::uint64_t* out) {
    int base = 0;
    for (; base + 64 <= count; base += 64) {
        out[base >> 6] = WordAvx2<C, R, true>(a, o, base, 64);
    }
    if (base < count) {
        out[base >> 6] = WordAvx2<C, R, false>(a, o, base, count - base);
    }
}
/// Marks a function built for AVX-512 (F, VL and DQ, as LanePath::kAvx512 has them).
#define ZORVANE_RULE_AVX512 __attribute__((target("avx2,avx512f,avx512vl,avx512dq")))

/// As WordAvx2, eight at a time, the comparison straight into a mask register.
template <Compare C, Right R, bool kFull>
[[gnu::always_inline]] ZORVANE_RULE_AVX512 inline std::uint64_t
WordAvx512(const double* a, const Operands& o, int base, int n) {
    constexpr int kMirrored =
        C == Compare::Above ? _CMP_LT_OQ : (C == Compare::Below ? _CMP_GT_OQ : _CMP_LE_OQ);
    if constexpr (kFull) {
        n = 64;
    }
    std::uint64_t bits = 0;
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        const int i = base + j;
        __m512d right;
        if constexpr (R == Right::Array) {
            right = _mm512_loadu_pd(o.b + i);
        } else if constexpr (R == Right::Value) {
            right = _mm512_set1_pd(o.q);
        } else {
            right = _mm512_sub_pd(_mm512_loadu_pd(o.mean + i),
                                  _mm512_mul_pd(_mm512_set1_pd(o.k), _mm512_loadu_pd(o.sd + i)));
        }
        const __mmask8 eight = _mm512_cmp_pd_mask(right, _mm512_loadu_pd(a + i), kMirrored);
        bits |= static_cast<std::uint64_t>(eight) << j;
    }
    for (; j < n; ++j) {
        bits |= static_cast<std::uint64_t>(Holds<C>(a[base + j], RightOf<R>(o, base + j))) << j;
    }
    return bits;
}

template <Compare C, Right R>
ZORVANE_RULE_AVX512 void MaskAvx512(const double* a, const Operands& o, int count,
                                    std::uint64_t* out) {
    int base = 0;
    for (; base + 64 <= count; base += 64) {
        out[base >> 6] = WordAvx512<C, R, true>(a, o, base, 64);
    }
    if (base < count) {
        out[base >> 6] = WordAvx512<C, R, false>(a, o, base, count - base);
    }
}
#endif

template <Compare C, Right R>
void MaskBaseline(const double* a, const Operands& o, int count, std::uint64_t* out) {
    for (int base = 0; base < count; base += 64) {
        const int n = count - base < 64 ? count - base : 64;
        std::uint64_t bits = 0;
        int j = 0;
#if defined(ZORVANE_RULE_SSE2)
        const __m128d q = _mm_set1_pd(o.q);
        const __m128d k = _mm_set1_pd(o.k);
        for (; j + 2 <= n; j += 2) {
            const int i = base + j;
            __m128d right;
            if constexpr (R == Right::Array) {
                right = _mm_loadu_pd(o.b + i);
            } else if constexpr (R == Right::Value) {
                right = q;
            } else {
                right = _mm_sub_pd(_mm_loadu_pd(o.mean + i), _mm_mul_pd(k, _mm_loadu_pd(o.sd + i)));
            }
            const __m128d left = _mm_loadu_pd(a + i);
            __m128d holds;
            if constexpr (C == Compare::Above) {
                holds = _mm_cmpgt_pd(left, right);
            } else if constexpr (C == Compare::Below) {
                holds = _mm_cmplt_pd(left, right);
            } else {
                holds = _mm_cmpge_pd(left, right);
            }
            bits |= static_cast<std::uint64_t>(_mm_movemask_pd(holds)) << j;
        }
#endif
        for (; j < n; ++j) {
            bits |= static_cast<std::uint64_t>(Holds<C>(a[base + j], RightOf<R>(o, base + j))) << j;
        }
        out[base >> 6] = bits;
    }
}

/// out bit i: a[i] C right(i), i = 0 .. count - 1.
template <Compare C, Right R>
void Mask(const double* a, const Operands& o, int count, std::uint64_t* out) {
#if defined(ZORVANE_X86_LANES)
    if (WidestLanePath() == LanePath::kAvx512) {
        MaskAvx512<C, R>(a, o, count, out);
        return;
    }
    if (WidestLanePath() != LanePath::kBaseline) {
        MaskAvx2<C, R>(a, o, count, out);
        return;
    }
#endif
    MaskBaseline<C, R>(a, o, count, out);
}

/// a[i] C b[i].
template <Compare C>
void MaskArrays(const double* a, const double* b, int count, std::uint64_t* out) {
    Operands o;
    o.b = b;
    Mask<C, Right::Array>(a, o, count, out);
}

/// a[i] C q.
template <Compare C> void MaskValue(const double* a, double q, int count, std::uint64_t* out) {
    Operands o;
    o.q = q;
    Mask<C, Right::Value>(a, o, count, out);
}

/// a[i] C mean[i] - k * sd[i].
template <Compare C>
void MaskBand(const double* a, const double* mean, const double* sd, double k, int count,
              std::uint64_t* out) {
    Operands o;
    o.mean = mean;
    o.sd = sd;
    o.k = k;
    Mask<C, Right::Band>(a, o, count, out);
}

} // namespace zorvane::rules::masks

// The lane helpers: doubles side by side, two or four, in one register where the target has one.
// Every operation is the scalar one lane by lane, so every lane type and every path give the
// same bits. Which path runs is the run-time choice of core/lanes.h.
//
// detail::Pair and detail::Quad (the search's): the compiler's vector extension under GCC and
// Clang, plain arrays of doubles with the same operations elsewhere (or with ZORVANE_PLAIN_LANES
// defined, which a test tree uses to prove that the results agree). Masks hold one 64-bit
// integer per lane, all bits set where a condition holds.
//
// lanes::D2 and lanes::D4 (the estimators'): the compiler's generic vectors, which GCC and Clang
// build for any processor, as plain scalar code where it has no vector unit; their loops are
// written once, as templates over the vector type. Helpers take them by reference: passing them
// by value across functions compiled without AVX would change the calling convention.
//
// The functions are always inlined, so that inside a function built for a wider instruction set
// (target("avx2")) they are compiled for it too; a Quad is meant for such functions only, and
// never crosses a call (GCC's -Wpsabi note on its calling convention does not apply).
#pragma once

#include <cstdint>
#include <cstring>

#include "core/lanes.h"

#if defined(__GNUC__) || defined(__clang__)
#define ZORVANE_LANE_INLINE [[gnu::always_inline]] inline
#else
#define ZORVANE_LANE_INLINE inline
#endif

namespace zorvane::detail {

/// Number of lanes and mask type of a lane type.
template <class V> struct LaneTraits;

#if (defined(__GNUC__) || defined(__clang__)) && !defined(ZORVANE_PLAIN_LANES)

using Pair = double __attribute__((vector_size(16)));
using PairMask = std::int64_t __attribute__((vector_size(16)));
using Quad = double __attribute__((vector_size(32)));
using QuadMask = std::int64_t __attribute__((vector_size(32)));

template <> struct LaneTraits<Pair> {
    static constexpr int kWidth = 2;
    using Mask = PairMask;
};
template <> struct LaneTraits<Quad> {
    static constexpr int kWidth = 4;
    using Mask = QuadMask;
};

template <class V> using MaskOf = typename LaneTraits<V>::Mask;

/// a >= b ? x : y, lane by lane (a NaN lane compares false).
template <class V> ZORVANE_LANE_INLINE V IfAtLeast(V a, V b, V x, V y) {
    return a >= b ? x : y;
}
/// a < b ? x : y, lane by lane.
template <class V> ZORVANE_LANE_INLINE V IfBelow(V a, V b, V x, V y) {
    return a < b ? x : y;
}
/// The mask of the lanes where a < b (a NaN lane compares false).
template <class V> ZORVANE_LANE_INLINE MaskOf<V> Below(V a, V b) {
    return a < b;
}
/// a where the mask is set, else b: bit operations, which need no comparison of the mask.
template <class V> ZORVANE_LANE_INLINE V Select(MaskOf<V> mask, V a, V b) {
    using Mask = MaskOf<V>;
    return reinterpret_cast<V>((reinterpret_cast<Mask>(a) & mask) |
                               (reinterpret_cast<Mask>(b) & ~mask));
}
/// The lanes from `from` on, one per double.
template <class V> ZORVANE_LANE_INLINE V Load(const double* from) {
    V v;
    std::memcpy(&v, from, sizeof v);
    return v;
}
/// The mask's lanes into `to`, one per integer.
template <class V> ZORVANE_LANE_INLINE void StoreMask(std::int64_t* to, MaskOf<V> mask) {
    std::memcpy(to, &mask, sizeof mask);
}

#else

template <int W> struct PlainLanes {
    double lane[W] = {};
    double& operator[](int i) { return lane[i]; }
    double operator[](int i) const { return lane[i]; }
};

template <int W> struct PlainMask {
    std::int64_t lane[W] = {};
    std::int64_t& operator[](int i) { return lane[i]; }
    std::int64_t operator[](int i) const { return lane[i]; }
};

using Pair = PlainLanes<2>;
using PairMask = PlainMask<2>;
using Quad = PlainLanes<4>;
using QuadMask = PlainMask<4>;

template <int W> struct LaneTraits<PlainLanes<W>> {
    static constexpr int kWidth = W;
    using Mask = PlainMask<W>;
};

template <class V> using MaskOf = typename LaneTraits<V>::Mask;

template <int W> ZORVANE_LANE_INLINE PlainLanes<W> operator+(PlainLanes<W> a, PlainLanes<W> b) {
    for (int i = 0; i < W; ++i) {
        a[i] = a[i] + b[i];
    }
    return a;
}
template <int W> ZORVANE_LANE_INLINE PlainLanes<W> operator-(PlainLanes<W> a, PlainLanes<W> b) {
    for (int i = 0; i < W; ++i) {
        a[i] = a[i] - b[i];
    }
    return a;
}
template <int W> ZORVANE_LANE_INLINE PlainLanes<W> operator*(PlainLanes<W> a, double d) {
    for (int i = 0; i < W; ++i) {
        a[i] = a[i] * d;
    }
    return a;
}
template <int W> ZORVANE_LANE_INLINE PlainMask<W> operator-(PlainMask<W> a, PlainMask<W> b) {
    for (int i = 0; i < W; ++i) {
        a[i] = a[i] - b[i];
    }
    return a;
}
template <int W> ZORVANE_LANE_INLINE PlainMask<W> operator&(PlainMask<W> a, PlainMask<W> b) {
    for (int i = 0; i < W; ++i) {
        a[i] = a[i] & b[i];
    }
    return a;
}
template <int W> ZORVANE_LANE_INLINE PlainMask<W> operator|(PlainMask<W> a, PlainMask<W> b) {
    for (int i = 0; i < W; ++i) {
        a[i] = a[i] | b[i];
    }
    return a;
}
template <int W> ZORVANE_LANE_INLINE PlainMask<W> operator~(PlainMask<W> a) {
    for (int i = 0; i < W; ++i) {
        a[i] = ~a[i];
    }
    return a;
}
template <int W> ZORVANE_LANE_INLINE PlainMask<W> operator!=(PlainMask<W> a, PlainMask<W> b) {
    for (int i = 0; i < W; ++i) {
        a[i] = a[i] != b[i] ? -1 : 0;
    }
    return a;
}

template <int W>
ZORVANE_LANE_INLINE PlainLanes<W> IfAtLeast(PlainLanes<W> a, PlainLanes<W> b, PlainLanes<W> x,
                                            PlainLanes<W> y) {
    for (int i = 0; i < W; ++i) {
        x[i] = a[i] >= b[i] ? x[i] : y[i];
    }
    return x;
}
template <int W>
ZORVANE_LANE_INLINE PlainLanes<W> IfBelow(PlainLanes<W> a, PlainLanes<W> b, PlainLanes<W> x,
                                          PlainLanes<W> y) {
    for (int i = 0; i < W; ++i) {
        x[i] = a[i] < b[i] ? x[i] : y[i];
    }
    return x;
}
template <int W> ZORVANE_LANE_INLINE PlainMask<W> Below(PlainLanes<W> a, PlainLanes<W> b) {
    PlainMask<W> mask;
    for (int i = 0; i < W; ++i) {
        mask[i] = a[i] < b[i] ? -1 : 0;
    }
    return mask;
}
template <int W>
ZORVANE_LANE_INLINE PlainLanes<W> Select(PlainMask<W> mask, PlainLanes<W> a, PlainLanes<W> b) {
    for (int i = 0; i < W; ++i) {
        a[i] = mask[i] != 0 ? a[i] : b[i];
    }
    return a;
}
template <class V> ZORVANE_LANE_INLINE V Load(const double* from) {
    V v;
    for (int i = 0; i < LaneTraits<V>::kWidth; ++i) {
        v[i] = from[i];
    }
    return v;
}
template <class V> ZORVANE_LANE_INLINE void StoreMask(std::int64_t* to, MaskOf<V> mask) {
    for (int i = 0; i < LaneTraits<V>::kWidth; ++i) {
        to[i] = mask[i];
    }
}

#endif

template <class V> inline constexpr int kLaneCount = LaneTraits<V>::kWidth;

/// Every lane x.
template <class V> ZORVANE_LANE_INLINE V Splat(double x) {
    V v{};
    for (int i = 0; i < kLaneCount<V>; ++i) {
        v[i] = x;
    }
    return v;
}

/// Every lane of the mask x.
template <class V> ZORVANE_LANE_INLINE MaskOf<V> SplatMask(std::int64_t x) {
    MaskOf<V> mask{};
    for (int i = 0; i < kLaneCount<V>; ++i) {
        mask[i] = x;
    }
    return mask;
}

/// The mask whose lane i is set where bit i of `bits` is.
template <class V> ZORVANE_LANE_INLINE MaskOf<V> LanesOfBits(std::uint64_t bits) {
    MaskOf<V> single{};
    for (int i = 0; i < kLaneCount<V>; ++i) {
        single[i] = std::int64_t{1} << i;
    }
    return (SplatMask<V>(static_cast<std::int64_t>(bits)) & single) != MaskOf<V>{};
}

} // namespace zorvane::detail

namespace zorvane::lanes {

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

} // namespace zorvane::lanes

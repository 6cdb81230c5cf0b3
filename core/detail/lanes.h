// Doubles side by side, two (Pair) or four (Quad), in one register where the target has one: the
// compiler's vector extension under GCC and Clang, plain arrays of doubles with the same
// operations elsewhere (or with ZORVANE_PLAIN_LANES defined, which the tests use to prove that
// the results agree). Every operation is the scalar one lane by lane, so both give the same bits.
// Masks hold one 64-bit integer per lane, all bits set where a condition holds.
//
// The functions are always inlined, so that inside a function built for a wider instruction set
// (target("avx2")) they are compiled for it too; a Quad is meant for such functions only, and
// never crosses a call (GCC's -Wpsabi note on its calling convention does not apply).
#pragma once

#include <cstdint>
#include <cstring>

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

// Two doubles side by side, in one register where the target has one: the compiler's vector
// extension under GCC and Clang, a plain pair of doubles with the same operations elsewhere (or
// with ZORVANE_PLAIN_LANES defined, which the tests use to prove that the results agree). Every
// operation is the scalar one lane by lane, so both give the same bits.
#pragma once

#include <cstdint>

namespace zorvane::detail {

#if (defined(__GNUC__) || defined(__clang__)) && !defined(ZORVANE_PLAIN_LANES)

using Pair = double __attribute__((vector_size(16)));
using PairMask = std::int64_t __attribute__((vector_size(16)));

/// a >= b ? x : y, lane by lane (a NaN lane compares false).
inline Pair IfAtLeast(Pair a, Pair b, Pair x, Pair y) {
    return a >= b ? x : y;
}
/// a < b ? x : y, lane by lane.
inline Pair IfBelow(Pair a, Pair b, Pair x, Pair y) {
    return a < b ? x : y;
}
/// a where the mask is set, else b: bit operations, which need no comparison of the mask.
inline Pair Select(PairMask mask, Pair a, Pair b) {
    return reinterpret_cast<Pair>((reinterpret_cast<PairMask>(a) & mask) |
                                  (reinterpret_cast<PairMask>(b) & ~mask));
}

#else

struct Pair {
    double lane[2] = {0.0, 0.0};
    double& operator[](int i) { return lane[i]; }
    double operator[](int i) const { return lane[i]; }
};

struct PairMask {
    std::int64_t lane[2] = {0, 0};
    std::int64_t& operator[](int i) { return lane[i]; }
    std::int64_t operator[](int i) const { return lane[i]; }
};

inline Pair operator+(Pair a, Pair b) {
    return {{a[0] + b[0], a[1] + b[1]}};
}
inline Pair operator-(Pair a, Pair b) {
    return {{a[0] - b[0], a[1] - b[1]}};
}
inline Pair operator*(Pair a, double d) {
    return {{a[0] * d, a[1] * d}};
}
inline Pair IfAtLeast(Pair a, Pair b, Pair x, Pair y) {
    return {{a[0] >= b[0] ? x[0] : y[0], a[1] >= b[1] ? x[1] : y[1]}};
}
inline Pair IfBelow(Pair a, Pair b, Pair x, Pair y) {
    return {{a[0] < b[0] ? x[0] : y[0], a[1] < b[1] ? x[1] : y[1]}};
}
inline Pair Select(PairMask mask, Pair a, Pair b) {
    return {{mask[0] != 0 ? a[0] : b[0], mask[1] != 0 ? a[1] : b[1]}};
}

#endif

} // namespace zorvane::detail

// AccurateNormalInv in blocks. Boost.Math's inverse error function, on which the normal quantile
// rests, is a chain of ranges, each a rational function: a random draw takes an unforeseeable
// branch, and one draw at a time leaves the vector units idle. Here a block's draws are sorted by
// range first, without branches, and each range's rational function then runs on two or four
// draws at a time, with Boost's own polynomial evaluation instantiated on a lane type, so that
// every lane does exactly the scalar operations in the scalar order. The logarithm stays glibc's,
// one call per draw as Boost makes it; the square roots are correctly rounded in lanes too. The
// rare draws (beyond the first tail range, about one in 8000, or outside (0, 1)) are left to
// AccurateNormalInv itself.
//
// For u in (0, 1/2] AccurateNormalInv is Boost's quantile(normal, u): with z = 2u it is
// -(erfc_inv(z) * sqrt(2)) + 0, and erfc_inv(z) for z <= 1 is erf_inv_imp(1 - z, z), that is,
// with p = 1 - z and q = z:
//   p <= 1/2:   g = p (p + 10),       g Y + g P(p) / Q(p)
//   q >= 1/4:   g = sqrt(-2 log q),   g / (Y + P(q - 1/4) / Q(q - 1/4))
//   otherwise:  x = sqrt(-log q),     Y x + P(x - 1.125) / Q(x - 1.125) x below x = 3, and other
//               coefficients and offsets in the ranges beyond.
// Above 1/2 it is the negated value at 1 - u.
//
// Compiled with -fno-math-errno and -fno-trapping-math, as the classic block quantile is: neither
// changes a value, and they let the sorting run as selects and the roots in lanes.
#include "core/detail/accurate_inverse.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#ifdef ZORVANE_X86_LANES
#include <immintrin.h>
#endif

#include <boost/math/constants/constants.hpp>
#include <boost/math/tools/big_constant.hpp>
#include <boost/math/tools/rational.hpp>

#include "core/counter.h"

namespace zorvane::detail {
namespace {

// Lanes of doubles with the arithmetic Boost's polynomial evaluation uses, each the scalar
// operation lane by lane. The vector type is a parameter so that the GCC and Clang extension
// types are named outside the template (GCC drops a vector_size whose size depends on a
// template parameter).
using Double2 = double __attribute__((vector_size(16)));
using Double4 = double __attribute__((vector_size(32)));

template <class D> struct Lanes {
    static constexpr int kWidth = sizeof(D) / sizeof(double);
    D v;

    [[gnu::always_inline]] Lanes() : v{} {}
    [[gnu::always_inline]] Lanes(double d) : v(D{} + d) {} // every lane d
    [[gnu::always_inline]] static Lanes Load(const double* from) {
        Lanes l;
        std::memcpy(&l.v, from, sizeof(D));
        return l;
    }
    [[gnu::always_inline]] void Store(double* to) const { std::memcpy(to, &v, sizeof(D)); }

    [[gnu::always_inline]] Lanes& operator+=(const Lanes& b) {
        v += b.v;
        return *this;
    }
    [[gnu::always_inline]] Lanes& operator*=(const Lanes& b) {
        v *= b.v;
        return *this;
    }
    [[gnu::always_inline]] friend Lanes operator-(const Lanes& a) {
        Lanes r;
        r.v = -a.v;
        return r;
    }
    [[gnu::always_inline]] friend Lanes operator+(const Lanes& a, const Lanes& b) {
        Lanes r;
        r.v = a.v + b.v;
        return r;
    }
    [[gnu::always_inline]] friend Lanes operator-(const Lanes& a, const Lanes& b) {
        Lanes r;
        r.v = a.v - b.v;
        return r;
    }
    [[gnu::always_inline]] friend Lanes operator*(const Lanes& a, const Lanes& b) {
        Lanes r;
        r.v = a.v * b.v;
        return r;
    }
    [[gnu::always_inline]] friend Lanes operator/(const Lanes& a, const Lanes& b) {
        Lanes r;
        r.v = a.v / b.v;
        return r;
    }
};

// The coefficients of erf_inv_imp's ranges for double, from Boost.Math (Boost Software License,
// Version 1.0), boost/math/special_functions/detail/erf_inv.hpp, made into doubles by Boost's own
// macro so that they round as Boost's do. The constants Y are floats there, and so here.
#define ZORVANE_BOOST_COEFFICIENT(x) BOOST_MATH_BIG_CONSTANT(double, 64, x)

// p <= 0.5.
const float kCentralY = 0.0891314744949340820313f;
const double kCentralP[] = {ZORVANE_BOOST_COEFFICIENT(-0.000508781949658280665617),
                            ZORVANE_BOOST_COEFFICIENT(-0.00836874819741736770379),
                            ZORVANE_BOOST_COEFFICIENT(0.0334806625409744615033),
                            ZORVANE_BOOST_COEFFICIENT(-0.0126926147662974029034),
                            ZORVANE_BOOST_COEFFICIENT(-0.0365637971411762664006),
                            ZORVANE_BOOST_COEFFICIENT(0.0219878681111168899165),
                            ZORVANE_BOOST_COEFFICIENT(0.00822687874676915743155),
                            ZORVANE_BOOST_COEFFICIENT(-0.00538772965071242932965)};
const double kCentralQ[] = {ZORVANE_BOOST_COEFFICIENT(1.0),
                            ZORVANE_BOOST_COEFFICIENT(-0.970005043303290640362),
                            ZORVANE_BOOST_COEFFICIENT(-1.56574558234175846809),
                            ZORVANE_BOOST_COEFFICIENT(1.56221558398423026363),
                            ZORVANE_BOOST_COEFFICIENT(0.662328840472002992063),
                            ZORVANE_BOOST_COEFFICIENT(-0.71228902341542847553),
                            ZORVANE_BOOST_COEFFICIENT(-0.0527396382340099713954),
                            ZORVANE_BOOST_COEFFICIENT(0.0795283687341571680018),
                            ZORVANE_BOOST_COEFFICIENT(-0.00233393759374190016776),
                            ZORVANE_BOOST_COEFFICIENT(0.000886216390456424707504)};

// 0.5 > q >= 0.25.
const float kShoulderY = 2.249481201171875f;
const double kShoulderP[] = {ZORVANE_BOOST_COEFFICIENT(-0.202433508355938759655),
                             ZORVANE_BOOST_COEFFICIENT(0.105264680699391713268),
                             ZORVANE_BOOST_COEFFICIENT(8.37050328343119927838),
                             ZORVANE_BOOST_COEFFICIENT(17.6447298408374015486),
                             ZORVANE_BOOST_COEFFICIENT(-18.8510648058714251895),
                             ZORVANE_BOOST_COEFFICIENT(-44.6382324441786960818),
                             ZORVANE_BOOST_COEFFICIENT(17.445385985570866523),
                             ZORVANE_BOOST_COEFFICIENT(21.1294655448340526258),
                             ZORVANE_BOOST_COEFFICIENT(-3.67192254707729348546)};
const double kShoulderQ[] = {ZORVANE_BOOST_COEFFICIENT(1.0),
                             ZORVANE_BOOST_COEFFICIENT(6.24264124854247537712),
                             ZORVANE_BOOST_COEFFICIENT(3.9713437953343869095),
                             ZORVANE_BOOST_COEFFICIENT(-28.6608180499800029974),
                             ZORVANE_BOOST_COEFFICIENT(-20.1432634680485188801),
                             ZORVANE_BOOST_COEFFICIENT(48.5609213108739935468),
                             ZORVANE_BOOST_COEFFICIENT(10.8268667355460159008),
                             ZORVANE_BOOST_COEFFICIENT(-22.6436933413139721736),
                             ZORVANE_BOOST_COEFFICIENT(1.72114765761200282724)};

// q < 0.25 and x < 3; the tail's further ranges are left to the scalar path.
const float kTailY = 0.807220458984375f;
const double kTailP[] = {ZORVANE_BOOST_COEFFICIENT(-0.131102781679951906451),
                         ZORVANE_BOOST_COEFFICIENT(-0.163794047193317060787),
                         ZORVANE_BOOST_COEFFICIENT(0.117030156341995252019),
                         ZORVANE_BOOST_COEFFICIENT(0.387079738972604337464),
                         ZORVANE_BOOST_COEFFICIENT(0.337785538912035898924),
                         ZORVANE_BOOST_COEFFICIENT(0.142869534408157156766),
                         ZORVANE_BOOST_COEFFICIENT(0.0290157910005329060432),
                         ZORVANE_BOOST_COEFFICIENT(0.00214558995388805277169),
                         ZORVANE_BOOST_COEFFICIENT(-0.679465575181126350155e-6),
                         ZORVANE_BOOST_COEFFICIENT(0.285225331782217055858e-7),
                         ZORVANE_BOOST_COEFFICIENT(-0.681149956853776992068e-9)};
const double kTailQ[] = {ZORVANE_BOOST_COEFFICIENT(1.0),
                         ZORVANE_BOOST_COEFFICIENT(3.46625407242567245975),
                         ZORVANE_BOOST_COEFFICIENT(5.38168345707006855425),
                         ZORVANE_BOOST_COEFFICIENT(4.77846592945843778382),
                         ZORVANE_BOOST_COEFFICIENT(2.59301921623620271374),
                         ZORVANE_BOOST_COEFFICIENT(0.848854343457902036425),
                         ZORVANE_BOOST_COEFFICIENT(0.152264338295331783612),
                         ZORVANE_BOOST_COEFFICIENT(0.01105924229346489121)};

#undef ZORVANE_BOOST_COEFFICIENT

// The draws of a block.
constexpr int kBlock = 256;

enum Range { kCentral, kShoulder, kTail, kRanges };

// The draws of a group of the AVX2 path.
constexpr int kGroup = 4;

// A block's draws sorted by range: their places in the block and each range's argument (p, q
// and q, then x for the tail), the shoulder's root g, then each range's quantile. Room beyond
// the last draw for the widest lanes, and for one more lane group, whose arguments are filled
// with values of the range.
struct Sorted {
    static constexpr int kRoom = kBlock + 2 * kGroup;
    int count[kRanges];
    int place[kRanges][kRoom];
    double argument[kRanges][kRoom];
    double shoulderRoot[kRoom];
    double result[kRanges][kRoom];
    // 1 for a draw at or below 1/2, -1 above (where the quantile is negated).
    double sign[kBlock];
    // The AVX2 path's lane masks of each range, a group of draws at a time.
    int mask[kBlock / kGroup][kRanges];
};

// Sorts u[from .. n - 1] onto the lists, whose lengths are count; every list is written at its
// end for every draw and grows only by the draws that belong to it, so that no branch depends on
// a draw. A draw outside (0, 1) or NaN has q <= 0 or NaN and so lands in the tail with a root
// that is not below 3 (infinite or NaN), as the far tail's draws do; Finish hands all of them to
// the scalar path.
void SortFrom(const double* u, int from, int n, Sorted& s, int* count) {
    for (int k = from; k < n; ++k) {
        const double v = u[k];
        const double w = v <= 0.5 ? v : 1.0 - v;
        s.sign[k] = 1.0 - 2.0 * static_cast<double>(v > 0.5);
        const double q = 2 * w; // erfc_inv's argument
        const double p = 1 - q;
        const bool central = p <= 0.5;
        const bool shoulder = !central & (q >= 0.25);
        s.place[kCentral][count[kCentral]] = k;
        s.argument[kCentral][count[kCentral]] = p;
        count[kCentral] += static_cast<int>(central);
        s.place[kShoulder][count[kShoulder]] = k;
        s.argument[kShoulder][count[kShoulder]] = q;
        count[kShoulder] += static_cast<int>(shoulder);
        s.place[kTail][count[kTail]] = k;
        s.argument[kTail][count[kTail]] = q;
        count[kTail] += static_cast<int>(!central & !shoulder);
    }
}

// The roots of the sorted lists, and the arguments beyond their ends.
void Roots(Sorted& s, const int* count) {
    // g = sqrt(-2 * log(q)) in the shoulder, x = sqrt(-log(q)) in the tail.
    for (int j = 0; j < count[kShoulder]; ++j) {
        s.shoulderRoot[j] = std::log(s.argument[kShoulder][j]);
    }
    for (int j = 0; j < count[kTail]; ++j) {
        s.argument[kTail][j] = std::log(s.argument[kTail][j]);
    }
    for (int j = 0; j < count[kShoulder]; ++j) {
        s.shoulderRoot[j] = std::sqrt(-2 * s.shoulderRoot[j]);
    }
    for (int j = 0; j < count[kTail]; ++j) {
        s.argument[kTail][j] = std::sqrt(-s.argument[kTail][j]);
    }
    const double filler[kRanges] = {0.25, 0.375, 2.0};
    for (int r = 0; r < kRanges; ++r) {
        s.count[r] = count[r];
        std::fill(s.argument[r] + count[r], s.argument[r] + count[r] + 2 * kGroup, filler[r]);
    }
    std::fill(s.shoulderRoot + count[kShoulder], s.shoulderRoot + count[kShoulder] + 2 * kGroup,
              1.0);
}

// Sorts u[0 .. n - 1] (n <= kBlock) by range.
void Sort(const double* u, int n, Sorted& s) {
    int count[kRanges] = {0, 0, 0};
    SortFrom(u, 0, n, s, count);
    Roots(s, count);
}

// The quantile's last steps on erfc_inv's result (whose sign factor is 1 below z = 1): negated,
// times the standard deviation times sqrt(2), plus the mean 0.
template <class V> [[gnu::always_inline]] inline V Quantile(const V& erfcInv) {
    V result = -erfcInv;
    result *= 1.0 * boost::math::constants::root_two<double>();
    result += 0.0;
    return result;
}

// Each range's rational function on whole lanes, written as erf_inv_imp writes it, then the
// quantile's last steps. The tail's lanes all take the range below x = 3; Finish replaces those
// beyond it. Zeros after the last lanes up to a group beyond each list's end, which the AVX2
// path's merge reads (and discards).
template <class D> [[gnu::always_inline]] inline void EvaluateRanges(Sorted& s) {
    using V = Lanes<D>;
    using boost::math::tools::evaluate_polynomial;
    constexpr int W = V::kWidth;
    int j = 0;
    for (; j < s.count[kCentral]; j += W) {
        const V p = V::Load(s.argument[kCentral] + j);
        const V g = p * (p + 10);
        const V r = evaluate_polynomial(kCentralP, p) / evaluate_polynomial(kCentralQ, p);
        const V result = g * kCentralY + g * r;
        Quantile(result).Store(s.result[kCentral] + j);
    }
    std::fill(s.result[kCentral] + j, s.result[kCentral] + s.count[kCentral] + kGroup, 0.0);
    for (j = 0; j < s.count[kShoulder]; j += W) {
        const V q = V::Load(s.argument[kShoulder] + j);
        const V g = V::Load(s.shoulderRoot + j);
        const V xs = q - 0.25f;
        const V r = evaluate_polynomial(kShoulderP, xs) / evaluate_polynomial(kShoulderQ, xs);
        const V result = g / (kShoulderY + r);
        Quantile(result).Store(s.result[kShoulder] + j);
    }
    std::fill(s.result[kShoulder] + j, s.result[kShoulder] + s.count[kShoulder] + kGroup, 0.0);
    for (j = 0; j < s.count[kTail]; j += W) {
        const V x = V::Load(s.argument[kTail] + j);
        const V xs = x - 1.125f;
        const V r = evaluate_polynomial(kTailP, xs) / evaluate_polynomial(kTailQ, xs);
        const V result = kTailY * x + r * x;
        Quantile(result).Store(s.result[kTail] + j);
    }
    std::fill(s.result[kTail] + j, s.result[kTail] + s.count[kTail] + kGroup, 0.0);
}

void EvaluateBaseline(Sorted& s) {
    EvaluateRanges<Double2>(s);
}

#ifdef ZORVANE_X86_LANES
__attribute__((target("avx2"))) void EvaluateAvx2(Sorted& s) {
    EvaluateRanges<Double4>(s);
}
#endif

// The tail draws whose root is not below 3 (the far tail, and draws outside (0, 1)) from the
// scalar path.
void ScalarTail(const double* u, const Sorted& s, double* z) {
    for (int j = 0; j < s.count[kTail]; ++j) {
        if (!(s.argument[kTail][j] < 3)) {
            const int k = s.place[kTail][j];
            z[k] = AccurateNormalInv(u[k]);
        }
    }
}

// Every quantile of the lists from list place `from` on to its place; above 1/2 negated, as a
// product with -1, which is exact.
void Scatter(const Sorted& s, const int* from, double* z) {
    for (int r = 0; r < kRanges; ++r) {
        for (int j = from[r]; j < s.count[r]; ++j) {
            const int k = s.place[r][j];
            z[k] = s.result[r][j] * s.sign[k];
        }
    }
}

void Finish(const double* u, const Sorted& s, double* z) {
    const int from[kRanges] = {0, 0, 0};
    Scatter(s, from, z);
    ScalarTail(u, s, z);
}

#ifdef ZORVANE_X86_LANES

// For every mask of four lanes, the 32-bit lane numbers that move the doubles of the set lanes to
// the front in order (compress), the same for 32-bit places, and those that move the front
// doubles back to the set lanes (expand); lanes not named take lane 0. And the mask as lanes of
// all ones and zeros.
struct Permutations {
    alignas(32) std::int32_t compress[16][8];
    alignas(32) std::int32_t compressPlace[16][8];
    alignas(32) std::int32_t expand[16][8];
    alignas(32) std::int64_t lanes[16][4];
};

constexpr Permutations MakePermutations() {
    Permutations t{};
    for (int m = 0; m < 16; ++m) {
        int j = 0;
        for (int i = 0; i < kGroup; ++i) {
            if ((m >> i & 1) != 0) {
                t.compress[m][2 * j] = 2 * i;
                t.compress[m][2 * j + 1] = 2 * i + 1;
                t.compressPlace[m][j] = i;
                t.expand[m][2 * i] = 2 * j;
                t.expand[m][2 * i + 1] = 2 * j + 1;
                t.lanes[m][i] = -1;
                ++j;
            }
        }
    }
    return t;
}

constexpr Permutations kPermutations = MakePermutations();

// SortFrom on four draws at a time: the same values in lanes, each list's lanes moved to its end
// by a permutation (writing a whole group there, which the next group or the fillers overwrite).
// The masks are kept for MergeAvx2.
__attribute__((target("avx2"))) void SortAvx2(const double* u, int n, Sorted& s) {
    int count[kRanges] = {0, 0, 0};
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d two = _mm256_set1_pd(2.0);
    const __m256d quarter = _mm256_set1_pd(0.25);
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
    int k = 0;
    for (; k + kGroup <= n; k += kGroup) {
        const __m256d v = _mm256_loadu_pd(u + k);
        const __m256d low = _mm256_cmp_pd(v, half, _CMP_LE_OQ);
        const __m256d w = _mm256_blendv_pd(_mm256_sub_pd(one, v), v, low);
        const __m256d above = _mm256_cmp_pd(v, half, _CMP_GT_OQ);
        _mm256_storeu_pd(s.sign + k, _mm256_sub_pd(one, _mm256_and_pd(above, two)));
        const __m256d q = _mm256_mul_pd(two, w);
        const __m256d p = _mm256_sub_pd(one, q);
        const __m256d central = _mm256_cmp_pd(p, half, _CMP_LE_OQ);
        const __m256d upper = _mm256_cmp_pd(q, quarter, _CMP_GE_OQ);
        const __m256d masks[kRanges] = {central, _mm256_andnot_pd(central, upper),
                                        _mm256_andnot_pd(_mm256_or_pd(central, upper), all)};
        const __m256d arguments[kRanges] = {p, q, q};
        const __m256i places = _mm256_castsi128_si256(_mm_add_epi32(_mm_set1_epi32(k), lanes));
        const int group = k / kGroup;
        for (int r = 0; r < kRanges; ++r) {
            const int m = _mm256_movemask_pd(masks[r]);
            s.mask[group][r] = m;
            const __m256i move =
                _mm256_load_si256(reinterpret_cast<const __m256i*>(kPermutations.compress[m]));
            _mm256_storeu_pd(s.argument[r] + count[r], _mm256_castps_pd(_mm256_permutevar8x32_ps(
                                                           _mm256_castpd_ps(arguments[r]), move)));
            count[r] += __builtin_popcount(static_cast<unsigned>(m));
        }
        // Only the tail's places are read after the merge (by ScalarTail).
        const int m = s.mask[group][kTail];
        const __m256i movePlace =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(kPermutations.compressPlace[m]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s.place[kTail] + count[kTail] -
                                                    __builtin_popcount(static_cast<unsigned>(m))),
                         _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(places, movePlace)));
    }
    // Clean upper halves before the plain code (which GCC does not see to here by itself): the
    // SSE instructions that follow would otherwise wait on them.
    _mm256_zeroupper();
    SortFrom(u, k, n, s, count);
    Roots(s, count);
}

// Finish for the AVX2 path: each group's quantiles taken from the front of each list back to
// their lanes by the group's masks, then the draws after the last whole group by place.
__attribute__((target("avx2"))) void MergeAvx2(const double* u, int n, const Sorted& s, double* z) {
    int next[kRanges] = {0, 0, 0};
    int k = 0;
    for (; k + kGroup <= n; k += kGroup) {
        const int group = k / kGroup;
        __m256d spread[kRanges];
        for (int r = 0; r < kRanges; ++r) {
            const int m = s.mask[group][r];
            const __m256i move =
                _mm256_load_si256(reinterpret_cast<const __m256i*>(kPermutations.expand[m]));
            const __m256d front = _mm256_loadu_pd(s.result[r] + next[r]);
            spread[r] = _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(front), move));
            next[r] += __builtin_popcount(static_cast<unsigned>(m));
        }
        // The ranges' masks part the lanes among them.
        const __m256d central = _mm256_load_pd(
            reinterpret_cast<const double*>(kPermutations.lanes[s.mask[group][kCentral]]));
        const __m256d shoulder = _mm256_load_pd(
            reinterpret_cast<const double*>(kPermutations.lanes[s.mask[group][kShoulder]]));
        const __m256d merged =
            _mm256_blendv_pd(_mm256_blendv_pd(spread[kTail], spread[kShoulder], shoulder),
                             spread[kCentral], central);
        _mm256_storeu_pd(z + k, _mm256_mul_pd(merged, _mm256_loadu_pd(s.sign + k)));
    }
    _mm256_zeroupper();
    Scatter(s, next, z);
    ScalarTail(u, s, z);
}

#endif

} // namespace

void AccurateNormalInvMany(const double* u, double* z, int n, LanePath path) {
    Sorted s;
#ifdef ZORVANE_X86_LANES
    const bool avx2 = RunnableLanePath(path) != LanePath::kBaseline;
#else
    (void)path;
#endif
    for (int first = 0; first < n; first += kBlock) {
        const int count = std::min(kBlock, n - first);
#ifdef ZORVANE_X86_LANES
        if (avx2) {
            SortAvx2(u + first, count, s);
            EvaluateAvx2(s);
            MergeAvx2(u + first, count, s, z + first);
            continue;
        }
#endif
        Sort(u + first, count, s);
        EvaluateBaseline(s);
        Finish(u + first, s, z + first);
    }
}

} // namespace zorvane::detail

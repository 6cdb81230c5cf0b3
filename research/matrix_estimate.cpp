#include "research/matrix_estimate.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <string>
#include <type_traits>

#include "core/detail/lanes.h"
#include "core/lanes.h"
#include "core/optimize.h"
#include "research/cscv.h"
#include "research/matrix_estimate_detail.h"
#include "research/step_runs.h"
#include "study/carry_over.h"

#ifdef ZORVANE_X86_LANES
#include <immintrin.h>
#endif

namespace zorvane::research {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kReach = 0x1p62;

std::string Cell(int t, int j) {
    return "row " + std::to_string(t + 1) + ", column " + std::to_string(j + 1);
}

// Calls visit(t, j, x) for every element of rows first .. rows - 1, in the order the memory
// holds them, each column's rows in order.
template <class Visit> void ForEach(const MatrixView& m, int first, Visit&& visit) {
    if (m.columnStride == 1 || std::abs(m.rowStride) > std::abs(m.columnStride)) {
        for (int t = first; t < m.rows; ++t) {
            const double* row = m.data + static_cast<std::ptrdiff_t>(t) * m.rowStride;
            for (int j = 0; j < m.columns; ++j) {
                visit(t, j, row[static_cast<std::ptrdiff_t>(j) * m.columnStride]);
            }
        }
    } else {
        for (int j = 0; j < m.columns; ++j) {
            const double* column = m.data + static_cast<std::ptrdiff_t>(j) * m.columnStride;
            for (int t = first; t < m.rows; ++t) {
                visit(t, j, column[static_cast<std::ptrdiff_t>(t) * m.rowStride]);
            }
        }
    }
}

// ToUnits(x, k) with the scale worked out once: x times a normal 2^-k is the ldexp to the bit
// (both the exact product, correctly rounded).
struct UnitScale {
    int k = 0;
    double scale = 0;
    explicit UnitScale(int exponent)
        : k(exponent),
          scale(-exponent >= -1022 && -exponent <= 1023 ? std::ldexp(1.0, -exponent) : 0.0) {}
    /// std::round of x / 2^k, but for the sign of a zero (both callers take the magnitude or
    /// the whole number).
    double operator()(double x) const {
        return RoundAway(scale != 0 ? x * scale : std::ldexp(x, -k));
    }
    /// std::round inline: below 2^52 the truncation by a 64-bit conversion and the exact
    /// remainder decide; from there up every double is whole (or infinite, or NaN).
    static double RoundAway(double x) {
        if (!(std::fabs(x) < 0x1p52)) {
            return x;
        }
        const double whole = static_cast<double>(static_cast<std::int64_t>(x));
        const double rest = x - whole;
        // Without a branch: which way a value rounds is chance on most data.
        const double up = rest >= 0.5 ? 1.0 : 0.0, down = rest <= -0.5 ? 1.0 : 0.0;
        return (whole + up) - down;
    }
};

// Whether every column's absolute values add up to at most 2^62 units of 2^k.
bool Fits(const MatrixView& m, int k) {
    const UnitScale units(k);
    std::vector<Wide> absolute(static_cast<std::size_t>(m.columns), 0);
    bool fits = true;
    ForEach(m, 0, [&](int, int j, double x) {
        const double q = std::fabs(units(x));
        if (q > kReach) {
            fits = false;
            return;
        }
        absolute[static_cast<std::size_t>(j)] += static_cast<std::uint64_t>(q);
    });
    if (!fits) {
        return false;
    }
    return std::all_of(absolute.begin(), absolute.end(),
                       [](Wide a) { return a <= (Wide{1} << 62); });
}

// The ratio metric's summary of some steps joined in order, in units (see CscvWorkspace::Run).
using Run = StepRun<std::int64_t>;

void AddStep(Run& r, std::int64_t q) {
    const bool stepFlat = q <= 0;
    const std::int64_t run = stepFlat ? q : 0;
    r.deep = std::min({r.deep, run, r.trail + run});
    r.lead = r.flat ? r.sum + run : r.lead;
    r.trail = stepFlat ? r.trail + q : 0;
    r.sum += q;
    r.flat = r.flat && stepFlat;
}

// static_cast<double>(x), without the branch the compiler puts on the top bit (random in the
// low words of the spreads): from 2^63 up, half of x with the bit shifted out kept sticky in
// its last bit, converted and doubled. The rounding sees the same kept bits, the same first
// bit dropped and whether any later one is set, so it rounds the same.
[[gnu::always_inline]] inline double UnsignedToDouble(std::uint64_t x) {
    const std::uint64_t big = x >> 63;
    const std::uint64_t half = (x >> 1) | (x & 1);
    const std::uint64_t v = x ^ ((x ^ half) & (0 - big));
    return static_cast<double>(static_cast<std::int64_t>(v)) * (1.0 + static_cast<double>(big));
}

// D = n s2 - s1^2 >= 0 of the Sharpe metric, exactly in 192 bits, as two doubles: the bits from
// 64 up and the low 64 bits, each converted alone (D is upper 2^64 + low, and 0 exactly when
// both are).
[[gnu::always_inline]] inline void SharpeSpread(std::int64_t s1, Wide s2, std::uint64_t un,
                                                double& upper, double& lowPart) {
    // n s2 as a high 128-bit part (bits 64 and up) and a low 64-bit word, less s1^2.
    const auto a = static_cast<std::uint64_t>(s1 < 0 ? -static_cast<Wide>(s1) : s1);
    const Wide square = static_cast<Wide>(a) * a;
    const Wide low = static_cast<Wide>(static_cast<std::uint64_t>(s2)) * un;
    const Wide high = static_cast<Wide>(static_cast<std::uint64_t>(s2 >> 64)) * un + (low >> 64);
    const auto low64 = static_cast<std::uint64_t>(low);
    const auto squareLow = static_cast<std::uint64_t>(square);
    const std::uint64_t borrow = low64 < squareLow ? 1 : 0;
    const std::uint64_t dLow = low64 - squareLow;
    const Wide dHigh = high - (square >> 64) - borrow;
    // The high part usually fits 64 bits: converted from them, the same double.
    upper = (dHigh >> 64) == 0 ? UnsignedToDouble(static_cast<std::uint64_t>(dHigh))
                               : static_cast<double>(dHigh);
    lowPart = UnsignedToDouble(dLow);
}

// The Sharpe scores of n columns with exact sums s1 and squares s2 over `count` values each,
// as SharpeScore gives them one by one: the exact spreads first, then the divisions and square
// roots four lanes at a time (each lane the scalar operation, so the same bits).
struct SharpeBatch {
    LanePath path; // as RunnableLanePath gives it
    std::vector<double> upper, low, sum;
    std::vector<std::uint64_t> highBits, lowBits;
    void Score(const std::int64_t* s1, const Wide* s2, std::size_t n, std::int64_t count,
               double* out);
    /// The same from n s2 in place of s2, when every n s2 is below 2^127: D = n s2 - s1^2 is then
    /// the same whole number in 128 bits, with one product.
    void ScoreScaled(const std::int64_t* s1, const Wide* ns2, std::size_t n, std::int64_t count,
                     double* out);
};

void SharpeLanesPlain(const double* upper, const double* low, const double* sum, std::size_t n,
                      double count, double* out) {
    const double spread = count * (count - 1);
    for (std::size_t j = 0; j < n; ++j) {
        const double d = upper[j] * 0x1p64 + low[j];
        out[j] = d == 0 ? kNoScore : (sum[j] / count) / std::sqrt(d / spread);
    }
}

#ifdef ZORVANE_X86_LANES
ZORVANE_TARGET_AVX2 void SharpeLanesAvx2(const double* upper, const double* low, const double* sum,
                                         std::size_t n, double count, double* out) {
    const double spread = count * (count - 1);
    const __m256d c = _mm256_set1_pd(count), cc = _mm256_set1_pd(spread);
    const __m256d two64 = _mm256_set1_pd(0x1p64), none = _mm256_set1_pd(kNoScore);
    const __m256d zero = _mm256_setzero_pd();
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m256d d = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(upper + j), two64),
                                        _mm256_loadu_pd(low + j));
        const __m256d mean = _mm256_div_pd(_mm256_loadu_pd(sum + j), c);
        const __m256d r = _mm256_div_pd(mean, _mm256_sqrt_pd(_mm256_div_pd(d, cc)));
        _mm256_storeu_pd(out + j, _mm256_blendv_pd(r, none, _mm256_cmp_pd(d, zero, _CMP_EQ_OQ)));
    }
    SharpeLanesPlain(upper + j, low + j, sum + j, n - j, count, out + j);
}

// As SharpeLanesAvx2 from the two 64-bit words of D, converted four lanes at a time (each
// conversion the scalar one, correctly rounded).
__attribute__((target("avx2,avx512f,avx512vl,avx512dq"))) void
SharpeLanesAvx512(const std::uint64_t* high, const std::uint64_t* low, const double* sum,
                  std::size_t n, double count, double* out) {
    const double spread = count * (count - 1);
    const __m256d c = _mm256_set1_pd(count), cc = _mm256_set1_pd(spread);
    const __m256d two64 = _mm256_set1_pd(0x1p64), none = _mm256_set1_pd(kNoScore);
    const __m256d zero = _mm256_setzero_pd();
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m256d u =
            _mm256_cvtepu64_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(high + j)));
        const __m256d l =
            _mm256_cvtepu64_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(low + j)));
        const __m256d d = _mm256_add_pd(_mm256_mul_pd(u, two64), l);
        const __m256d mean = _mm256_div_pd(_mm256_loadu_pd(sum + j), c);
        const __m256d r = _mm256_div_pd(mean, _mm256_sqrt_pd(_mm256_div_pd(d, cc)));
        _mm256_storeu_pd(out + j, _mm256_blendv_pd(r, none, _mm256_cmp_pd(d, zero, _CMP_EQ_OQ)));
    }
    for (; j < n; ++j) {
        const double d = static_cast<double>(high[j]) * 0x1p64 + static_cast<double>(low[j]);
        out[j] = d == 0 ? kNoScore : (sum[j] / count) / std::sqrt(d / spread);
    }
}
#endif

void SharpeBatch::ScoreScaled(const std::int64_t* s1, const Wide* ns2, std::size_t n,
                              std::int64_t count, double* out) {
    sum.resize(n);
    highBits.resize(n);
    lowBits.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        const std::int64_t x = s1[j];
        const std::uint64_t a =
            x < 0 ? 0 - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x);
        const Wide d = ns2[j] - static_cast<Wide>(a) * a;
        highBits[j] = static_cast<std::uint64_t>(d >> 64);
        lowBits[j] = static_cast<std::uint64_t>(d);
        sum[j] = static_cast<double>(x);
    }
#ifdef ZORVANE_X86_LANES
    if (path == LanePath::kAvx512) {
        SharpeLanesAvx512(highBits.data(), lowBits.data(), sum.data(), n,
                          static_cast<double>(count), out);
        return;
    }
#endif
    // As SharpeSpread converts the two words (the high one fits 64 bits).
    upper.resize(n);
    low.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        upper[j] = UnsignedToDouble(highBits[j]);
        low[j] = UnsignedToDouble(lowBits[j]);
    }
#ifdef ZORVANE_X86_LANES
    if (path != LanePath::kBaseline) {
        SharpeLanesAvx2(upper.data(), low.data(), sum.data(), n, static_cast<double>(count), out);
        return;
    }
#endif
    SharpeLanesPlain(upper.data(), low.data(), sum.data(), n, static_cast<double>(count), out);
}

void SharpeBatch::Score(const std::int64_t* s1, const Wide* s2, std::size_t n, std::int64_t count,
                        double* out) {
    sum.resize(n);
    const auto un = static_cast<std::uint64_t>(count);
#ifdef ZORVANE_X86_LANES
    if (path == LanePath::kAvx512) {
        // The two words of D, converted in lanes; a D of 2^128 or more (its high part beyond
        // 64 bits) goes the scalar way.
        highBits.resize(n);
        lowBits.resize(n);
        std::uint64_t beyond = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const std::int64_t x = s1[j];
            const std::uint64_t a =
                x < 0 ? 0 - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x);
            const Wide square = static_cast<Wide>(a) * a;
            const Wide lowProduct = static_cast<Wide>(static_cast<std::uint64_t>(s2[j])) * un;
            const Wide high = static_cast<Wide>(static_cast<std::uint64_t>(s2[j] >> 64)) * un +
                              (lowProduct >> 64);
            const auto low64 = static_cast<std::uint64_t>(lowProduct);
            const auto squareLow = static_cast<std::uint64_t>(square);
            const std::uint64_t borrow = low64 < squareLow ? 1 : 0;
            const Wide dHigh = high - (square >> 64) - borrow;
            lowBits[j] = low64 - squareLow;
            highBits[j] = static_cast<std::uint64_t>(dHigh);
            beyond |= static_cast<std::uint64_t>(dHigh >> 64);
            sum[j] = static_cast<double>(x);
        }
        if (beyond == 0) {
            SharpeLanesAvx512(highBits.data(), lowBits.data(), sum.data(), n,
                              static_cast<double>(count), out);
            return;
        }
    }
#endif
    upper.resize(n);
    low.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        SharpeSpread(s1[j], s2[j], un, upper[j], low[j]);
        sum[j] = static_cast<double>(s1[j]);
    }
#ifdef ZORVANE_X86_LANES
    if (path != LanePath::kBaseline) {
        SharpeLanesAvx2(upper.data(), low.data(), sum.data(), n, static_cast<double>(count), out);
        return;
    }
#endif
    SharpeLanesPlain(upper.data(), low.data(), sum.data(), n, static_cast<double>(count), out);
}

// C(n, k) for n <= 20.
int Choose(int n, int k) {
    if (k < 0 || k > n) {
        return 0;
    }
    long long c = 1;
    for (int i = 1; i <= k; ++i) {
        c = c * (n - k + i) / i;
    }
    return static_cast<int>(c);
}

// What a pass over the ways does: the first makes every way's choice; a later one (with `pool`
// set) hands the held-out scores of the ways with a choice to `pool`, all N of each way, so
// that the pool is never stored.
// The passes go through the revolving-door masks in one order, each mask giving two ways: the
// first pass keeps the pool of the first `storeMasks` masks, and a later one skips the first
// `skipMasks` (their pool read from the store before it).
struct WayScores {
    std::vector<MatrixWay>* ways;
    const std::function<void(std::span<const double>)>* pool = nullptr;
    std::vector<double>* store = nullptr; // the first pass keeps the pool here when set
    std::vector<double> buffer = {};      // a way's held-out scores as doubles
    std::size_t storeMasks = SIZE_MAX;
    std::size_t skipMasks = 0;
    std::size_t at = 0;                  // the mask of the pass now
    LanePath path = LanePath::kBaseline; // as RunnableLanePath gives it
    bool Skips() const { return pool != nullptr && at < skipMasks; }
};

#ifdef ZORVANE_X86_LANES
// Eight doubles or eight whole numbers side by side.
using Doubles8 = double __attribute__((vector_size(64)));
using Wholes8 = std::int64_t __attribute__((vector_size(64)));
template <class T> using Lanes8 = std::conditional_t<std::is_same_v<T, double>, Doubles8, Wholes8>;

// The first of the greatest of N scores (doubles none a NaN, or whole units), as the loop
// keeping the first j with in[j] > in[chosen] finds it: the greatest by lanes of eight, then the
// first equal to it.
template <class T>
__attribute__((target("avx2,avx512f,avx512vl,avx512dq"))) int FirstGreatestLanes(const T* in,
                                                                                 int N) {
    using V = Lanes8<T>;
    constexpr std::size_t kLanes = 8;
    const auto n = static_cast<std::size_t>(N);
    T greatest = in[0];
    std::size_t j = 0;
    if (n >= kLanes) {
        V most;
        std::memcpy(&most, in, sizeof most);
        for (j = kLanes; j + kLanes <= n; j += kLanes) {
            V x;
            std::memcpy(&x, in + j, sizeof x);
            most = x > most ? x : most;
        }
        for (std::size_t l = 0; l < kLanes; ++l) {
            greatest = std::max(greatest, most[l]);
        }
    }
    for (; j < n; ++j) {
        greatest = std::max(greatest, in[j]);
    }
    int first = 0;
    while (!(in[first] == greatest)) {
        ++first;
    }
    return first;
}

// The scores below the target and those equal to it, by lanes of eight.
template <class T>
__attribute__((target("avx2,avx512f,avx512vl,avx512dq"))) void
CountLanes(const T* out, int N, T target, int& below, int& equal) {
    using V = Lanes8<T>;
    using M = Wholes8;
    constexpr std::size_t kLanes = 8;
    const auto n = static_cast<std::size_t>(N);
    V t;
    for (std::size_t l = 0; l < kLanes; ++l) {
        t[l] = target;
    }
    M b{}, e{}; // each true comparison is -1 in its lane
    std::size_t j = 0;
    for (; j + kLanes <= n; j += kLanes) {
        V x;
        std::memcpy(&x, out + j, sizeof x);
        b += reinterpret_cast<M>(x < t);
        e += reinterpret_cast<M>(x == t);
    }
    std::int64_t bs = 0, es = 0;
    for (std::size_t l = 0; l < kLanes; ++l) {
        bs -= b[l];
        es -= e[l];
    }
    for (; j < n; ++j) {
        bs += out[j] < target ? 1 : 0;
        es += out[j] == target ? 1 : 0;
    }
    below = static_cast<int>(bs);
    equal = static_cast<int>(es);
}
#endif

// The first column with the greatest of N scores: by lanes of eight on the AVX-512 path, else
// the loop keeping the first j with in[j] > in[chosen].
template <class T> int FirstGreatest(const T* in, int N, LanePath path) {
#ifdef ZORVANE_X86_LANES
    if (path == LanePath::kAvx512) {
        return FirstGreatestLanes(in, N);
    }
#endif
    (void)path;
    int chosen = 0;
    for (int j = 1; j < N; ++j) {
        if (in[j] > in[chosen]) {
            chosen = j;
        }
    }
    return chosen;
}

// The N scores below the target and those equal to it.
template <class T>
void CountBelowAndEqual(const T* out, int N, T target, LanePath path, int& below, int& equal) {
#ifdef ZORVANE_X86_LANES
    if (path == LanePath::kAvx512) {
        CountLanes(out, N, target, below, equal);
        return;
    }
#endif
    (void)path;
    below = 0;
    equal = 0;
    for (int j = 0; j < N; ++j) {
        below += out[j] < target ? 1 : 0;
        equal += out[j] == target ? 1 : 0;
    }
}

// Fills the way of in-sample mask `mask` from its in-sample scores `in` and held-out ones
// `out` (N each), or hands its held-out scores to the pool.
template <class Score, class ToDouble>
void TakeWay(std::uint32_t mask, int blocks, const Score* in, const Score* out, int N,
             ToDouble toDouble, bool hasNone, WayScores& scores) {
    MatrixWay& way = (*scores.ways)[static_cast<std::size_t>(WayNumber(mask, blocks))];
    if (scores.pool != nullptr) {
        if (way.chosen >= 0) {
            if constexpr (std::is_same_v<Score, double>) {
                (*scores.pool)({out, static_cast<std::size_t>(N)});
            } else {
                scores.buffer.resize(static_cast<std::size_t>(N));
                for (int j = 0; j < N; ++j) {
                    scores.buffer[static_cast<std::size_t>(j)] = toDouble(out[j]);
                }
                (*scores.pool)(scores.buffer);
            }
        }
        return;
    }
    way.mask = mask;
    const int chosen = FirstGreatest(in, N, scores.path);
    if (hasNone && !(toDouble(in[chosen]) > kNoScore)) {
        way.chosen = -1;
        return;
    }
    const Score target = out[chosen];
    int below = 0, equal = 0;
    CountBelowAndEqual(out, N, target, scores.path, below, equal);
    way.chosen = chosen;
    way.inSample = toDouble(in[chosen]);
    way.heldOut = toDouble(target);
    way.rank = below + 0.5 * (equal + 1);
    way.relative = way.rank / static_cast<double>(N + 1);
    way.logit = std::log(way.relative / (1.0 - way.relative));
    if (scores.store != nullptr && scores.at < scores.storeMasks) {
        const std::size_t from = scores.store->size();
        scores.store->resize(from + static_cast<std::size_t>(N));
        double* into = scores.store->data() + from;
        for (int j = 0; j < N; ++j) {
            into[j] = toDouble(out[j]);
        }
    }
}

using Visitor = matrix_detail::SampleVisitor;

// The dominance test's bucket of each of n values: min(top, max(0, (v - low) scale)) truncated, as
// Dominance's bucketOf makes it, four values at a time (each lane the scalar operation, and
// MAXPD / MINPD return the scalar's operand among equals and for a NaN).
void BucketsPlain(const double* v, std::size_t n, double low, double scale, double top,
                  std::uint32_t* out) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint32_t>(std::min(top, std::max(0.0, (v[i] - low) * scale)));
    }
}

// The places of a bucket are counted over on the AVX-512 path: the u of its bucket lie among
// them when the bucket holds at most this many.
constexpr std::size_t kWideScan = 8;

#ifdef ZORVANE_X86_LANES
__attribute__((target("avx2"))) void BucketsAvx2(const double* v, std::size_t n, double low,
                                                 double scale, double top, std::uint32_t* out) {
    const __m256d lowLanes = _mm256_set1_pd(low), scaleLanes = _mm256_set1_pd(scale);
    const __m256d topLanes = _mm256_set1_pd(top), zero = _mm256_setzero_pd();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m256d x = _mm256_mul_pd(_mm256_sub_pd(_mm256_loadu_pd(v + i), lowLanes), scaleLanes);
        x = _mm256_min_pd(_mm256_max_pd(x, zero), topLanes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_cvttpd_epi32(x));
    }
    BucketsPlain(v + i, n - i, low, scale, top, out + i);
}

using D8 = double __attribute__((vector_size(64)));

// The bins of n values with the equal flag in the top bit, as Dominance's scalar steps make them
// from the buckets of BucketsAvx2: a value's bin is the start of its bucket plus the count of the
// u at most it among the eight places from there (the places past the bucket hold u above it, or
// NaN), and it equals its bin's u when one of those eight equals it (an equal u is in its
// bucket); a bucket of more than eight u is searched.
__attribute__((target("avx2,avx512f,avx512vl,avx512dq,popcnt"))) void
BinsAvx512(const double* values, std::size_t n, double low, double scale, double top,
           const std::uint32_t* start, const double* scan, const double* u, std::uint32_t* out) {
    constexpr std::uint32_t kEqual = std::uint32_t{1} << 31;
    using I8 = std::int32_t __attribute__((vector_size(32)));
    D8 lowLanes, scaleLanes, topLanes, zero;
    for (int l = 0; l < 8; ++l) {
        lowLanes[l] = low;
        scaleLanes[l] = scale;
        topLanes[l] = top;
        zero[l] = 0.0;
    }
    alignas(32) std::uint32_t bucket[8];
    for (std::size_t i = 0; i < n; i += 8) {
        const std::size_t count = std::min<std::size_t>(8, n - i);
        if (count == 8) {
            D8 x;
            std::memcpy(&x, values + i, sizeof x);
            x = (x - lowLanes) * scaleLanes;
            x = x > zero ? x : zero; // std::max(0.0, x): 0 for a NaN
            x = x < topLanes ? x : topLanes;
            const I8 k = __builtin_convertvector(x, I8);
            std::memcpy(bucket, &k, sizeof k);
        } else {
            BucketsPlain(values + i, count, low, scale, top, bucket);
        }
        for (std::size_t l = 0; l < count; ++l) {
            const double v = values[i + l];
            const std::uint32_t k = bucket[l];
            const std::uint32_t from = start[k];
            std::uint32_t place;
            if (start[k + 1] - from > kWideScan) {
                const auto bin =
                    static_cast<std::uint32_t>(std::upper_bound(u + from, u + start[k + 1], v) - u);
                place = bin | (bin > 0 && v == u[bin - 1] ? kEqual : 0);
            } else {
                const __m512d p = _mm512_loadu_pd(scan + from);
                const __m512d value = _mm512_set1_pd(v);
                const auto atMost = static_cast<unsigned>(_mm512_cmp_pd_mask(p, value, _CMP_LE_OQ));
                const auto same = static_cast<unsigned>(_mm512_cmp_pd_mask(p, value, _CMP_EQ_OQ));
                place = (from + static_cast<std::uint32_t>(_mm_popcnt_u32(atMost))) |
                        (same != 0 ? kEqual : 0);
            }
            out[i + l] = place;
        }
    }
}
#endif

} // namespace

// The largest F_a(x) - F_b(x) and the largest difference of their integrals G(x) = mean of
// max(0, x - X), over x, for a sorted sample a and a sample b in any order (both not empty),
// without sorting b. The values of b are counted and summed in the bins between a's distinct
// values u_1 < .. < u_d (bin i: u_i <= v < u_{i+1}, bin 0 below u_1). F_a - F_b is greatest at
// some u_i. Within bin i F_a is flat, so G_a - G_b is concave there and greatest at u_i or at the
// first value y of b where F_b(y) reaches F_a; y is found by selection within its bin alone.
// `b` calls its argument with every value of the sample (twice over, in the same order each
// time); `picked` receives every step-th of them on the first pass, for the picture.
void matrix_detail::Dominance(const std::vector<double>& a, const Visitor& b, std::int64_t size,
                              [[maybe_unused]] LanePath path, double& first, double& second,
                              std::vector<double>& picked) {
    std::vector<double> u;             // a's distinct values
    std::vector<std::int64_t> atMostA; // per u_i, the values of a at most it
    std::vector<double> sumA;          // and their sum
    double running = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        running += a[i];
        if (i + 1 == a.size() || a[i + 1] != a[i]) {
            u.push_back(a[i]);
            atMostA.push_back(static_cast<std::int64_t>(i + 1));
            sumA.push_back(running);
        }
    }
    const std::size_t d = u.size();
    // Buckets of equal width over [u_1, u_d]: a value's bucket comes from arithmetic, which is
    // monotone, and its bin from exact comparisons with the few u of that bucket.
    const std::size_t buckets = 4 * d;
    const double low = u.front(), high = u.back();
    const double scale = high > low ? static_cast<double>(buckets) / (high - low) : 0.0;
    // Every value has a bucket: below u_1 the first, from u_d the last (and the first for the
    // NaN of an infinite difference times a scale of 0).
    auto bucketOf = [&](double v) {
        const double x =
            std::min(static_cast<double>(buckets - 1), std::max(0.0, (v - low) * scale));
        return static_cast<std::size_t>(x);
    };
    std::vector<std::uint32_t> start(buckets + 1, 0);
    for (std::size_t i = 0; i < d; ++i) {
        ++start[bucketOf(u[i]) + 1];
    }
    for (std::size_t k = 0; k < buckets; ++k) {
        start[k + 1] += start[k];
    }
    // The bin of v is the count of u at most v. Those of the buckets before v's are below v and
    // those of the buckets after it above, so it is the start of v's bucket plus the count
    // within it: for a bucket of at most kScan, a count over the kScan places from its start,
    // without a branch (the places past it hold u above v, or NaN, which no v reaches).
    constexpr std::size_t kScan = 4;
    std::vector<double> scan(u);
    scan.resize(d + kWideScan, std::numeric_limits<double>::quiet_NaN());
    auto binOf = [&](double v) -> std::size_t {
        const std::size_t k = bucketOf(v);
        const std::uint32_t from = start[k];
        if (start[k + 1] - from > kScan) {
            return static_cast<std::size_t>(
                std::upper_bound(u.data() + from, u.data() + start[k + 1], v) - u.data());
        }
        const double* p = scan.data() + from;
        return from + static_cast<std::size_t>(p[0] <= v) + static_cast<std::size_t>(p[1] <= v) +
               static_cast<std::size_t>(p[2] <= v) + static_cast<std::size_t>(p[3] <= v);
    };
    // Per bin: its values' count, sum and how many equal its u; per value of b its bin, kept for
    // the second pass.
    struct Bin {
        std::int64_t count = 0, equal = 0;
        double sum = 0;
    };
    std::vector<Bin> bins(d + 1);
    const auto step = static_cast<std::int64_t>(size / 20000 + 1);
    std::int64_t untilPicked = 0; // values to the next one picked
    double lowest = HUGE_VAL, greatest = -HUGE_VAL;
    // Each step over a whole span: the buckets by arithmetic (lanes of four on AVX2), the bins
    // (with whether the value equals the bin's u, in the top bit) from them, the values counted
    // into their bins in order, then the picked ones and the extremes. The searches of many
    // values overlap, apart from the updates that wait on them. On the AVX-512 path the buckets
    // and bins eight values at a time (BinsAvx512).
    std::vector<std::uint32_t> binOfValue, bucketOfValue;
    const double top = static_cast<double>(buckets - 1);
    constexpr std::uint32_t kEqual = std::uint32_t{1} << 31;
    b([&](std::span<const double> values) {
        const std::size_t n = values.size();
        binOfValue.resize(n);
        bool binned = false;
#ifdef ZORVANE_X86_LANES
        if (path == LanePath::kAvx512) {
            BinsAvx512(values.data(), n, low, scale, top, start.data(), scan.data(), u.data(),
                       binOfValue.data());
            binned = true;
        }
#endif
        if (!binned) {
            bucketOfValue.resize(n);
#ifdef ZORVANE_X86_LANES
            if (path == LanePath::kAvx2) {
                BucketsAvx2(values.data(), n, low, scale, top, bucketOfValue.data());
            } else {
                BucketsPlain(values.data(), n, low, scale, top, bucketOfValue.data());
            }
#else
            BucketsPlain(values.data(), n, low, scale, top, bucketOfValue.data());
#endif
            for (std::size_t i = 0; i < n; ++i) {
                const double v = values[i];
                const std::uint32_t k = bucketOfValue[i];
                const std::uint32_t from = start[k];
                std::uint32_t bin;
                if (start[k + 1] - from > kScan) {
                    bin = static_cast<std::uint32_t>(
                        std::upper_bound(u.data() + from, u.data() + start[k + 1], v) - u.data());
                } else {
                    const double* p = scan.data() + from;
                    bin = from + static_cast<std::uint32_t>(p[0] <= v) +
                          static_cast<std::uint32_t>(p[1] <= v) +
                          static_cast<std::uint32_t>(p[2] <= v) +
                          static_cast<std::uint32_t>(p[3] <= v);
                }
                binOfValue[i] = bin | (bin > 0 && v == u[bin - 1] ? kEqual : 0);
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t place = binOfValue[i];
            Bin& into = bins[place & ~kEqual];
            ++into.count;
            into.sum += values[i];
            into.equal += place >> 31;
        }
        auto at = static_cast<std::size_t>(untilPicked);
        for (; at < n; at += static_cast<std::size_t>(step)) {
            picked.push_back(values[at]);
        }
        untilPicked = static_cast<std::int64_t>(at - n);
        // In registers: through the captured references every step would wait on the store of
        // the one before.
        double least = lowest, most = greatest;
        for (const double v : values) {
            least = std::min(least, v);
            most = std::max(most, v);
        }
        lowest = least;
        greatest = most;
    });
    std::vector<std::int64_t> count(d + 1), equal(d + 1);
    std::vector<double> sum(d + 1);
    for (std::size_t i = 0; i <= d; ++i) {
        count[i] = bins[i].count;
        equal[i] = bins[i].equal;
        sum[i] = bins[i].sum;
    }
    const auto na = static_cast<std::int64_t>(a.size()), nb = size;
    const double fa = static_cast<double>(na), fb = static_cast<double>(nb);
    // Values of b below bin i and their sum.
    std::vector<std::int64_t> before(d + 2, 0);
    std::vector<double> sumBefore(d + 2, 0.0);
    for (std::size_t i = 0; i <= d; ++i) {
        before[i + 1] = before[i] + count[i];
        sumBefore[i + 1] = sumBefore[i] + sum[i];
    }
    // The bins where F_b reaches F_a past u_i: the rank R there, the least with R na >= A nb.
    std::vector<std::size_t> slot(d + 1, SIZE_MAX);
    std::vector<std::int64_t> rank(d + 1, 0);
    std::size_t slots = 0;
    for (std::size_t i = 1; i <= d; ++i) {
        const Wide target = static_cast<Wide>(atMostA[i - 1]) * static_cast<Wide>(nb);
        const auto r =
            static_cast<std::int64_t>((target + static_cast<Wide>(na) - 1) / static_cast<Wide>(na));
        if (r > before[i] + equal[i] && r <= before[i + 1]) {
            slot[i] = slots++;
            rank[i] = r;
        }
    }
    // F_a - F_b and G_a - G_b at every u_i.
    first = 0;
    second = 0;
    std::vector<double> delta(d + 1, 0.0);
    for (std::size_t i = 1; i <= d; ++i) {
        const double x = u[i - 1];
        const auto A = static_cast<double>(atMostA[i - 1]);
        const std::int64_t atMost = before[i] + equal[i];
        const double ga = (x * A - sumA[i - 1]) / fa;
        const double gb =
            (x * static_cast<double>(atMost) - (sumBefore[i] + static_cast<double>(equal[i]) * x)) /
            fb;
        delta[i] = ga - gb;
        first = std::max(first, A / fa - static_cast<double>(atMost) / fb);
        second = std::max(second, delta[i]);
    }
    // A crossing bin can only raise the second-order figure by its slope at u_i, which falls
    // from there, times its width: bins that cannot beat the greatest so far (with a margin
    // above the rounding of the sums) are not searched.
    const double reach =
        std::max({std::fabs(low), std::fabs(high), std::fabs(lowest), std::fabs(greatest), 1e-300});
    const double margin = 64 * 0x1p-52 * (fa + fb) * reach;
    for (std::size_t i = 1; i <= d; ++i) {
        if (slot[i] == SIZE_MAX) {
            continue;
        }
        const double slope = static_cast<double>(atMostA[i - 1]) / fa -
                             static_cast<double>(before[i] + equal[i]) / fb;
        const double end = i < d ? u[i] : greatest;
        if (delta[i] + slope * (end - u[i - 1]) + margin < second) {
            slot[i] = SIZE_MAX;
        }
    }
    std::size_t kept = 0;
    for (std::size_t i = 1; i <= d; ++i) {
        if (slot[i] != SIZE_MAX) {
            slot[i] = kept++;
        }
    }
    std::vector<std::vector<double>> members(kept);
    if (kept > 0) {
        // Only values from the first searched bin's u to the end of the last one are wanted.
        std::size_t firstBin = d, lastBin = 0;
        for (std::size_t i = 1; i <= d; ++i) {
            if (slot[i] != SIZE_MAX) {
                firstBin = std::min(firstBin, i);
                lastBin = std::max(lastBin, i);
            }
        }
        const double from = u[firstBin - 1];
        const double to = lastBin < d ? u[lastBin] : HUGE_VAL;
        b([&](std::span<const double> values) {
            for (const double v : values) {
                if (!(v >= from && v < to)) {
                    continue;
                }
                const std::size_t at = slot[binOf(v)];
                if (at != SIZE_MAX) {
                    members[at].push_back(v);
                }
            }
        });
    }
    for (std::size_t i = 1; i <= d; ++i) {
        if (slot[i] == SIZE_MAX) {
            continue;
        }
        const auto A = static_cast<double>(atMostA[i - 1]);
        std::vector<double>& m = members[slot[i]];
        const auto r = static_cast<std::size_t>(rank[i] - before[i] - 1);
        std::nth_element(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(r), m.end());
        const double y = m[r];
        std::int64_t n = before[i];
        double s = sumBefore[i];
        for (double v : m) {
            if (v <= y) {
                ++n;
                s += v;
            }
        }
        const double gy = (y * A - sumA[i - 1]) / fa - (y * static_cast<double>(n) - s) / fb;
        second = std::max(second, gy);
    }
}

namespace {

// Quantile q of sorted values, interpolated between order statistics as Percentile
// (study/carry_over.h) does it, to the bit.
double SortedQuantile(const std::vector<double>& sorted, double q) {
    const double h = static_cast<double>(sorted.size() - 1) * q;
    const auto lower = static_cast<std::size_t>(h);
    const double fraction = h - static_cast<double>(lower);
    if (fraction == 0.0 || lower + 1 >= sorted.size()) {
        return sorted[lower];
    }
    const double a = sorted[lower], b = sorted[lower + 1];
    return a == b ? a : (1.0 - fraction) * a + fraction * b;
}

// std::sort's result, by a radix sort of the values' bits (11 at a time, a pass skipped where
// every value has the same digit): without a NaN or a negative zero, the sorted order of
// doubles is one sequence of bits, whatever sorts it. With either, std::sort itself.
void SortValues(std::vector<double>& values) {
    const std::size_t n = values.size();
    if (n < 64) {
        std::sort(values.begin(), values.end());
        return;
    }
    std::vector<std::uint64_t> keys(n), other(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double v = values[i];
        if (std::isnan(v) || (v == 0 && std::signbit(v))) {
            std::sort(values.begin(), values.end());
            return;
        }
        const auto bits = std::bit_cast<std::uint64_t>(v);
        // Negative values in reverse, below the positive ones.
        keys[i] = bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63);
    }
    constexpr int kDigit = 11;
    constexpr std::size_t kBuckets = std::size_t{1} << kDigit;
    std::vector<std::size_t> count(kBuckets);
    for (int shift = 0; shift < 64; shift += kDigit) {
        std::fill(count.begin(), count.end(), 0);
        for (const std::uint64_t k : keys) {
            ++count[(k >> shift) & (kBuckets - 1)];
        }
        if (count[(keys[0] >> shift) & (kBuckets - 1)] == n) {
            continue;
        }
        std::size_t at = 0;
        for (std::size_t& c : count) {
            const std::size_t here = c;
            c = at;
            at += here;
        }
        for (const std::uint64_t k : keys) {
            other[count[(k >> shift) & (kBuckets - 1)]++] = k;
        }
        keys.swap(other);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t k = keys[i];
        values[i] = std::bit_cast<double>(k >> 63 ? k & ~(std::uint64_t{1} << 63) : ~k);
    }
}

void Summarize(MatrixEstimate& e, const Visitor& pooled, LanePath path) {
    const int N = e.columns;
    e.chosenCount.assign(static_cast<std::size_t>(N), 0);
    e.histogram = EmptyLogitHistogram(N);
    std::vector<double> logits, heldOut;
    double sumIn = 0, sumOut = 0;
    int losses = 0;
    const int bins = static_cast<int>(e.histogram.counts.size());
    for (const MatrixWay& w : e.ways) {
        if (w.chosen < 0) {
            continue;
        }
        ++e.chosenWays;
        ++e.chosenCount[static_cast<std::size_t>(w.chosen)];
        // 2 r <= N + 1, exactly: w <= 1/2.
        e.overfitWays += 2.0 * w.rank <= N + 1 ? 1 : 0;
        logits.push_back(w.logit);
        heldOut.push_back(w.heldOut);
        sumIn += w.inSample;
        sumOut += w.heldOut;
        losses += w.heldOut < 0 ? 1 : 0;
        const double position = (w.logit - e.histogram.low) / e.histogram.width;
        const int bin = std::clamp(static_cast<int>(std::floor(position)), 0, bins - 1);
        ++e.histogram.counts[static_cast<std::size_t>(bin)];
    }
    if (e.chosenWays == 0) {
        return;
    }
    const double n = e.chosenWays;
    e.pbo = e.overfitWays / n;
    SortValues(logits);
    e.q25 = SortedQuantile(logits, 0.25);
    e.q50 = SortedQuantile(logits, 0.50);
    e.q75 = SortedQuantile(logits, 0.75);
    e.probabilityOfLoss = losses / n;
    const double meanIn = sumIn / n, meanOut = sumOut / n;
    double sxx = 0, sxy = 0, syy = 0;
    for (const MatrixWay& w : e.ways) {
        if (w.chosen >= 0) {
            const double dx = w.inSample - meanIn, dy = w.heldOut - meanOut;
            sxx += dx * dx;
            sxy += dx * dy;
            syy += dy * dy;
        }
    }
    if (sxx > 0) {
        e.slope = sxy / sxx;
        e.intercept = meanOut - e.slope * meanIn;
        e.r2 = syy > 0 ? sxy * sxy / (sxx * syy) : kNaN;
    }
    SortValues(heldOut);
    // The picture's quantiles of the pool from at most 20000 of its values, evenly picked.
    std::vector<double> picked;
    matrix_detail::Dominance(heldOut, pooled, static_cast<std::int64_t>(e.chosenWays) * N, path,
                             e.firstOrderViolation, e.secondOrderViolation, picked);
    SortValues(picked);
    for (int q = 0; q <= 100; ++q) {
        e.chosenQuantiles.push_back(SortedQuantile(heldOut, q / 100.0));
        e.pooledQuantiles.push_back(SortedQuantile(picked, q / 100.0));
    }
    e.firstOrder = !(e.firstOrderViolation > 0);
    e.secondOrder = !(e.secondOrderViolation > 0);
}

// Block figures of the matrix in units: sums (blocks x N), and squares or runs as the metric
// wants them.
struct Blocks {
    bool moved = false; // some value of the rows used is not 0
    std::vector<std::int64_t> sums;
    std::vector<Wide> squares;
    std::vector<Run> runs;
};

Blocks BlockFigures(const MatrixView& m, int S, int L, int offset, int k, MatrixMetric metric) {
    const UnitScale units(k);
    const auto N = static_cast<std::size_t>(m.columns);
    Blocks b;
    b.sums.assign(static_cast<std::size_t>(S) * N, 0);
    if (metric == MatrixMetric::kSharpe) {
        b.squares.assign(static_cast<std::size_t>(S) * N, 0);
    }
    if (metric == MatrixMetric::kRatio) {
        b.runs.assign(static_cast<std::size_t>(S) * N, Run{});
    }
    // Each row's first cell, worked out once rather than divided out at every value.
    std::vector<std::size_t> rowCell(static_cast<std::size_t>(m.rows - offset));
    for (int t = offset; t < m.rows; ++t) {
        rowCell[static_cast<std::size_t>(t - offset)] =
            static_cast<std::size_t>((t - offset) / L) * N;
    }
    ForEach(m, offset, [&](int t, int j, double x) {
        const auto q = static_cast<std::int64_t>(units(x));
        const std::size_t cell =
            rowCell[static_cast<std::size_t>(t - offset)] + static_cast<std::size_t>(j);
        b.sums[cell] += q;
        b.moved = b.moved || q != 0;
        if (metric == MatrixMetric::kSharpe) {
            const auto a = static_cast<std::uint64_t>(q < 0 ? -q : q);
            b.squares[cell] += static_cast<Wide>(a) * a;
        } else if (metric == MatrixMetric::kRatio) {
            AddStep(b.runs[cell], q);
        }
    });
    return b;
}

// Ways of the sum and Sharpe metrics: in-sample sums updated a block in and a block out per
// revolving-door mask; the held-out ones are the totals minus them.
// The Sharpe metric's scores are SharpeScore's over `count` values, taken in batches.
template <class Score, class Scorer, class ToDouble>
void SumWays(const Blocks& b, int S, int N, Scorer scorer, ToDouble toDouble, bool sharpe,
             std::int64_t count, bool hasNone, LanePath path, WayScores& scores) {
    const auto n = static_cast<std::size_t>(N);
    std::vector<std::int64_t> total(n, 0), in1(n, 0);
    std::vector<Wide> total2(sharpe ? n : 0, 0), in2(sharpe ? n : 0, 0);
    for (std::size_t s = 0; s < static_cast<std::size_t>(S); ++s) {
        for (std::size_t j = 0; j < n; ++j) {
            total[j] += b.sums[s * n + j];
            if (sharpe) {
                total2[j] += b.squares[s * n + j];
            }
        }
    }
    // The Sharpe metric's squares times the count of values, where every column's n s2 stays
    // below 2^127, so that a score's spread takes one product (SharpeBatch::ScoreScaled).
    const Wide below127 = (Wide{1} << 127) / static_cast<Wide>(count > 0 ? count : 1);
    const bool scaled =
        sharpe && std::all_of(total2.begin(), total2.end(), [&](Wide q) { return q < below127; });
    std::vector<Wide> scaledSquares;
    if (scaled) {
        scaledSquares.resize(b.squares.size());
        for (std::size_t i = 0; i < b.squares.size(); ++i) {
            scaledSquares[i] = b.squares[i] * static_cast<Wide>(count);
        }
        for (Wide& q : total2) {
            q *= static_cast<Wide>(count);
        }
    }
    const Wide* squares = scaled ? scaledSquares.data() : b.squares.data();
    const std::vector<std::uint32_t> doors = RevolvingDoorWays(S);
    const std::uint32_t all = (std::uint32_t{1} << S) - 1;
    std::vector<Score> in(n), out(n);
    std::vector<std::int64_t> out1(sharpe ? n : 0);
    std::vector<Wide> out2(sharpe ? n : 0);
    SharpeBatch batch{path, {}, {}, {}, {}, {}};
    std::uint32_t previous = 0;
    scores.at = 0;
    for (const std::uint32_t mask : doors) {
        const std::uint32_t added = mask & ~previous, removed = previous & ~mask;
        for (std::uint32_t bits = added; bits != 0; bits &= bits - 1) {
            const auto s = static_cast<std::size_t>(std::countr_zero(bits));
            for (std::size_t j = 0; j < n; ++j) {
                in1[j] += b.sums[s * n + j];
                if (sharpe) {
                    in2[j] += squares[s * n + j];
                }
            }
        }
        for (std::uint32_t bits = removed; bits != 0; bits &= bits - 1) {
            const auto s = static_cast<std::size_t>(std::countr_zero(bits));
            for (std::size_t j = 0; j < n; ++j) {
                in1[j] -= b.sums[s * n + j];
                if (sharpe) {
                    in2[j] -= squares[s * n + j];
                }
            }
        }
        previous = mask;
        if (scores.Skips()) {
            ++scores.at;
            continue;
        }
        if constexpr (std::is_same_v<Score, double>) {
            if (sharpe) {
                // The scorer's scores, a batch at a time (see SharpeBatch).
                for (std::size_t j = 0; j < n; ++j) {
                    out1[j] = total[j] - in1[j];
                    out2[j] = total2[j] - in2[j];
                }
                if (scaled) {
                    batch.ScoreScaled(in1.data(), in2.data(), n, count, in.data());
                    batch.ScoreScaled(out1.data(), out2.data(), n, count, out.data());
                } else {
                    batch.Score(in1.data(), in2.data(), n, count, in.data());
                    batch.Score(out1.data(), out2.data(), n, count, out.data());
                }
            }
        }
        if (!sharpe) {
            for (std::size_t j = 0; j < n; ++j) {
                in[j] = scorer(in1[j], Wide{0});
                out[j] = scorer(total[j] - in1[j], Wide{0});
            }
        }
        TakeWay(mask, S, in.data(), out.data(), N, toDouble, hasNone, scores);
        TakeWay(all & ~mask, S, out.data(), in.data(), N, toDouble, hasNone, scores);
        ++scores.at;
    }
}

// Ways of the ratio metric: each half joined from the runs of its blocks in the first and in
// the second half of the blocks, those precomputed for every subset.
// What a way's score needs of a subset of the first or the last S/2 blocks joined: the sum, the
// deepest run and the run at the edge that meets the other half (trailing for the first half,
// leading for the second).
struct HalfRun {
    std::int64_t sum = 0, deep = 0, edge = 0;
};

// The room of RatioWays' tables of halves, in doubles.
std::size_t HalfRunRoom(int S, int N) {
    return 2 * (std::size_t{1} << (S / 2)) * static_cast<std::size_t>(N) * sizeof(HalfRun) /
           sizeof(double);
}

// The halves of every column for every subset of the first and of the last S/2 blocks, made
// once for all the passes: each column's subsets joined in full, then kept as far as the
// scores need them.
struct HalfRuns {
    std::vector<HalfRun> low, high;
};
HalfRuns MakeHalfRuns(const Blocks& b, int S, int N) {
    const auto n = static_cast<std::size_t>(N);
    const int half = S / 2;
    const std::size_t subsets = std::size_t{1} << half;
    HalfRuns h;
    h.low.resize(subsets * n);
    h.high.resize(subsets * n);
    std::vector<Run> lowRuns(subsets), highRuns(subsets);
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t a = 1; a < subsets; ++a) {
            const int last = std::bit_width(a) - 1;
            const std::size_t rest = a ^ (std::size_t{1} << last);
            lowRuns[a] = Join(lowRuns[rest], b.runs[static_cast<std::size_t>(last) * n + j]);
            highRuns[a] =
                Join(highRuns[rest], b.runs[static_cast<std::size_t>(last + half) * n + j]);
        }
        for (std::size_t a = 0; a < subsets; ++a) {
            h.low[a * n + j] = HalfRun{lowRuns[a].sum, lowRuns[a].deep, lowRuns[a].trail};
            h.high[a * n + j] = HalfRun{highRuns[a].sum, highRuns[a].deep, highRuns[a].lead};
        }
    }
    return h;
}

void RatioWays(const HalfRuns& halves, int S, int N, WayScores& scores) {
    const auto n = static_cast<std::size_t>(N);
    const int half = S / 2;
    const std::vector<HalfRun>& low = halves.low;
    const std::vector<HalfRun>& high = halves.high;
    const std::uint32_t lowMask = (std::uint32_t{1} << half) - 1;
    const std::uint32_t all = (std::uint32_t{1} << S) - 1;
    std::vector<double> in(n), out(n);
    auto score = [&](std::uint32_t mask, std::size_t j) {
        const HalfRun& a = low[(mask & lowMask) * n + j];
        const HalfRun& c = high[((mask >> half) & lowMask) * n + j];
        return RatioScore(a.sum + c.sum, std::min({a.deep, c.deep, a.edge + c.edge}));
    };
    scores.at = 0;
    for (const std::uint32_t mask : RevolvingDoorWays(S)) {
        const std::uint32_t other = all & ~mask;
        if (scores.Skips()) {
            ++scores.at;
            continue;
        }
        for (std::size_t j = 0; j < n; ++j) {
            in[j] = score(mask, j);
            out[j] = score(other, j);
        }
        auto same = [](double x) { return x; };
        TakeWay(mask, S, in.data(), out.data(), N, same, true, scores);
        TakeWay(other, S, out.data(), in.data(), N, same, true, scores);
        ++scores.at;
    }
}

// Columns first .. first + count - 1 copied into `out` (rows x count, column by column).
void CopyColumns(const MatrixView& m, int first, int count, std::vector<double>& out) {
    const auto T = static_cast<std::size_t>(m.rows);
    out.resize(T * static_cast<std::size_t>(count));
    for (int t = 0; t < m.rows; ++t) {
        for (int c = 0; c < count; ++c) {
            out[static_cast<std::size_t>(c) * T + static_cast<std::size_t>(t)] = m.At(t, first + c);
        }
    }
}

constexpr int kTile = 64;

// The dot products of the standardised columns, a tile of 2 x 4 at a time over steps in
// chunks; the same operations on every processor (four lanes, no fused multiply-add).
using D4 = lanes::D4;

template <int Unused>
[[gnu::always_inline]] inline void DotTile(const double* const* a, const double* const* b,
                                           std::size_t from, std::size_t to, double* sums) {
    // Eight accumulators and six loads, all in registers (named, not in arrays, so that the
    // compiler keeps them there).
    const double *a0 = a[0], *a1 = a[1], *b0 = b[0], *b1 = b[1], *b2 = b[2], *b3 = b[3];
    D4 s00, s01, s02, s03, s10, s11, s12, s13;
    lanes::Splat(s00, 0.0);
    s01 = s02 = s03 = s10 = s11 = s12 = s13 = s00;
    for (std::size_t t = from; t < to; t += 4) {
        D4 x0, x1, y0, y1, y2, y3;
        lanes::Load(x0, a0 + t);
        lanes::Load(x1, a1 + t);
        lanes::Load(y0, b0 + t);
        lanes::Load(y1, b1 + t);
        lanes::Load(y2, b2 + t);
        lanes::Load(y3, b3 + t);
        s00 += x0 * y0;
        s01 += x0 * y1;
        s02 += x0 * y2;
        s03 += x0 * y3;
        s10 += x1 * y0;
        s11 += x1 * y1;
        s12 += x1 * y2;
        s13 += x1 * y3;
    }
    const D4 all[8] = {s00, s01, s02, s03, s10, s11, s12, s13};
    for (int k = 0; k < 8; ++k) {
        sums[k] += (all[k][0] + all[k][1]) + (all[k][2] + all[k][3]);
    }
}

// One chunk of steps of the dot products: gram[i * gs + j] += the products of columns i and j
// over the chunk's `len` steps (zc: column c at zc + c * len), for i in rows of 2, j in columns of
// 4, i <= j tile-wise, n a multiple of 8. The columns j go in blocks of 64, so that a block of
// the chunk stays in the second-level cache while every pair i passes it.
template <int Unused>
[[gnu::always_inline]] inline void GramChunk(const double* zc, std::size_t n, std::size_t len,
                                             std::size_t gs, double* gram) {
    constexpr std::size_t kBlock = 64;
    for (std::size_t block = 0; block < n; block += kBlock) {
        const std::size_t end = std::min(n, block + kBlock);
        for (std::size_t i = 0; i < end; i += 2) {
            const double* a[2] = {zc + i * len, zc + (i + 1) * len};
            for (std::size_t j = std::max(block, i - i % 4); j < end; j += 4) {
                const double* b[4] = {zc + j * len, zc + (j + 1) * len, zc + (j + 2) * len,
                                      zc + (j + 3) * len};
                double sums[8] = {};
                DotTile<0>(a, b, 0, len, sums);
                for (std::size_t p = 0; p < 2; ++p) {
                    for (std::size_t q = 0; q < 4; ++q) {
                        gram[(i + p) * gs + j + q] += sums[4 * p + q];
                    }
                }
            }
        }
    }
}

void GramChunkPlain(const double* zc, std::size_t n, std::size_t len, std::size_t gs,
                    double* gram) {
    GramChunk<0>(zc, n, len, gs, gram);
}
ZORVANE_TARGET_AVX2 void GramChunkAvx2(const double* zc, std::size_t n, std::size_t len,
                                       std::size_t gs, double* gram) {
    GramChunk<0>(zc, n, len, gs, gram);
}

#ifdef ZORVANE_X86_LANES
// The same sums on processors with 32 vector registers, eight lanes to a register: the chunk is
// laid out in pairs of columns, each four steps of column 2P followed by the same four of column
// 2P + 1, so that one load holds four steps of two columns and a register the four lanes of two
// entries. A tile of 4 x 8 entries keeps 16 such accumulators. Each entry's lanes take the
// same products in the same order as DotTile's, and are added as DotTile adds them, so every
// entry has the bits of GramChunk's.

// Four doubles from p in both halves of a register of eight.
__attribute__((target("avx2,avx512f,avx512vl,avx512dq"))) inline __m512d Twice(const double* p) {
    D4 v;
    lanes::Load(v, p);
    return __m512d(__builtin_shufflevector(v, v, 0, 1, 2, 3, 0, 1, 2, 3));
}

__attribute__((target("avx2,avx512f,avx512vl,avx512dq"))) void
GramChunkAvx512(const double* zp, std::size_t n, std::size_t len, std::size_t gs, double* gram) {
    constexpr std::size_t kBlock = 64;
    const std::size_t groups = len / 4, pairStride = 2 * len;
    for (std::size_t block = 0; block < n; block += kBlock) {
        const std::size_t end = std::min(n, block + kBlock);
        for (std::size_t i = 0; i < end; i += 4) {
            const double* x0 = zp + (i / 2) * pairStride;
            const double* x1 = x0 + 4;
            const double* x2 = x0 + pairStride;
            const double* x3 = x2 + 4;
            for (std::size_t j = std::max(block, i - i % 8); j < end; j += 8) {
                const double* y0 = zp + (j / 2) * pairStride;
                const double* y1 = y0 + pairStride;
                const double* y2 = y1 + pairStride;
                const double* y3 = y2 + pairStride;
                __m512d s00 = _mm512_setzero_pd(), s01 = s00, s02 = s00, s03 = s00;
                __m512d s10 = s00, s11 = s00, s12 = s00, s13 = s00;
                __m512d s20 = s00, s21 = s00, s22 = s00, s23 = s00;
                __m512d s30 = s00, s31 = s00, s32 = s00, s33 = s00;
                for (std::size_t g = 0; g < groups; ++g) {
                    const std::size_t at = 8 * g;
                    const __m512d a0 = Twice(x0 + at);
                    const __m512d a1 = Twice(x1 + at);
                    const __m512d a2 = Twice(x2 + at);
                    const __m512d a3 = Twice(x3 + at);
                    const __m512d b0 = _mm512_loadu_pd(y0 + at);
                    const __m512d b1 = _mm512_loadu_pd(y1 + at);
                    const __m512d b2 = _mm512_loadu_pd(y2 + at);
                    const __m512d b3 = _mm512_loadu_pd(y3 + at);
                    s00 = _mm512_add_pd(s00, _mm512_mul_pd(a0, b0));
                    s01 = _mm512_add_pd(s01, _mm512_mul_pd(a0, b1));
                    s02 = _mm512_add_pd(s02, _mm512_mul_pd(a0, b2));
                    s03 = _mm512_add_pd(s03, _mm512_mul_pd(a0, b3));
                    s10 = _mm512_add_pd(s10, _mm512_mul_pd(a1, b0));
                    s11 = _mm512_add_pd(s11, _mm512_mul_pd(a1, b1));
                    s12 = _mm512_add_pd(s12, _mm512_mul_pd(a1, b2));
                    s13 = _mm512_add_pd(s13, _mm512_mul_pd(a1, b3));
                    s20 = _mm512_add_pd(s20, _mm512_mul_pd(a2, b0));
                    s21 = _mm512_add_pd(s21, _mm512_mul_pd(a2, b1));
                    s22 = _mm512_add_pd(s22, _mm512_mul_pd(a2, b2));
                    s23 = _mm512_add_pd(s23, _mm512_mul_pd(a2, b3));
                    s30 = _mm512_add_pd(s30, _mm512_mul_pd(a3, b0));
                    s31 = _mm512_add_pd(s31, _mm512_mul_pd(a3, b1));
                    s32 = _mm512_add_pd(s32, _mm512_mul_pd(a3, b2));
                    s33 = _mm512_add_pd(s33, _mm512_mul_pd(a3, b3));
                }
                const __m512d all[16] = {s00, s01, s02, s03, s10, s11, s12, s13,
                                         s20, s21, s22, s23, s30, s31, s32, s33};
                for (std::size_t p = 0; p < 4; ++p) {
                    for (std::size_t q = 0; q < 4; ++q) {
                        alignas(64) double l[8];
                        _mm512_store_pd(l, all[4 * p + q]);
                        for (std::size_t h = 0; h < 2; ++h) {
                            const double* v = l + 4 * h;
                            double sum = 0;
                            sum += (v[0] + v[1]) + (v[2] + v[3]);
                            gram[(i + p) * gs + j + 2 * q + h] += sum;
                        }
                    }
                }
            }
        }
    }
}

#endif

} // namespace

const char* MetricName(MatrixMetric metric) {
    switch (metric) {
    case MatrixMetric::kSum:
        return "sum";
    case MatrixMetric::kRatio:
        return "ratio";
    case MatrixMetric::kSharpe:
        break;
    }
    return "sharpe";
}

MatrixView MatrixView::RowMajor(const double* data, int rows, int columns) {
    return MatrixView{data, rows, columns, columns, 1};
}

MatrixView MatrixView::ColumnMajor(const double* data, int rows, int columns) {
    return MatrixView{data, rows, columns, 1, rows};
}

double ToUnits(double x, int k) {
    return UnitScale(k)(x);
}

int UnitExponent(const MatrixView& m) {
    std::vector<double> absolute(static_cast<std::size_t>(m.columns), 0.0);
    ForEach(m, 0, [&](int t, int j, double x) {
        if (!std::isfinite(x)) {
            throw MatrixError(Cell(t, j) + ": " + (std::isnan(x) ? "not a number" : "infinite") +
                              "; every value must be a finite number");
        }
        absolute[static_cast<std::size_t>(j)] += std::fabs(x);
    });
    const double greatest = *std::max_element(absolute.begin(), absolute.end());
    if (!(greatest > 0)) {
        return 0;
    }
    if (std::isinf(greatest)) {
        // Sums beyond the doubles: the unit is found from above.
        int k = 1024 - 62;
        while (!Fits(m, k)) {
            ++k;
        }
        return k;
    }
    // The least k with greatest <= 2^(62 + k) in doubles, then checked exactly: the rounded
    // units may fit one k lower when the sum lies just above a power of two.
    int e = 0;
    const double mantissa = std::frexp(greatest, &e);
    int k = (mantissa == 0.5 ? e - 1 : e) - 62;
    if (greatest <= std::ldexp(1.0 + 0x1p-20, 61 + k) && Fits(m, k - 1)) {
        --k;
        while (Fits(m, k - 1)) {
            --k;
        }
        return k;
    }
    while (!Fits(m, k)) {
        ++k;
    }
    return k;
}

double SharpeScore(std::int64_t s1, Wide s2, std::int64_t n) {
    double upper = 0, low = 0;
    SharpeSpread(s1, s2, static_cast<std::uint64_t>(n), upper, low);
    const double d = upper * 0x1p64 + low;
    if (d == 0) {
        return kNoScore;
    }
    const double count = static_cast<double>(n);
    const double mean = static_cast<double>(s1) / count;
    return mean / std::sqrt(d / (count * (count - 1)));
}

double RatioScore(std::int64_t sum, std::int64_t deep) {
    return deep == 0 ? kNoScore : static_cast<double>(sum) / -static_cast<double>(deep);
}

namespace {

// C(n, k) for n, k <= 20 (0 for k > n), looked up by WayNumber for every way of every pass.
struct ChooseTable {
    int c[kMaxCscvBlocks + 1][kMaxCscvBlocks + 1] = {};
    constexpr ChooseTable() {
        for (int n = 0; n <= kMaxCscvBlocks; ++n) {
            c[n][0] = 1;
            for (int k = 1; k <= n; ++k) {
                c[n][k] = c[n - 1][k - 1] + (k <= n - 1 ? c[n - 1][k] : 0);
            }
        }
    }
    constexpr const int* operator[](int n) const { return c[n]; }
};
constexpr ChooseTable kChoose;

} // namespace

int WayNumber(std::uint32_t mask, int blocks) {
    const int h = blocks / 2;
    int number = 0, taken = 0;
    for (int v = 0; v < blocks && taken < h; ++v) {
        if ((mask >> v) & 1u) {
            ++taken;
        } else {
            // Every set with v in this place, and the same elements before, comes first.
            number += kChoose[blocks - 1 - v][h - taken - 1];
        }
    }
    return number;
}

namespace {

// The columns of EffectiveTrials, standardised a chunk of steps at a time: the room of one
// chunk of them (the columns padded to a multiple of 8).
constexpr std::size_t kChunk = 256;
std::size_t ChunkSize(const MatrixView& m) {
    return (static_cast<std::size_t>(m.columns) + 7) / 8 * 8 * kChunk;
}

// EffectiveTrials with `z` as the room of a chunk of the standardised columns (pages already in
// use are taken over). Each column with spread is standardised, (x - mean) / norm, once per
// chunk of 256 steps as the chunk's products need it (the steps padded with zeros to a multiple
// of 4), so that no copy of the whole matrix is made; the products are summed chunk after chunk.
double EffectiveTrialsIn(const MatrixView& m, std::vector<double>& z, LanePath path) {
    const auto T = static_cast<std::size_t>(m.rows);
    const std::size_t stride = (T + 3) / 4 * 4;
    std::vector<int> spread;
    std::vector<double> means, norms, tile;
    auto keep = [&](int j, double mean, double squares) {
        if (squares > 0) { // else no spread: no correlation
            spread.push_back(j);
            means.push_back(mean);
            norms.push_back(std::sqrt(squares));
        }
    };
    if (m.columnStride == 1) {
        // Rows contiguous: every column's sums in step order, a row at a time.
        const auto N = static_cast<std::size_t>(m.columns);
        std::vector<double> sums(N, 0.0), mean(N), squares(N, 0.0);
        for (std::size_t t = 0; t < T; ++t) {
            const double* row = m.data + static_cast<std::ptrdiff_t>(t) * m.rowStride;
            for (std::size_t j = 0; j < N; ++j) {
                sums[j] += row[j];
            }
        }
        for (std::size_t j = 0; j < N; ++j) {
            mean[j] = sums[j] / static_cast<double>(T);
        }
        for (std::size_t t = 0; t < T; ++t) {
            const double* row = m.data + static_cast<std::ptrdiff_t>(t) * m.rowStride;
            for (std::size_t j = 0; j < N; ++j) {
                squares[j] += (row[j] - mean[j]) * (row[j] - mean[j]);
            }
        }
        for (std::size_t j = 0; j < N; ++j) {
            keep(static_cast<int>(j), mean[j], squares[j]);
        }
    } else {
        for (int first = 0; first < m.columns; first += kTile) {
            const int count = std::min(kTile, m.columns - first);
            CopyColumns(m, first, count, tile);
            for (int c = 0; c < count; ++c) {
                const double* x = tile.data() + static_cast<std::size_t>(c) * T;
                double sum = 0;
                for (std::size_t t = 0; t < T; ++t) {
                    sum += x[t];
                }
                const double mean = sum / static_cast<double>(T);
                double squares = 0;
                for (std::size_t t = 0; t < T; ++t) {
                    squares += (x[t] - mean) * (x[t] - mean);
                }
                keep(first + c, mean, squares);
            }
        }
    }
    const std::size_t n = spread.size();
    if (n < 2) {
        return kNaN;
    }
    std::vector<double>().swap(tile);
    const std::size_t padded = (n + 7) / 8 * 8, gs = padded + 8;
    // The AVX-512 path sums the chunk laid out in pairs of columns (GramChunkAvx512).
    const LanePath lanes = RunnableLanePath(path);
    const bool pairs = lanes == LanePath::kAvx512;
    auto chunkSums = lanes == LanePath::kAvx2 ? GramChunkAvx2 : GramChunkPlain;
#ifdef ZORVANE_X86_LANES
    if (pairs) {
        chunkSums = GramChunkAvx512;
    }
#endif
    std::vector<double> gram(padded * gs, 0.0);
    std::vector<std::ptrdiff_t> at(n);
    std::vector<std::size_t> place(n);
    for (std::size_t c = 0; c < n; ++c) {
        at[c] = static_cast<std::ptrdiff_t>(spread[c]) * m.columnStride;
    }
    for (std::size_t from = 0; from < stride; from += kChunk) {
        const std::size_t len = std::min(stride, from + kChunk) - from;
        z.assign(padded * len, 0.0);
        // Column c's step t at c * len + t, or in pairs of columns four steps at a time; eight
        // columns at a time, so that the lines written stay in the first-level cache.
        for (std::size_t c = 0; c < n; ++c) {
            place[c] = pairs ? (c / 2) * 2 * len + (c % 2) * 4 : c * len;
        }
        const std::size_t last = std::min(T, from + len);
        for (std::size_t first = 0; first < n; first += 8) {
            const std::size_t end = std::min(n, first + 8);
            for (std::size_t t = from; t < last; ++t) {
                const double* row = m.data + static_cast<std::ptrdiff_t>(t) * m.rowStride;
                const std::size_t step = pairs ? ((t - from) / 4) * 8 + (t - from) % 4 : t - from;
                for (std::size_t c = first; c < end; ++c) {
                    z[place[c] + step] = (row[at[c]] - means[c]) / norms[c];
                }
            }
        }
        chunkSums(z.data(), padded, len, gs, gram.data());
    }
    // sum of squared eigenvalues = sum of squared entries; the diagonal counts as 1 each.
    double offDiagonal = 0;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const double c = gram[i * gs + j];
            offDiagonal += c * c;
        }
    }
    const double count = static_cast<double>(n);
    return count * count / (count + 2 * offDiagonal);
}

} // namespace

double EffectiveTrials(const MatrixView& m, LanePath path) {
    std::vector<double> z;
    return EffectiveTrialsIn(m, z, path);
}

MatrixEstimate EstimateMatrix(const MatrixView& m, const MatrixOptions& options) {
    const int S = options.blocks;
    if (S < kMinCscvBlocks || S > kMaxCscvBlocks || S % 2 != 0) {
        throw MatrixError("blocks: an even number from 2 to 20, not " + std::to_string(S));
    }
    if (m.columns < 2) {
        throw MatrixError("columns: at least 2 strategies, not " + std::to_string(m.columns));
    }
    if (m.rows < S) {
        throw MatrixError("rows: at least as many as blocks (" + std::to_string(S) + "), not " +
                          std::to_string(m.rows));
    }
    if (options.trials < MatrixOptions::kEffectiveTrials) {
        throw MatrixError("trials: a positive count or effective, not " +
                          std::to_string(options.trials));
    }
    MatrixEstimate e;
    e.rows = m.rows;
    e.columns = m.columns;
    e.blocks = S;
    e.blockLength = m.rows / S;
    e.leftOut = m.rows % S;
    e.metric = options.metric;
    e.unitExponent = UnitExponent(m);
    const int N = m.columns;
    const int k = e.unitExponent;
    const LanePath lanes = RunnableLanePath(options.lanes);
    // Between the passes, each a small part of the whole (a few tens of milliseconds at
    // 5000 x 1000): a cancel takes effect at the next.
    const auto checkCancel = [&options] {
        if (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed)) {
            throw MatrixCancelled();
        }
    };

    e.ways.assign(static_cast<std::size_t>(Choose(S, S / 2)), MatrixWay{});
    for (std::size_t w = 0; w < e.ways.size(); ++w) {
        e.ways[w].number = static_cast<int>(w);
    }
    checkCancel();
    const Blocks b = BlockFigures(m, S, e.blockLength, e.leftOut, k, options.metric);
    checkCancel();
    const std::int64_t half = static_cast<std::int64_t>(S / 2) * e.blockLength;
    const double unit = k >= -1022 ? std::ldexp(1.0, k) : 0.0;
    HalfRuns halves; // the ratio metric's, made by its first pass
    auto passOverWays = [&](WayScores& scores) {
        switch (options.metric) {
        case MatrixMetric::kSum:
            SumWays<std::int64_t>(
                b, S, N, [](std::int64_t s, Wide) { return s; },
                [k, unit](std::int64_t s) {
                    // A whole count times a normal 2^k is exact, as ldexp is.
                    return k >= -1022 ? static_cast<double>(s) * unit
                                      : std::ldexp(static_cast<double>(s), k);
                },
                false, 0, false, lanes, scores);
            break;
        case MatrixMetric::kSharpe:
            SumWays<double>(
                b, S, N, [half](std::int64_t s, Wide q) { return SharpeScore(s, q, half); },
                [](double x) { return x; }, true, half, true, lanes, scores);
            break;
        case MatrixMetric::kRatio:
            if (halves.low.empty()) {
                halves = MakeHalfRuns(b, S, N);
            }
            RatioWays(halves, S, N, scores);
            break;
        }
    };
    // The pool of held-out scores (all N of every way) is kept as far as it is no larger than
    // half the matrix (or 16 MiB for a matrix of less than 32 MiB), less the tables the ratio
    // metric's passes hold: all of it, or that of the first masks of the passes, the rest made
    // again by a pass over the other ways each time it is read, so that the estimate with the
    // matrix and the program's own pages stays within twice the matrix.
    const std::size_t poolSize = e.ways.size() * static_cast<std::size_t>(N);
    const std::size_t room =
        std::max(static_cast<std::size_t>(m.rows) * static_cast<std::size_t>(N),
                 std::size_t{1} << 22) /
        2;
    // (The tables counted one and a half times: with them counted once, the peak of a matrix
    // read from CSV was 4 MB above that of the same matrix from .npy, beyond twice the matrix.)
    const std::size_t tables =
        options.metric == MatrixMetric::kRatio ? HalfRunRoom(S, N) / 2 * 3 : 0;
    const std::size_t limit = options.keepPoolUpTo > 0 ? options.keepPoolUpTo
                              : room > tables          ? room - tables
                                                       : 0;
    const bool keep = poolSize <= limit;
    const std::size_t masks = e.ways.size() / 2;
    const std::size_t perMask = 2 * static_cast<std::size_t>(N);
    const std::size_t storeMasks = keep ? masks : std::min(masks, limit / perMask);
    std::vector<double> pooled;
    pooled.reserve(std::max(storeMasks * perMask, ChunkSize(m)));
    WayScores choose{&e.ways, nullptr, &pooled};
    choose.storeMasks = storeMasks;
    choose.path = lanes;
    passOverWays(choose);
    checkCancel();
    if (!b.moved) {
        // Nothing earns or loses a unit on the rows used: no way has a choice (no estimate),
        // as the Sharpe and ratio metrics find by themselves.
        for (MatrixWay& way : e.ways) {
            way = MatrixWay{way.number, way.mask};
        }
        pooled.clear();
    }
    Summarize(
        e,
        [&](const std::function<void(std::span<const double>)>& visit) {
            // The kept pool in spans of many ways (what the reader does per span is then spread
            // over more values).
            constexpr std::size_t kSpan = 8192;
            for (std::size_t at = 0; at < pooled.size(); at += kSpan) {
                visit({pooled.data() + at, std::min(kSpan, pooled.size() - at)});
            }
            if (storeMasks < masks && b.moved) {
                WayScores pool{&e.ways, &visit};
                pool.skipMasks = storeMasks;
                pool.path = lanes;
                passOverWays(pool);
            }
        },
        lanes);

    halves = HalfRuns{};
    checkCancel();

    // The deflated Sharpe ratio of the column with the greatest full-sample SR.
    std::vector<Sharpe> sharpes(static_cast<std::size_t>(N));
    std::vector<double> tile;
    const auto T = static_cast<std::size_t>(m.rows);
    for (int first = 0; first < N; first += kTile) {
        const int count = std::min(kTile, N - first);
        CopyColumns(m, first, count, tile);
        for (int c = 0; c < count; ++c) {
            sharpes[static_cast<std::size_t>(first + c)] =
                SharpeOf({tile.data() + static_cast<std::size_t>(c) * T, T});
        }
    }
    for (int j = 0; j < N; ++j) {
        const Sharpe& s = sharpes[static_cast<std::size_t>(j)];
        if (s.defined &&
            (e.best < 0 || s.ratio > sharpes[static_cast<std::size_t>(e.best)].ratio)) {
            e.best = j;
        }
    }
    // The pool's room serves the standardised columns.
    checkCancel();
    e.effectiveTrials = EffectiveTrialsIn(m, pooled, lanes);
    checkCancel();
    e.trials = options.trials == MatrixOptions::kEffectiveTrials ? e.effectiveTrials
               : options.trials > 0                              ? options.trials
                                                                 : N;
    if (std::isnan(e.trials)) {
        e.trials = N; // fewer than two columns vary: no deflated ratio either way
    }
    const DeflatedSharpe d = DeflateSharpes(sharpes, m.rows, e.best, e.trials);
    e.withoutSharpe = d.withoutSharpe;
    e.variance = d.variance;
    e.sr0 = d.sr0;
    e.dsr = d.dsr;
    if (e.best >= 0) {
        e.bestSharpe = d.chosen;
        const double sr = d.chosen.ratio;
        const double spread = 1 - d.chosen.skewness * sr + (d.chosen.kurtosis - 1) / 4 * sr * sr;
        if (spread > 0) {
            e.psr = NormalDistribution(sr * std::sqrt(static_cast<double>(m.rows) - 1) /
                                       std::sqrt(spread));
            if (sr > 0) {
                const double z = NormalQuantile(0.95) / sr;
                e.minTrl = 1 + spread * z * z;
            }
        }
    }
    return e;
}

} // namespace zorvane::research

#include "research/cscv.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include <atomic>
#include <limits>

#include "core/detail/lane_path.h"
#include "research/lanes.h"
#include "study/overfitting.h"

namespace zorvane::research {

namespace {

using Run = CscvWorkspace::Run;

// Appends the k-subsets of {0 .. n-1}, each joined with `added`, in revolving-door order or
// its reverse. The order is that of n - 1 elements taken k, then of n - 1 taken k - 1 in reverse
// with element n - 1 added, so neighbours differ in one element in and one out, also across
// the seam.
void AppendDoor(int n, int k, bool reversed, std::uint32_t added, std::vector<std::uint32_t>& out) {
    if (k == 0) {
        out.push_back(added);
        return;
    }
    if (k == n) {
        out.push_back(added | ((std::uint32_t{1} << n) - 1));
        return;
    }
    const std::uint32_t top = std::uint32_t{1} << (n - 1);
    if (!reversed) {
        AppendDoor(n - 1, k, false, added, out);
        AppendDoor(n - 1, k - 1, true, added | top, out);
    } else {
        AppendDoor(n - 1, k - 1, false, added | top, out);
        AppendDoor(n - 1, k, true, added, out);
    }
}

constexpr double kUnitsPerIncome = 0x1p30;
constexpr double kNone = kNoScore;

// Whole units of four settings' incomes x, as std::round(x * 2^30) gives them (halves away from
// zero), with their magnitudes, and the lanes whose |x| is above 2^23 or not a number marked in
// outOfRange. |y| is rounded to the nearest whole number, halves to even, by adding and taking away
// 2^52 (from 2^52 on it is whole already); a half rounded down is moved up, and the sign is put
// back. The difference |y| - r is exact: both are multiples of the last place of |y|, at most 1/2
// apart.
template <class V, class M>
[[gnu::always_inline]] inline void Units(const V& x, V& q, V& magnitude, M& outOfRange) {
    V scale, reach, shift, half, one;
    M signBit;
    lanes::Splat(scale, kUnitsPerIncome);
    lanes::Splat(reach, kIncomeReach * kUnitsPerIncome);
    lanes::Splat(shift, 0x1p52);
    lanes::Splat(half, 0.5);
    lanes::Splat(one, 1.0);
    lanes::SplatMask(signBit, std::numeric_limits<std::int64_t>::min());
    const V y = x * scale;
    const M bits = reinterpret_cast<M>(y);
    const V a = reinterpret_cast<V>(bits & ~signBit);
    outOfRange |= ~(a <= reach);
    V r = (a + shift) - shift;
    r = a < shift ? r : a;
    r = a - r == half ? r + one : r;
    magnitude = r;
    q = reinterpret_cast<V>(reinterpret_cast<M>(r) | (bits & signBit));
}

// The block sums of a group's incomes in whole units (scaled back to 2^-30 each, exactly: stage
// holds blocks x 4), the sums of their magnitudes in units (exact up to 2^53) and the lanes out of
// range. Any order of the additions gives the same sums, as all are whole numbers below 2^53 in
// a setting whose incomes are in range; two chains per lane halve the wait for each addition.
template <class V, class M>
[[gnu::always_inline]] inline void IncomeBlocks(const double* x, int S, int T, double* stage,
                                                double* absolute, std::int64_t* outOfRange) {
    constexpr int W = lanes::kWidth<V>;
    constexpr int P = kGroupLanes / W;
    V magnitudes[P][2];
    M bad[P];
    V unit;
    lanes::Splat(unit, kIncomeUnit);
    for (int p = 0; p < P; ++p) {
        lanes::Splat(magnitudes[p][0], 0.0);
        lanes::Splat(magnitudes[p][1], 0.0);
        lanes::SplatMask(bad[p], 0);
    }
    for (int b = 0; b < S; ++b) {
        V sums[P][2];
        for (int p = 0; p < P; ++p) {
            lanes::Splat(sums[p][0], 0.0);
            lanes::Splat(sums[p][1], 0.0);
        }
        int t = 0;
        for (; t + 2 <= T; t += 2) {
            for (int h = 0; h < 2; ++h) {
                for (int p = 0; p < P; ++p) {
                    V v, q, m;
                    lanes::Load(v, x + kGroupLanes * (t + h) + W * p);
                    Units(v, q, m, bad[p]);
                    sums[p][h] += q;
                    magnitudes[p][h] += m;
                }
            }
        }
        for (; t < T; ++t) {
            for (int p = 0; p < P; ++p) {
                V v, q, m;
                lanes::Load(v, x + kGroupLanes * t + W * p);
                Units(v, q, m, bad[p]);
                sums[p][0] += q;
                magnitudes[p][0] += m;
            }
        }
        x += static_cast<std::ptrdiff_t>(kGroupLanes) * T;
        for (int p = 0; p < P; ++p) {
            lanes::Store(stage + kGroupLanes * b + W * p, (sums[p][0] + sums[p][1]) * unit);
        }
    }
    for (int p = 0; p < P; ++p) {
        lanes::Store(absolute + W * p, magnitudes[p][0] + magnitudes[p][1]);
        std::memcpy(outOfRange + W * p, &bad[p], sizeof(M));
    }
}

// The ratio criterion's summary of each block (Join of the steps' runs, lane by lane, with the
// fields scaled back to 2^-30 each: stage holds blocks x 5 fields x 4, the flat field all ones or
// 0), and the magnitudes and range as above.
template <class V, class M>
[[gnu::always_inline]] inline void RatioBlocks(const double* x, int S, int T, double* stage,
                                               double* absolute, std::int64_t* outOfRange) {
    constexpr int W = lanes::kWidth<V>;
    constexpr int P = kGroupLanes / W;
    V magnitudes[P];
    M bad[P];
    V unit, zero;
    lanes::Splat(unit, kIncomeUnit);
    lanes::Splat(zero, 0.0);
    for (int p = 0; p < P; ++p) {
        lanes::Splat(magnitudes[p], 0.0);
        lanes::SplatMask(bad[p], 0);
    }
    for (int b = 0; b < S; ++b) {
        V sum[P], lead[P], trail[P], deep[P];
        M flat[P];
        for (int p = 0; p < P; ++p) {
            sum[p] = zero;
            lead[p] = zero;
            trail[p] = zero;
            deep[p] = zero;
            lanes::SplatMask(flat[p], -1);
        }
        for (int t = 0; t < T; ++t) {
            for (int p = 0; p < P; ++p) {
                V v, q, m;
                lanes::Load(v, x + kGroupLanes * t + W * p);
                Units(v, q, m, bad[p]);
                magnitudes[p] += m;
                // Join(run so far, the step's run): the step is flat when it does not rise.
                const M stepFlat = q <= zero;
                const V run = stepFlat != 0 ? q : zero;
                const V across = trail[p] + run;
                V deepest = run < deep[p] ? run : deep[p];
                deepest = across < deepest ? across : deepest;
                lead[p] = flat[p] != 0 ? sum[p] + run : lead[p];
                trail[p] = stepFlat != 0 ? trail[p] + q : zero;
                deep[p] = deepest;
                sum[p] = sum[p] + q;
                flat[p] = flat[p] & stepFlat;
            }
        }
        x += static_cast<std::ptrdiff_t>(kGroupLanes) * T;
        double* out = stage + 5 * kGroupLanes * b;
        for (int p = 0; p < P; ++p) {
            lanes::Store(out + W * p, sum[p] * unit);
            lanes::Store(out + kGroupLanes + W * p, reinterpret_cast<V>(flat[p]));
            lanes::Store(out + 2 * kGroupLanes + W * p, lead[p] * unit);
            lanes::Store(out + 3 * kGroupLanes + W * p, trail[p] * unit);
            lanes::Store(out + 4 * kGroupLanes + W * p, deep[p] * unit);
        }
    }
    for (int p = 0; p < P; ++p) {
        lanes::Store(absolute + W * p, magnitudes[p]);
        std::memcpy(outOfRange + W * p, &bad[p], sizeof(M));
    }
}

void IncomeBlocksPlain(const double* x, int S, int T, double* stage, double* absolute,
                       std::int64_t* outOfRange) {
    IncomeBlocks<lanes::D2, lanes::I2>(x, S, T, stage, absolute, outOfRange);
}
__attribute__((target("avx2"))) void IncomeBlocksAvx2(const double* x, int S, int T, double* stage,
                                                      double* absolute, std::int64_t* outOfRange) {
    IncomeBlocks<lanes::D4, lanes::I4>(x, S, T, stage, absolute, outOfRange);
}
void RatioBlocksPlain(const double* x, int S, int T, double* stage, double* absolute,
                      std::int64_t* outOfRange) {
    RatioBlocks<lanes::D2, lanes::I2>(x, S, T, stage, absolute, outOfRange);
}
__attribute__((target("avx2"))) void RatioBlocksAvx2(const double* x, int S, int T, double* stage,
                                                     double* absolute, std::int64_t* outOfRange) {
    RatioBlocks<lanes::D4, lanes::I4>(x, S, T, stage, absolute, outOfRange);
}

// Whether a lane's magnitudes add up to at most 2^53 units, counted step by step in integers:
// for the rare lane whose sum of doubles reached 2^53, where rounding could hide the excess.
bool WithinReach(const double* x, int lane, std::size_t steps) {
    constexpr std::int64_t kReachUnits = std::int64_t{1} << 53;
    std::int64_t absolute = 0;
    for (std::size_t t = 0; t < steps; ++t) {
        const double q = IncomeInUnits(x[kGroupLanes * t + static_cast<std::size_t>(lane)]);
        absolute += static_cast<std::int64_t>(std::fabs(q) * kUnitsPerIncome);
        if (absolute > kReachUnits) {
            return false;
        }
    }
    return true;
}

// Ways with a choice and of those the over-fitted ones, counted in registers.
struct Tally {
    int chosen = 0;
    int overfit = 0;
};

// A way's choices, left for the next way's pass to rank: each choice's score on the other half
// (NaN, which nothing is below or equal to, without a choice).
struct Targets {
    double heldOut = std::numeric_limits<double>::quiet_NaN();
    double inSample = std::numeric_limits<double>::quiet_NaN();
    bool haveIn = false;
    bool haveOut = false;
};

// The greatest score of a way's half and its first position, from lanes each holding its
// greatest and the first position of it: the greatest spread to every lane, then the
// least position among the lanes that hold it (no lane-by-lane merge of positions).
template <class V>
[[gnu::always_inline]] inline void FirstGreatest(const V& best, const V& at, double& greatest,
                                                 int& position) {
    V g = best;
    lanes::SpreadGreatest(g);
    V none;
    lanes::Splat(none, std::numeric_limits<double>::infinity());
    V p = best == g ? at : none;
    lanes::SpreadLeast(p);
    greatest = g[0];
    position = greatest > kNone ? static_cast<int>(p[0]) : -1;
}

// Twice the count of a way's scores below its choices' plus the ones equal to them (the number
// below plus the number at most it), lane by lane, added into rankOut (held-out scores against
// the in-sample choice's) and rankIn (in-sample scores against the held-out choice's).
template <class V, class M>
[[gnu::always_inline]] inline void CountRanks(const V& v, const V& o, const V& inSampleTarget,
                                              const V& heldOutTarget, M& rankIn, M& rankOut) {
    rankOut -= o < heldOutTarget;
    rankOut -= o <= heldOutTarget;
    rankIn -= v < inSampleTarget;
    rankIn -= v <= inSampleTarget;
}

// The tally of the way whose choices are `targets` from its rank counts: AtOrBelowMiddle, 2
// below + equal <= K.
inline void TallyWay(const Targets& targets, std::int64_t twiceIn, std::int64_t twiceOut, int K,
                     Tally& tally) {
    if (targets.haveIn) {
        ++tally.chosen;
        tally.overfit += twiceOut <= K ? 1 : 0;
    }
    if (targets.haveOut) {
        ++tally.chosen;
        tally.overfit += twiceIn <= K ? 1 : 0;
    }
}

// One pass of a way over the settings: `source` gives the scores of both halves the way before
// left (stored in in and out, or taken again) and the way's own of the settings k .. k + W - 1
// (Chunk) or of one setting (At), stores the way's own in in and out, and keeps their greatest
// values. The scores left are ranked in the same pass against the way before's choices
// (`targets`, tallied here), so that a way reads its arrays once; then `targets` become this
// way's. Each half's choice when it is the in-sample one is the first setting of its greatest
// score when that beats -100000 (the search's first strictly better rule).
template <class V, class M, class Source>
[[gnu::always_inline]] inline void WayPass(Source& source, const double* positions, double* in,
                                           double* out, int K, Targets& targets, Tally& tally) {
    constexpr int W = lanes::kWidth<V>;
    const int body = K - K % W;
    // Each lane keeps its greatest score and the first position of it: a position is taken
    // where a score beats the greatest so far, the same comparison choosing the greater (MAXPD
    // keeps the one before among equals). One chain of them: each step waits a cycle, and the
    // registers of a second chain would spill.
    V bestIn, bestOut, atIn, atOut;
    lanes::Splat(bestIn, kNone);
    lanes::Splat(bestOut, kNone);
    lanes::Splat(atIn, -1.0);
    lanes::Splat(atOut, -1.0);
    V heldOutTarget, inSampleTarget;
    lanes::Splat(heldOutTarget, targets.heldOut);
    lanes::Splat(inSampleTarget, targets.inSample);
    // One count each: the additions do not wait long, and the registers are wanted.
    M rankOut, rankIn;
    lanes::SplatMask(rankOut, 0);
    lanes::SplatMask(rankIn, 0);
    int k = 0;
    for (; k < body; k += W) {
        V before, beforeOut, v, o, position;
        source.Chunk(k, before, beforeOut, v, o);
        CountRanks(before, beforeOut, inSampleTarget, heldOutTarget, rankIn, rankOut);
        lanes::Load(position, positions + k);
        lanes::Store(in + k, v);
        if constexpr (Source::kStoresHeldOut) {
            lanes::Store(out + k, o);
        }
        atIn = v > bestIn ? position : atIn;
        atOut = o > bestOut ? position : atOut;
        lanes::MaxInto(bestIn, v);
        lanes::MaxInto(bestOut, o);
    }
    double greatestIn = kNone, greatestOut = kNone;
    int chosenIn = -1, chosenOut = -1;
    FirstGreatest(bestIn, atIn, greatestIn, chosenIn);
    FirstGreatest(bestOut, atOut, greatestOut, chosenOut);
    std::int64_t twiceOut = lanes::Sum(rankOut);
    std::int64_t twiceIn = lanes::Sum(rankIn);
    const double xo = targets.heldOut, xi = targets.inSample;
    for (; k < K; ++k) {
        const double before = in[k], beforeOut = out[k]; // the tail is stored either way
        twiceOut += (beforeOut < xo ? 1 : 0) + (beforeOut <= xo ? 1 : 0);
        twiceIn += (before < xi ? 1 : 0) + (before <= xi ? 1 : 0);
        double v, o;
        source.At(k, v, o);
        in[k] = v;
        out[k] = o;
        if (v > greatestIn) {
            greatestIn = v;
            chosenIn = k;
        }
        if (o > greatestOut) {
            greatestOut = o;
            chosenOut = k;
        }
    }
    TallyWay(targets, twiceIn, twiceOut, K, tally);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    targets.haveIn = greatestIn > kNone;
    targets.haveOut = greatestOut > kNone;
    targets.heldOut = targets.haveIn ? source.HeldOut(out, chosenIn) : nan;
    targets.inSample = targets.haveOut ? in[chosenOut] : nan;
}

// The rank counts of the last way, whose scores are in in and out (or taken again by `source`),
// against its choices, tallied.
template <class V, class M, class Source>
[[gnu::always_inline]] inline void LastRanks(const Source& source, const double* in,
                                             const double* out, int K, const Targets& targets,
                                             Tally& tally) {
    if (!targets.haveIn && !targets.haveOut) {
        return;
    }
    constexpr int W = lanes::kWidth<V>;
    const int body = K - K % W;
    V heldOutTarget, inSampleTarget;
    lanes::Splat(heldOutTarget, targets.heldOut);
    lanes::Splat(inSampleTarget, targets.inSample);
    M rankOut, rankIn;
    lanes::SplatMask(rankOut, 0);
    lanes::SplatMask(rankIn, 0);
    int k = 0;
    for (; k < body; k += W) {
        V v, o;
        lanes::Load(v, in + k);
        source.HeldOut(out, k, o);
        CountRanks(v, o, inSampleTarget, heldOutTarget, rankIn, rankOut);
    }
    std::int64_t twiceOut = lanes::Sum(rankOut);
    std::int64_t twiceIn = lanes::Sum(rankIn);
    const double xo = targets.heldOut, xi = targets.inSample;
    for (; k < K; ++k) {
        twiceOut += (out[k] < xo ? 1 : 0) + (out[k] <= xo ? 1 : 0);
        twiceIn += (in[k] < xi ? 1 : 0) + (in[k] <= xi ? 1 : 0);
    }
    TallyWay(targets, twiceIn, twiceOut, K, tally);
}

// The income criterion's scores of a way: in holds the way before's in-sample sums (the first
// way's for the first), the way adds the block taken in and subtracts the one taken out (zero
// rows for the first), and the held-out sums are the totals minus them.
template <class V> struct IncomeSource {
    // The held-out sums are not stored: the ranks are counted on them taken again from the
    // totals, the same subtraction of the same values.
    static constexpr bool kStoresHeldOut = false;
    const double* in;
    const double* added;
    const double* removed;
    const double* total;
    int body;

    [[gnu::always_inline]] void HeldOut(const double* out, int k, V& o) const {
        V v, t;
        lanes::Load(v, in + k);
        lanes::Load(t, total + k);
        o = t - v;
        (void)out;
    }
    [[gnu::always_inline]] double HeldOut(const double* out, int k) const {
        return k < body ? total[k] - in[k] : out[k];
    }

    [[gnu::always_inline]] void Chunk(int k, V& before, V& beforeOut, V& v, V& o) const {
        V a, r, t;
        lanes::Load(before, in + k);
        lanes::Load(a, added + k);
        lanes::Load(r, removed + k);
        lanes::Load(t, total + k);
        beforeOut = t - before;
        v = before + a - r;
        o = t - v;
    }
    [[gnu::always_inline]] void At(int k, double& v, double& o) const {
        v = in[k] + added[k] - removed[k];
        o = total[k] - v;
    }
};

template <class V, class M>
[[gnu::always_inline]] inline void IncomeWays(const std::uint32_t* ways, std::size_t count,
                                              const double* blockSums, const double* zeros,
                                              const double* total, const double* positions,
                                              double* in, double* out, int K, CscvResult& result) {
    const auto k0 = static_cast<std::size_t>(K);
    Tally tally;
    Targets targets;
    std::uint32_t previous = ways[0];
    const IncomeSource<V> last{in, zeros, zeros, total, K - K % lanes::kWidth<V>};
    for (std::size_t w = 0; w < count; ++w) {
        const std::uint32_t mask = ways[w];
        IncomeSource<V> source = last;
        if (mask != previous) {
            source.added =
                blockSums + static_cast<std::size_t>(std::countr_zero(mask & ~previous)) * k0;
            source.removed =
                blockSums + static_cast<std::size_t>(std::countr_zero(previous & ~mask)) * k0;
            previous = mask;
        }
        WayPass<V, M>(source, positions, in, out, K, targets, tally);
    }
    LastRanks<V, M>(last, in, out, K, targets, tally);
    result.chosen += tally.chosen;
    result.overfit += tally.overfit;
}

void IncomeWaysPlain(const std::uint32_t* ways, std::size_t count, const double* blockSums,
                     const double* zeros, const double* total, const double* positions, double* in,
                     double* out, int K, CscvResult& result) {
    IncomeWays<lanes::D2, lanes::I2>(ways, count, blockSums, zeros, total, positions, in, out, K,
                                     result);
}
__attribute__((target("avx2"))) void IncomeWaysAvx2(const std::uint32_t* ways, std::size_t count,
                                                    const double* blockSums, const double* zeros,
                                                    const double* total, const double* positions,
                                                    double* in, double* out, int K,
                                                    CscvResult& result) {
    IncomeWays<lanes::D4, lanes::I4>(ways, count, blockSums, zeros, total, positions, in, out, K,
                                     result);
}

// The columns of the runs of one half's subset (offset a * K for subset a).
struct HalfColumns {
    const double* sum;
    const double* lead;
    const double* trail;
    const double* deep;
};

HalfColumns ColumnsAt(const CscvWorkspace::Columns& c, std::size_t offset) {
    return {c.sum.data() + offset, c.lead.data() + offset, c.trail.data() + offset,
            c.deep.data() + offset};
}

// Ratio score of setting k whose first part's runs are at `low` and second part's at `high`:
// the joined sum over the deepest run of the two parts joined in order, -100000 for none.
inline double JoinedScore(const HalfColumns& low, const HalfColumns& high, int k) {
    const double sum = low.sum[k] + high.sum[k];
    const double across = low.trail[k] + high.lead[k];
    const double deeper = low.deep[k] < high.deep[k] ? low.deep[k] : high.deep[k];
    const double drawdown = -(across < deeper ? across : deeper);
    return drawdown == 0 ? kNone : sum / drawdown;
}

template <class V>
[[gnu::always_inline]] inline void JoinedScores(const HalfColumns& low, const HalfColumns& high,
                                                int k, V& score) {
    V sa, sb, ta, lb, da, db, zero, none;
    lanes::Load(sa, low.sum + k);
    lanes::Load(sb, high.sum + k);
    lanes::Load(ta, low.trail + k);
    lanes::Load(lb, high.lead + k);
    lanes::Load(da, low.deep + k);
    lanes::Load(db, high.deep + k);
    lanes::Splat(zero, 0.0);
    lanes::Splat(none, kNone);
    const V sum = sa + sb;
    const V across = ta + lb;
    const V deeper = da < db ? da : db;
    const V drawdown = -(across < deeper ? across : deeper);
    // Divided in every lane; a zero drawdown's quotient is dropped.
    const V ratio = sum / drawdown;
    score = drawdown == zero ? none : ratio;
}

// The ratio criterion's scores of a way: both halves joined from the subsets' runs.
template <class V> struct RatioSource {
    static constexpr bool kStoresHeldOut = true;
    HalfColumns inLow, inHigh, outLow, outHigh;
    const double* in;
    const double* out;

    [[gnu::always_inline]] void HeldOut(const double* out, int k, V& o) const {
        lanes::Load(o, out + k);
    }
    [[gnu::always_inline]] double HeldOut(const double* out, int k) const { return out[k]; }

    [[gnu::always_inline]] void Chunk(int k, V& before, V& beforeOut, V& v, V& o) const {
        lanes::Load(before, in + k);
        lanes::Load(beforeOut, out + k);
        JoinedScores(inLow, inHigh, k, v);
        JoinedScores(outLow, outHigh, k, o);
    }
    [[gnu::always_inline]] void At(int k, double& v, double& o) const {
        v = JoinedScore(inLow, inHigh, k);
        o = JoinedScore(outLow, outHigh, k);
    }
};

template <class V, class M>
[[gnu::always_inline]] inline void
RatioWays(const std::uint32_t* ways, std::size_t count, const CscvWorkspace::Columns& lowHalf,
          const CscvWorkspace::Columns& highHalf, int half, const double* positions, double* in,
          double* out, int K, CscvResult& result) {
    const auto k0 = static_cast<std::size_t>(K);
    const std::uint32_t lowMask = (std::uint32_t{1} << half) - 1;
    Tally tally;
    Targets targets;
    for (std::size_t w = 0; w < count; ++w) {
        const std::uint32_t mask = ways[w];
        const RatioSource<V> source{ColumnsAt(lowHalf, (mask & lowMask) * k0),
                                    ColumnsAt(highHalf, (mask >> half) * k0),
                                    ColumnsAt(lowHalf, (~mask & lowMask) * k0),
                                    ColumnsAt(highHalf, ((~mask >> half) & lowMask) * k0),
                                    in,
                                    out};
        WayPass<V, M>(source, positions, in, out, K, targets, tally);
    }
    LastRanks<V, M>(RatioSource<V>{}, in, out, K, targets, tally);
    result.chosen += tally.chosen;
    result.overfit += tally.overfit;
}

void RatioWaysPlain(const std::uint32_t* ways, std::size_t count,
                    const CscvWorkspace::Columns& lowHalf, const CscvWorkspace::Columns& highHalf,
                    int half, const double* positions, double* in, double* out, int K,
                    CscvResult& result) {
    RatioWays<lanes::D2, lanes::I2>(ways, count, lowHalf, highHalf, half, positions, in, out, K,
                                    result);
}
__attribute__((target("avx2"))) void RatioWaysAvx2(const std::uint32_t* ways, std::size_t count,
                                                   const CscvWorkspace::Columns& lowHalf,
                                                   const CscvWorkspace::Columns& highHalf, int half,
                                                   const double* positions, double* in, double* out,
                                                   int K, CscvResult& result) {
    RatioWays<lanes::D4, lanes::I4>(ways, count, lowHalf, highHalf, half, positions, in, out, K,
                                    result);
}

// Row `row` of `to` = Join(row `rest` of `from`, row `block` of `blocks`), each row K long,
// lane by lane as Join does it.
template <class V, class M>
[[gnu::always_inline]] inline void JoinRows(const CscvWorkspace::Columns& from, std::size_t rest,
                                            const CscvWorkspace::Columns& blocks, std::size_t block,
                                            CscvWorkspace::Columns& to, std::size_t row, int K) {
    constexpr int W = lanes::kWidth<V>;
    const auto k0 = static_cast<std::size_t>(K);
    const std::size_t a = rest * k0, b = block * k0, r = row * k0;
    std::size_t k = 0;
    for (; k + W <= k0; k += W) {
        V aSum, aLead, aTrail, aDeep, bSum, bLead, bTrail, bDeep;
        M aFlat, bFlat;
        lanes::Load(aSum, from.sum.data() + a + k);
        lanes::Load(aLead, from.lead.data() + a + k);
        lanes::Load(aTrail, from.trail.data() + a + k);
        lanes::Load(aDeep, from.deep.data() + a + k);
        std::memcpy(&aFlat, from.flat.data() + a + k, sizeof(M));
        lanes::Load(bSum, blocks.sum.data() + b + k);
        lanes::Load(bLead, blocks.lead.data() + b + k);
        lanes::Load(bTrail, blocks.trail.data() + b + k);
        lanes::Load(bDeep, blocks.deep.data() + b + k);
        std::memcpy(&bFlat, blocks.flat.data() + b + k, sizeof(M));
        const V across = aTrail + bLead;
        V deep = bDeep < aDeep ? bDeep : aDeep;
        deep = across < deep ? across : deep;
        const M flat = aFlat & bFlat;
        lanes::Store(to.sum.data() + r + k, aSum + bSum);
        lanes::Store(to.lead.data() + r + k, aFlat != 0 ? aSum + bLead : aLead);
        lanes::Store(to.trail.data() + r + k, bFlat != 0 ? aTrail + bSum : bTrail);
        lanes::Store(to.deep.data() + r + k, deep);
        std::memcpy(to.flat.data() + r + k, &flat, sizeof(M));
    }
    for (; k < k0; ++k) {
        to.Set(r + k, Join(from.At(a + k), blocks.At(b + k)));
    }
}

// Runs of every subset of the first half and of the second half (row 0, the empty subset,
// already set), each built from the subset without its last block.
template <class V, class M>
[[gnu::always_inline]] inline void SubsetRuns(const CscvWorkspace::Columns& blocks, int half, int K,
                                              CscvWorkspace::Columns& low,
                                              CscvWorkspace::Columns& high) {
    const std::size_t subsets = std::size_t{1} << half;
    for (std::size_t a = 1; a < subsets; ++a) {
        const int last = std::bit_width(a) - 1;
        const std::size_t rest = a ^ (std::size_t{1} << last);
        JoinRows<V, M>(low, rest, blocks, static_cast<std::size_t>(last), low, a, K);
        JoinRows<V, M>(high, rest, blocks, static_cast<std::size_t>(last + half), high, a, K);
    }
}

void SubsetRunsPlain(const CscvWorkspace::Columns& blocks, int half, int K,
                     CscvWorkspace::Columns& low, CscvWorkspace::Columns& high) {
    SubsetRuns<lanes::D2, lanes::I2>(blocks, half, K, low, high);
}
__attribute__((target("avx2"))) void SubsetRunsAvx2(const CscvWorkspace::Columns& blocks, int half,
                                                    int K, CscvWorkspace::Columns& low,
                                                    CscvWorkspace::Columns& high) {
    SubsetRuns<lanes::D4, lanes::I4>(blocks, half, K, low, high);
}

void Conclude(CscvResult& result) {
    if (result.chosen == 0) {
        result.status = CscvStatus::kNoChoice;
    } else {
        result.estimate = static_cast<double>(result.overfit) / result.chosen;
    }
}

} // namespace

void CscvWorkspace::Columns::Resize(std::size_t n) {
    sum.resize(n);
    lead.resize(n);
    trail.resize(n);
    deep.resize(n);
    flat.resize(n);
}

CscvWorkspace::Run CscvWorkspace::Columns::At(std::size_t i) const {
    return Run{sum[i], flat[i] != 0, lead[i], trail[i], deep[i]};
}

void CscvWorkspace::Columns::Set(std::size_t i, const Run& run) {
    sum[i] = run.sum;
    flat[i] = run.flat ? -1 : 0;
    lead[i] = run.lead;
    trail[i] = run.trail;
    deep[i] = run.deep;
}

double IncomeInUnits(double x) {
    return std::round(x * 0x1p30) * kIncomeUnit;
}

std::vector<std::uint32_t> RevolvingDoorWays(int blocks) {
    if (blocks < kMinCscvBlocks || blocks > kMaxCscvBlocks || blocks % 2 != 0) {
        throw std::invalid_argument("CSCV blocks must be an even number from 2 to 20, not " +
                                    std::to_string(blocks));
    }
    std::vector<std::uint32_t> ways;
    AppendDoor(blocks - 1, blocks / 2 - 1, false, std::uint32_t{1} << (blocks - 1), ways);
    return ways;
}

CscvPlan::CscvPlan(int blocks) : blocks_(blocks), ways_(RevolvingDoorWays(blocks)) {}

CscvResult CscvWorkspace::Estimate(const CscvPlan& plan, const IncomeMatrix& income,
                                   Criterion criterion) {
    Begin(plan, income.settings, income.steps, criterion);
    const auto steps = static_cast<std::size_t>(income.steps);
    group_.resize(steps * kGroupLanes);
    for (int first = 0; first < income.settings && status_ == CscvStatus::kOk;
         first += kGroupLanes) {
        const int count = std::min(kGroupLanes, income.settings - first);
        std::fill(group_.begin(), group_.end(), 0.0);
        for (int lane = 0; lane < count; ++lane) {
            const std::span<const double> row = income.Row(first + lane);
            for (std::size_t t = 0; t < steps; ++t) {
                group_[kGroupLanes * t + static_cast<std::size_t>(lane)] = row[t];
            }
        }
        Add(IncomeGroup{first, count, income.steps, group_.data()});
    }
    return Finish(plan);
}

void CscvWorkspace::Begin(const CscvPlan& plan, int settings, int steps, Criterion criterion) {
    status_ = CscvStatus::kOk;
    moved_ = false;
    criterion_ = criterion;
    blocks_ = plan.blocks();
    settings_ = settings;
    blockLength_ = steps / blocks_;
    offset_ = steps % blocks_;
    if (blockLength_ < 1 || settings < 1) {
        status_ = CscvStatus::kTooShort;
        return;
    }
    const std::size_t cells =
        static_cast<std::size_t>(blocks_) * static_cast<std::size_t>(settings);
    if (criterion_ == Criterion::Ratio) {
        blockRuns_.Resize(cells);
    } else {
        blockSums_.resize(cells);
    }
}

void CscvWorkspace::Add(const IncomeGroup& group) {
    if (status_ != CscvStatus::kOk) {
        return;
    }
    const int S = blocks_;
    const double* x = group.values + static_cast<std::ptrdiff_t>(kGroupLanes) * offset_;
    const bool ratio = criterion_ == Criterion::Ratio;
    stage_.resize(static_cast<std::size_t>(S) * kGroupLanes * (ratio ? 5 : 1));
    double absolute[kGroupLanes];
    std::int64_t outOfRange[kGroupLanes];
    const bool avx2 = UsesAvx2();
    if (ratio) {
        (avx2 ? RatioBlocksAvx2 : RatioBlocksPlain)(x, S, blockLength_, stage_.data(), absolute,
                                                    outOfRange);
    } else {
        (avx2 ? IncomeBlocksAvx2 : IncomeBlocksPlain)(x, S, blockLength_, stage_.data(), absolute,
                                                      outOfRange);
    }
    const std::size_t used = static_cast<std::size_t>(blockLength_) * static_cast<std::size_t>(S);
    for (int lane = 0; lane < group.count; ++lane) {
        if (outOfRange[lane] != 0 || (absolute[lane] >= 0x1p53 && !WithinReach(x, lane, used))) {
            status_ = CscvStatus::kOutOfRange;
            return;
        }
        moved_ = moved_ || absolute[lane] > 0;
    }
    const auto K = static_cast<std::size_t>(settings_);
    for (std::size_t b = 0; b < static_cast<std::size_t>(S); ++b) {
        for (int lane = 0; lane < group.count; ++lane) {
            const std::size_t cell = b * K + static_cast<std::size_t>(group.first + lane);
            const auto l = static_cast<std::size_t>(lane);
            if (ratio) {
                const double* fields = stage_.data() + 5 * kGroupLanes * b;
                std::int64_t flat = 0;
                std::memcpy(&flat, fields + kGroupLanes + l, sizeof flat);
                blockRuns_.Set(cell, Run{fields[l], flat != 0, fields[2 * kGroupLanes + l],
                                         fields[3 * kGroupLanes + l], fields[4 * kGroupLanes + l]});
            } else {
                blockSums_[cell] = stage_[kGroupLanes * b + l];
            }
        }
    }
}

CscvResult CscvWorkspace::Finish(const CscvPlan& plan) {
    if (status_ == CscvStatus::kOk && !moved_) {
        // No setting earns or loses a unit on the steps used: every way would tie all settings
        // at the middle, which says nothing; no estimate, as when no way has a choice.
        status_ = CscvStatus::kNoChoice;
    }
    if (status_ != CscvStatus::kOk) {
        CscvResult result;
        result.status = status_;
        return result;
    }
    return criterion_ == Criterion::Ratio ? Ratio(plan, settings_) : Income(plan, settings_);
}

void CscvWorkspace::Positions(int settings) {
    positions_.resize(static_cast<std::size_t>(settings));
    for (int k = 0; k < settings; ++k) {
        positions_[static_cast<std::size_t>(k)] = k;
    }
}

CscvResult CscvWorkspace::Income(const CscvPlan& plan, int settings) {
    const int S = plan.blocks();
    const auto K = static_cast<std::size_t>(settings);
    total_.assign(K, 0.0);
    for (std::size_t b = 0; b < static_cast<std::size_t>(S); ++b) {
        for (std::size_t k = 0; k < K; ++k) {
            total_[k] += blockSums_[b * K + k];
        }
    }
    const std::vector<std::uint32_t>& ways = plan.ways();
    inSample_.assign(K, 0.0);
    heldOut_.resize(K);
    zeros_.assign(K, 0.0);
    for (std::size_t b = 0; b < static_cast<std::size_t>(S); ++b) {
        if ((ways.front() >> b) & 1u) {
            for (std::size_t k = 0; k < K; ++k) {
                inSample_[k] += blockSums_[b * K + k];
            }
        }
    }
    CscvResult result;
    Positions(settings);
    (UsesAvx2() ? IncomeWaysAvx2 : IncomeWaysPlain)(
        ways.data(), ways.size(), blockSums_.data(), zeros_.data(), total_.data(),
        positions_.data(), inSample_.data(), heldOut_.data(), settings, result);
    Conclude(result);
    return result;
}

CscvResult CscvWorkspace::Ratio(const CscvPlan& plan, int settings) {
    const int S = plan.blocks();
    const auto K = static_cast<std::size_t>(settings);
    // Runs of every subset of the first half and of the second half, each built from the subset
    // without its last block.
    const int half = S / 2;
    const std::size_t subsets = std::size_t{1} << half;
    lowHalf_.Resize(subsets * K);
    highHalf_.Resize(subsets * K);
    for (std::size_t k = 0; k < K; ++k) {
        lowHalf_.Set(k, Run{});
        highHalf_.Set(k, Run{});
    }
    (UsesAvx2() ? SubsetRunsAvx2 : SubsetRunsPlain)(blockRuns_, half, settings, lowHalf_,
                                                    highHalf_);

    CscvResult result;
    inSample_.resize(K);
    heldOut_.resize(K);
    const std::vector<std::uint32_t>& ways = plan.ways();
    Positions(settings);
    (UsesAvx2() ? RatioWaysAvx2 : RatioWaysPlain)(ways.data(), ways.size(), lowHalf_, highHalf_,
                                                  half, positions_.data(), inSample_.data(),
                                                  heldOut_.data(), settings, result);
    Conclude(result);
    return result;
}

namespace {

std::atomic<LanePath> forcedPath{LanePath::kAuto};

void UnitsPlain(const double* x, int n, double* units) {
    for (int i = 0; i + 2 <= n; i += 2) {
        lanes::D2 v, q, m;
        lanes::I2 bad{};
        lanes::Load(v, x + i);
        Units(v, q, m, bad);
        lanes::Store(units + i, q);
    }
}
__attribute__((target("avx2"))) void UnitsAvx2(const double* x, int n, double* units) {
    for (int i = 0; i + 4 <= n; i += 4) {
        lanes::D4 v, q, m;
        lanes::I4 bad{};
        lanes::Load(v, x + i);
        Units(v, q, m, bad);
        lanes::Store(units + i, q);
    }
}

} // namespace

void ForceLanePath(LanePath path) {
    forcedPath.store(path);
}

bool UsesAvx2() {
    const LanePath path = forcedPath.load(std::memory_order_relaxed);
    return path != LanePath::kPlain && detail::Avx2Available();
}

void LaneUnits(std::span<const double> x, std::span<double> units) {
    if (x.size() % kGroupLanes != 0 || units.size() != x.size()) {
        throw std::invalid_argument("lane units: four values at a time, as many out as in");
    }
    (UsesAvx2() ? UnitsAvx2 : UnitsPlain)(x.data(), static_cast<int>(x.size()), units.data());
}

} // namespace zorvane::research

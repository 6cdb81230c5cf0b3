// The two criteria's passes of the CSCV estimate over the ways: each way's scores of both
// halves, their choices and the ranks of the choices among the other half's scores.
#include <bit>
#include <cstdint>
#include <limits>

#include "research/cscv_detail.h"

namespace zorvane::research::cscv_detail {

namespace {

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

} // namespace

void IncomeWaysPlain(const std::uint32_t* ways, std::size_t count, const double* blockSums,
                     const double* zeros, const double* total, const double* positions, double* in,
                     double* out, int K, CscvResult& result) {
    IncomeWays<lanes::D2, lanes::I2>(ways, count, blockSums, zeros, total, positions, in, out, K,
                                     result);
}
ZORVANE_TARGET_AVX2 void IncomeWaysAvx2(const std::uint32_t* ways, std::size_t count,
                                        const double* blockSums, const double* zeros,
                                        const double* total, const double* positions, double* in,
                                        double* out, int K, CscvResult& result) {
    IncomeWays<lanes::D4, lanes::I4>(ways, count, blockSums, zeros, total, positions, in, out, K,
                                     result);
}

namespace {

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

} // namespace

void RatioWaysPlain(const std::uint32_t* ways, std::size_t count,
                    const CscvWorkspace::Columns& lowHalf, const CscvWorkspace::Columns& highHalf,
                    int half, const double* positions, double* in, double* out, int K,
                    CscvResult& result) {
    RatioWays<lanes::D2, lanes::I2>(ways, count, lowHalf, highHalf, half, positions, in, out, K,
                                    result);
}
ZORVANE_TARGET_AVX2 void RatioWaysAvx2(const std::uint32_t* ways, std::size_t count,
                                       const CscvWorkspace::Columns& lowHalf,
                                       const CscvWorkspace::Columns& highHalf, int half,
                                       const double* positions, double* in, double* out, int K,
                                       CscvResult& result) {
    RatioWays<lanes::D4, lanes::I4>(ways, count, lowHalf, highHalf, half, positions, in, out, K,
                                    result);
}

void Conclude(CscvResult& result) {
    if (result.chosen == 0) {
        result.status = CscvStatus::kNoChoice;
    } else {
        result.estimate = static_cast<double>(result.overfit) / result.chosen;
    }
}

} // namespace zorvane::research::cscv_detail

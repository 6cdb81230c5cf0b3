// The CSCV estimate's block summaries: each block's sum in units (income criterion) or its
// run (ratio criterion), and the runs of every subset of each half of the blocks.
#include <bit>
#include <cstdint>
#include <cstring>

#include "research/cscv_detail.h"

namespace zorvane::research {

namespace cscv_detail {

namespace {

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

} // namespace

void IncomeBlocksPlain(const double* x, int S, int T, double* stage, double* absolute,
                       std::int64_t* outOfRange) {
    IncomeBlocks<lanes::D2, lanes::I2>(x, S, T, stage, absolute, outOfRange);
}
ZORVANE_TARGET_AVX2 void IncomeBlocksAvx2(const double* x, int S, int T, double* stage,
                                          double* absolute, std::int64_t* outOfRange) {
    IncomeBlocks<lanes::D4, lanes::I4>(x, S, T, stage, absolute, outOfRange);
}
void RatioBlocksPlain(const double* x, int S, int T, double* stage, double* absolute,
                      std::int64_t* outOfRange) {
    RatioBlocks<lanes::D2, lanes::I2>(x, S, T, stage, absolute, outOfRange);
}
ZORVANE_TARGET_AVX2 void RatioBlocksAvx2(const double* x, int S, int T, double* stage,
                                         double* absolute, std::int64_t* outOfRange) {
    RatioBlocks<lanes::D4, lanes::I4>(x, S, T, stage, absolute, outOfRange);
}

void SubsetRunsPlain(const CscvWorkspace::Columns& blocks, int half, int K,
                     CscvWorkspace::Columns& low, CscvWorkspace::Columns& high) {
    SubsetRuns<lanes::D2, lanes::I2>(blocks, half, K, low, high);
}
ZORVANE_TARGET_AVX2 void SubsetRunsAvx2(const CscvWorkspace::Columns& blocks, int half, int K,
                                        CscvWorkspace::Columns& low, CscvWorkspace::Columns& high) {
    SubsetRuns<lanes::D4, lanes::I4>(blocks, half, K, low, high);
}

} // namespace cscv_detail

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

} // namespace zorvane::research

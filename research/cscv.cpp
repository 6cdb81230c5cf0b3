#include "research/cscv.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

Run StepRun(double q) {
    const bool flat = q <= 0;
    const double run = flat ? q : 0.0;
    return {q, flat, run, run, run};
}

// Exact for incomes in units: every field is a sum of some of the steps.
Run Join(const Run& a, const Run& b) {
    Run r;
    r.sum = a.sum + b.sum;
    r.flat = a.flat && b.flat;
    r.lead = a.flat ? a.sum + b.lead : a.lead;
    r.trail = b.flat ? a.trail + b.sum : b.trail;
    r.deep = std::min({a.deep, b.deep, a.trail + b.lead});
    return r;
}

// Ratio scores of K settings whose first part's runs start at `low` and second part's at `high`:
// the joined sum over the deepest run of the two parts joined in order.
void JoinedScores(const CscvWorkspace::Columns& first, std::size_t low,
                  const CscvWorkspace::Columns& second, std::size_t high, std::size_t K,
                  double* out) {
    const double* sumA = first.sum.data() + low;
    const double* trailA = first.trail.data() + low;
    const double* deepA = first.deep.data() + low;
    const double* sumB = second.sum.data() + high;
    const double* leadB = second.lead.data() + high;
    const double* deepB = second.deep.data() + high;
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128d none = _mm_set1_pd(kNoScore);
    const __m128d zero = _mm_setzero_pd();
    const __m128d sign = _mm_set1_pd(-0.0);
    for (; k + 2 <= K; k += 2) {
        const __m128d sum = _mm_add_pd(_mm_loadu_pd(sumA + k), _mm_loadu_pd(sumB + k));
        const __m128d across = _mm_add_pd(_mm_loadu_pd(trailA + k), _mm_loadu_pd(leadB + k));
        // MINPD gives its first operand where it is less, else its second: a < b ? a : b.
        const __m128d deeper = _mm_min_pd(_mm_loadu_pd(deepA + k), _mm_loadu_pd(deepB + k));
        const __m128d drawdown = _mm_xor_pd(_mm_min_pd(across, deeper), sign); // negated
        // Divided in both lanes; a zero drawdown's quotient is dropped.
        const __m128d ratio = _mm_div_pd(sum, drawdown);
        const __m128d flat = _mm_cmpeq_pd(drawdown, zero);
        _mm_storeu_pd(out + k, _mm_or_pd(_mm_and_pd(flat, none), _mm_andnot_pd(flat, ratio)));
    }
#endif
    for (; k < K; ++k) {
        const double sum = sumA[k] + sumB[k];
        const double across = trailA[k] + leadB[k];
        const double deeper = deepA[k] < deepB[k] ? deepA[k] : deepB[k];
        const double drawdown = -(across < deeper ? across : deeper);
        out[k] = drawdown == 0 ? kNoScore : sum / drawdown;
    }
}

// The grid index of the first greatest score when it beats -100000, else -1: what the search's
// first strictly better rule picks, which is the first position of the greatest value. The
// value is found two at a time in four independent chains, then its first position; +0 and -0
// compare equal, so it does not matter which of them the chains keep.
int FirstBest(const double* scores, int settings) {
    double greatest = kNoScore;
    int k = 0;
#if defined(__SSE2__)
    // MAXPD gives its first operand where it is greater, else its second: a > b ? a : b.
    __m128d best[4];
    for (__m128d& b : best) {
        b = _mm_set1_pd(kNoScore);
    }
    for (; k + 8 <= settings; k += 8) {
        for (int c = 0; c < 4; ++c) {
            best[c] = _mm_max_pd(_mm_loadu_pd(scores + k + 2 * c), best[c]);
        }
    }
    const __m128d pairs = _mm_max_pd(_mm_max_pd(best[0], best[1]), _mm_max_pd(best[2], best[3]));
    double lanes[2];
    _mm_storeu_pd(lanes, pairs);
    greatest = lanes[0] > lanes[1] ? lanes[0] : lanes[1];
#endif
    for (; k < settings; ++k) {
        greatest = scores[k] > greatest ? scores[k] : greatest;
    }
    if (!(greatest > kNoScore)) {
        return -1;
    }
    k = 0;
#if defined(__SSE2__)
    const __m128d target = _mm_set1_pd(greatest);
    for (; k + 2 <= settings; k += 2) {
        const int equal = _mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(scores + k), target));
        if (equal != 0) {
            return k + ((equal & 1) != 0 ? 0 : 1);
        }
    }
#endif
    while (scores[k] != greatest) {
        ++k;
    }
    return k;
}

// One way: the in-sample choice and, if there is one, its held-out rank.
void Tally(const double* inSample, const double* heldOut, int settings, CscvResult& result) {
    const int chosen = FirstBest(inSample, settings);
    if (chosen < 0) {
        return;
    }
    ++result.chosen;
    const double score = heldOut[chosen];
    std::int64_t below = 0;
    std::int64_t equal = 0;
    int k = 0;
#if defined(__SSE2__)
    // A true comparison is all ones, -1 as a 64-bit lane.
    const __m128d target = _mm_set1_pd(score);
    __m128i belowLanes = _mm_setzero_si128();
    __m128i equalLanes = _mm_setzero_si128();
    for (; k + 2 <= settings; k += 2) {
        const __m128d v = _mm_loadu_pd(heldOut + k);
        belowLanes = _mm_sub_epi64(belowLanes, _mm_castpd_si128(_mm_cmplt_pd(v, target)));
        equalLanes = _mm_sub_epi64(equalLanes, _mm_castpd_si128(_mm_cmpeq_pd(v, target)));
    }
    std::int64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), belowLanes);
    below = lanes[0] + lanes[1];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), equalLanes);
    equal = lanes[0] + lanes[1];
#endif
    for (; k < settings; ++k) {
        below += heldOut[k] < score ? 1 : 0;
        equal += heldOut[k] == score ? 1 : 0;
    }
    result.overfit +=
        AtOrBelowMiddle(static_cast<int>(below), static_cast<int>(equal), settings) ? 1 : 0;
}

// A way and its complement: each half in turn is the in-sample one.
void TallyBoth(const std::vector<double>& first, const std::vector<double>& second, int settings,
               CscvResult& result) {
    Tally(first.data(), second.data(), settings, result);
    Tally(second.data(), first.data(), settings, result);
}

void Finish(CscvResult& result) {
    if (result.chosen == 0) {
        result.status = CscvStatus::kNoChoice;
    } else {
        result.estimate = static_cast<double>(result.overfit) / result.chosen;
    }
}

} // namespace

void CscvWorkspace::Columns::Fill(const std::vector<Run>& runs) {
    sum.resize(runs.size());
    lead.resize(runs.size());
    trail.resize(runs.size());
    deep.resize(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        sum[i] = runs[i].sum;
        lead[i] = runs[i].lead;
        trail[i] = runs[i].trail;
        deep[i] = runs[i].deep;
    }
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
                                   int criterion) {
    CscvResult result;
    const int S = plan.blocks();
    const int K = income.settings;
    blockLength_ = income.steps / S;
    if (blockLength_ < 1 || K < 1) {
        result.status = CscvStatus::kTooShort;
        return result;
    }
    const int offset = income.steps % S;
    const auto used = static_cast<std::size_t>(blockLength_) * static_cast<std::size_t>(S);
    units_.resize(static_cast<std::size_t>(K) * used);
    constexpr std::int64_t kReachUnits = std::int64_t{1} << 53;
    for (int k = 0; k < K; ++k) {
        const std::span<const double> row = income.Row(k);
        std::int64_t absolute = 0;
        for (std::size_t t = 0; t < used; ++t) {
            const double x = row[static_cast<std::size_t>(offset) + t];
            if (!(std::fabs(x) <= kIncomeReach)) {
                result.status = CscvStatus::kOutOfRange;
                return result;
            }
            const double q = IncomeInUnits(x);
            absolute += static_cast<std::int64_t>(std::fabs(q) * 0x1p30);
            if (absolute > kReachUnits) {
                result.status = CscvStatus::kOutOfRange;
                return result;
            }
            units_[static_cast<std::size_t>(k) * used + t] = q;
        }
    }
    return criterion == 1 ? Ratio(plan, K) : Income(plan, K);
}

CscvResult CscvWorkspace::Income(const CscvPlan& plan, int settings) {
    const int S = plan.blocks();
    const auto K = static_cast<std::size_t>(settings);
    const auto T = static_cast<std::size_t>(blockLength_);
    const std::size_t used = T * static_cast<std::size_t>(S);
    blockSums_.assign(static_cast<std::size_t>(S) * K, 0.0);
    total_.assign(K, 0.0);
    for (std::size_t k = 0; k < K; ++k) {
        for (std::size_t b = 0; b < static_cast<std::size_t>(S); ++b) {
            double sum = 0;
            for (std::size_t t = 0; t < T; ++t) {
                sum += units_[k * used + b * T + t];
            }
            blockSums_[b * K + k] = sum;
            total_[k] += sum;
        }
    }

    CscvResult result;
    const std::vector<std::uint32_t>& ways = plan.ways();
    inSample_.assign(K, 0.0);
    heldOut_.resize(K);
    for (std::size_t b = 0; b < static_cast<std::size_t>(S); ++b) {
        if ((ways.front() >> b) & 1u) {
            for (std::size_t k = 0; k < K; ++k) {
                inSample_[k] += blockSums_[b * K + k];
            }
        }
    }
    std::uint32_t previous = ways.front();
    for (const std::uint32_t mask : ways) {
        if (mask != previous) {
            const auto in = static_cast<std::size_t>(std::countr_zero(mask & ~previous));
            const auto out = static_cast<std::size_t>(std::countr_zero(previous & ~mask));
            const double* added = &blockSums_[in * K];
            const double* removed = &blockSums_[out * K];
            for (std::size_t k = 0; k < K; ++k) {
                inSample_[k] = inSample_[k] + added[k] - removed[k];
            }
            previous = mask;
        }
        for (std::size_t k = 0; k < K; ++k) {
            heldOut_[k] = total_[k] - inSample_[k];
        }
        TallyBoth(inSample_, heldOut_, settings, result);
    }
    Finish(result);
    return result;
}

CscvResult CscvWorkspace::Ratio(const CscvPlan& plan, int settings) {
    const int S = plan.blocks();
    const auto K = static_cast<std::size_t>(settings);
    const auto T = static_cast<std::size_t>(blockLength_);
    const std::size_t used = T * static_cast<std::size_t>(S);
    blockRuns_.resize(static_cast<std::size_t>(S) * K);
    for (std::size_t k = 0; k < K; ++k) {
        for (std::size_t b = 0; b < static_cast<std::size_t>(S); ++b) {
            Run run;
            for (std::size_t t = 0; t < T; ++t) {
                run = Join(run, StepRun(units_[k * used + b * T + t]));
            }
            blockRuns_[b * K + k] = run;
        }
    }

    // Runs of every subset of the first half and of the second half, each built from the subset
    // without its last block.
    const int half = S / 2;
    const std::size_t subsets = std::size_t{1} << half;
    lowRuns_.resize(subsets * K);
    highRuns_.resize(subsets * K);
    for (std::size_t k = 0; k < K; ++k) {
        lowRuns_[k] = Run{};
        highRuns_[k] = Run{};
    }
    for (std::size_t a = 1; a < subsets; ++a) {
        const int last = std::bit_width(a) - 1;
        const std::size_t rest = a ^ (std::size_t{1} << last);
        const auto low = static_cast<std::size_t>(last);
        const auto high = static_cast<std::size_t>(last + half);
        for (std::size_t k = 0; k < K; ++k) {
            lowRuns_[a * K + k] = Join(lowRuns_[rest * K + k], blockRuns_[low * K + k]);
            highRuns_[a * K + k] = Join(highRuns_[rest * K + k], blockRuns_[high * K + k]);
        }
    }

    // The fields a way reads, one array each, so that a way's loop over the settings runs on
    // vector registers: the first half's sums and trailing runs, the second half's leading
    // runs, and both halves' sums and deepest runs.
    lowHalf_.Fill(lowRuns_);
    highHalf_.Fill(highRuns_);

    CscvResult result;
    inSample_.resize(K);
    heldOut_.resize(K);
    const std::uint32_t lowMask = static_cast<std::uint32_t>(subsets - 1);
    for (const std::uint32_t mask : plan.ways()) {
        const std::size_t a = mask & lowMask;
        const std::size_t b = mask >> half;
        const std::size_t ac = ~mask & lowMask;
        const std::size_t bc = (~mask >> half) & lowMask;
        JoinedScores(lowHalf_, a * K, highHalf_, b * K, K, inSample_.data());
        JoinedScores(lowHalf_, ac * K, highHalf_, bc * K, K, heldOut_.data());
        TallyBoth(inSample_, heldOut_, settings, result);
    }
    Finish(result);
    return result;
}

} // namespace zorvane::research

#include "research/cscv.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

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

double RatioScore(const Run& a, const Run& b) {
    const double sum = a.sum + b.sum;
    const double drawdown = -std::min({a.deep, b.deep, a.trail + b.lead});
    return drawdown == 0 ? kNoScore : sum / drawdown;
}

// One way: the in-sample choice and, if there is one, its held-out rank.
void Tally(const std::vector<double>& inSample, const std::vector<double>& heldOut, int settings,
           CscvResult& result) {
    int chosen = -1;
    double best = kNoScore;
    for (int k = 0; k < settings; ++k) {
        if (inSample[static_cast<std::size_t>(k)] > best) {
            best = inSample[static_cast<std::size_t>(k)];
            chosen = k;
        }
    }
    if (chosen < 0) {
        return;
    }
    ++result.chosen;
    const double score = heldOut[static_cast<std::size_t>(chosen)];
    int below = 0;
    int equal = 0;
    for (int k = 0; k < settings; ++k) {
        const double s = heldOut[static_cast<std::size_t>(k)];
        below += s < score ? 1 : 0;
        equal += s == score ? 1 : 0;
    }
    result.overfit += AtOrBelowMiddle(below, equal, settings) ? 1 : 0;
}

void Finish(CscvResult& result) {
    if (result.chosen == 0) {
        result.status = CscvStatus::kNoChoice;
    } else {
        result.estimate = static_cast<double>(result.overfit) / result.chosen;
    }
}

} // namespace

double IncomeInUnits(double x) {
    return std::round(x * 0x1p30) * kIncomeUnit;
}

std::vector<std::uint32_t> RevolvingDoorWays(int blocks) {
    if (blocks < kMinCscvBlocks || blocks > kMaxCscvBlocks || blocks % 2 != 0) {
        throw std::invalid_argument("CSCV blocks must be an even number from 2 to 20, not " +
                                    std::to_string(blocks));
    }
    std::vector<std::uint32_t> ways;
    AppendDoor(blocks, blocks / 2, false, 0, ways);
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
        Tally(inSample_, heldOut_, settings, result);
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

    CscvResult result;
    inSample_.resize(K);
    heldOut_.resize(K);
    const std::uint32_t lowMask = static_cast<std::uint32_t>(subsets - 1);
    for (const std::uint32_t mask : plan.ways()) {
        const std::size_t a = mask & lowMask;
        const std::size_t b = mask >> half;
        const std::size_t ac = ~mask & lowMask;
        const std::size_t bc = (~mask >> half) & lowMask;
        for (std::size_t k = 0; k < K; ++k) {
            inSample_[k] = RatioScore(lowRuns_[a * K + k], highRuns_[b * K + k]);
            heldOut_[k] = RatioScore(lowRuns_[ac * K + k], highRuns_[bc * K + k]);
        }
        Tally(inSample_, heldOut_, settings, result);
    }
    Finish(result);
    return result;
}

} // namespace zorvane::research

/*
 * Runs both estimators over one base series in a single sweep of the grid, then averages many such
 * results against what was measured on the test series. EstimatePair hands each group of incomes
 * to the CSCV workspace and to the Sharpe figures, and closes both once the sweep is done.
 * SummarizeEstimates keeps separate tallies for the two, since a pair may have one estimate and
 * lack the other.
 */
#include "research/estimators.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace zorvane::research {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Buffers {
    IncomeWorkspace income;
    CscvWorkspace cscv;
    std::vector<Sharpe> sharpes;
};

double MeanOf(double sum, int count) {
    return count > 0 ? sum / count : kNaN;
}

} // namespace

PairEstimate EstimatePair(const CscvPlan& plan, const double* prices, int N, int criterion,
                          int chosen, const SettingGrid& grid) {
    // Lives as long as the thread, so later calls reuse its memory; Begin and the resize fit it to
    // each call's grid.
    thread_local Buffers buffers;
    // A group's incomes are summed into both estimators while they are in the nearest cache.
    buffers.sharpes.resize(static_cast<std::size_t>(grid.Size()));
    buffers.cscv.Begin(plan, grid.Size(), N, criterion);
    // The workspace refills the same group buffer for the next group, so both estimators must be
    // done with the values before the callback returns. Writing at group.first puts each setting's
    // figures at its grid index, where DeflateSharpes looks up the choice.
    buffers.income.ForEachGroup(prices, N, grid, [&](const IncomeGroup& group) {
        buffers.cscv.Add(group);
        SharpeOfGroup(group, buffers.sharpes.data() + group.first);
    });
    PairEstimate result;
    result.cscv = buffers.cscv.Finish(plan);
    result.searched = chosen >= 0;
    result.dsr = DeflateSharpes(buffers.sharpes, N, chosen);
    return result;
}

EstimatorSummary SummarizeEstimates(const CscvPlan& plan, std::span<const PairEstimate> pairs,
                                    std::span<const double> logits,
                                    std::span<const double> testIncome) {
    if (logits.size() != pairs.size() || testIncome.size() != pairs.size()) {
        throw std::invalid_argument("estimators: the per-pair inputs differ in length");
    }
    EstimatorSummary s;
    s.blocks = plan.blocks();
    s.ways = plan.wayCount();
    double estimated = 0, whenOverfit = 0, whenNot = 0, dsrSum = 0, withoutSharpe = 0;
    int measured = 0, overfitPairs = 0;
    // Starts as NaN so that pairs without a deflated ratio are passed over by Calibrate.
    std::vector<double> dsr(pairs.size(), kNaN);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const PairEstimate& p = pairs[i];
        withoutSharpe += p.dsr.withoutSharpe;
        if (std::isnan(p.dsr.dsr)) {
            ++s.dsrUndefined;
        } else {
            ++s.dsrPairs;
            dsrSum += p.dsr.dsr;
            dsr[i] = p.dsr.dsr;
        }
        // The deflated ratio is tallied above, before these exits; each continue skips only the
        // CSCV means for the pair.
        switch (p.cscv.status) {
        case CscvStatus::kOk:
            break;
        case CscvStatus::kTooShort:
            ++s.tooShort;
            continue;
        case CscvStatus::kOutOfRange:
            ++s.outOfRange;
            continue;
        case CscvStatus::kNoChoice:
            ++s.noChoice;
            continue;
        }
        if (std::isnan(logits[i])) {
            continue;
        }
        ++s.pairs;
        estimated += p.cscv.estimate;
        // A logit of exactly 0 counts as over-fitted, the same boundary the CSCV estimate uses for
        // its ways.
        if (logits[i] <= 0) {
            ++measured;
            ++overfitPairs;
            whenOverfit += p.cscv.estimate;
        } else {
            whenNot += p.cscv.estimate;
        }
    }
    s.estimated = MeanOf(estimated, s.pairs);
    s.measured = MeanOf(measured, s.pairs);
    // Positive when the estimate overstates: a mean of 0.4 against a measured share of 0.3 gives
    // 0.1. NaN when no pair qualified.
    s.bias = s.estimated - s.measured;
    s.estimatedWhenOverfit = MeanOf(whenOverfit, overfitPairs);
    s.estimatedWhenNot = MeanOf(whenNot, s.pairs - overfitPairs);
    s.meanDsr = MeanOf(dsrSum, s.dsrPairs);
    s.meanWithoutSharpe = MeanOf(withoutSharpe, static_cast<int>(pairs.size()));
    // Takes all pairs, including those without a CSCV estimate.
    s.calibration = Calibrate(dsr, testIncome, logits);
    return s;
}

} // namespace zorvane::research

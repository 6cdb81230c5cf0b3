// Momentum: long while the return over the last n steps, p_t / p_(t-n) - 1, is above the
// threshold q.
#include <memory>
#include <vector>

#include "study/rules/builtin.h"
#include "study/rules/common.h"
#include "study/rules/masks.h"

namespace zorvane::rules {

namespace {

// Turns two lists of study settings, look-backs and thresholds, into a grid of trading rules and
// evaluates any one of them by its index. A rule works in two ways: the scorer computes the
// returns of a series once per look-back and reuses them for each threshold, while Signal and
// Positions recompute what they need straight from the prices. Both use the same return formula
// and the same split of the index, so an index must mean the same pair in each.
const ExtraField& LookbackField() {
    static const ExtraField field = WholeListField("lookback", "Momentum look-backs n, in steps",
                                                   "1,2,3,5,8,10,15,20,30,40", 1, 1000);
    return field;
}

const ExtraField& ThresholdField() {
    // Positive prices give returns above -1, so a threshold of -1 is already met at each step and
    // a lower one would add nothing.
    static const ExtraField field = NumberListField(
        "threshold",
        "Momentum thresholds q, as returns over the look-back (0.01 is 1%; at least -1)",
        "0,0.0025,0.005,0.01,0.02,0.03,0.05,0.1", -1.0);
    return field;
}

// Needs t >= n, or it reads before the array. Prices of 100 and then 103 give about 0.03.
double Return(const double* prices, int t, int n) {
    return prices[t] / prices[t - n] - 1.0;
}

class MomentumScorer : public ConditionScorer {
public:
    // The base is built first, so the sizes are read before the lists are moved from; returns_ is
    // sized from the member, not the emptied parameter.
    MomentumScorer(std::vector<int> lookbacks, std::vector<double> thresholds)
        : ConditionScorer(static_cast<int>(lookbacks.size() * thresholds.size())),
          lookbacks_(std::move(lookbacks)), thresholds_(std::move(thresholds)),
          returns_(lookbacks_.size()) {}

protected:
    void Prepare(const double* prices, int N) override {
        for (std::size_t j = 0; j < lookbacks_.size(); ++j) {
            const int n = lookbacks_[j];
            std::vector<double>& returns = returns_[j];
            // Entries before step n keep 0.0 as filler, and Fill skips them by starting at the
            // look-back.
            returns.assign(static_cast<std::size_t>(N) + 1, 0.0);
            for (int t = n; t <= N; ++t) {
                returns[static_cast<std::size_t>(t)] = Return(prices, t, n);
            }
        }
        N_ = N;
    }
    void Fill(int index, Conditions& out) override {
        // The threshold varies fastest: with 8 thresholds, index 19 is look-back 19 / 8 = 2 and
        // threshold 19 % 8 = 3, both counted from 0.
        const std::size_t j = static_cast<std::size_t>(index) / thresholds_.size();
        const double q = thresholds_[static_cast<std::size_t>(index) % thresholds_.size()];
        const int m = lookbacks_[j];
        const double* returns = returns_[j].data();
        out.Reset(m, N_ - m - 1);
        // Slot 0 of the mask stands for step m, the first with a full look-back. The comparison is
        // strict, so a return equal to q does not enter.
        masks::MaskValue<masks::Compare::Above>(returns + m, q, out.slots, out.enter.data());
        out.LeaveWhereNotEnter();
    }

private:
    std::vector<int> lookbacks_;
    std::vector<double> thresholds_;
    std::vector<std::vector<double>> returns_;
    // Set by Prepare, which must run before Fill for each series.
    int N_ = 0;
};

class MomentumRule : public Rule {
public:
    std::string_view Name() const override { return "momentum"; }
    std::string_view Help() const override {
        return "long while the return over the last n steps is above the threshold q";
    }
    std::vector<ExtraField> ExtraFields() const override {
        return {LookbackField(), ThresholdField()};
    }
    std::string Problem(const StudySetup& setup) const override {
        const std::vector<int> lookbacks = WholesOf(setup, LookbackField());
        // Checked before max_element, whose result could not be dereferenced for an empty list.
        if (lookbacks.empty() || NumbersOf(setup, ThresholdField()).empty()) {
            return lookbacks.empty() ? "--lookback: give at least one look-back"
                                     : "--threshold: give at least one threshold";
        }
        return LengthProblem("--lookback", *std::max_element(lookbacks.begin(), lookbacks.end()),
                             setup.sim.m_nLength);
    }
    RuleSettings Settings(const StudySetup& setup) const override {
        RuleSettings settings;
        // Look-back first, then threshold, the order the index arithmetic relies on.
        settings.axes.push_back(
            AxisOf("lookback", "Look-back n", WholesOf(setup, LookbackField()), "n", "lookbacks"));
        settings.axes.push_back(AxisOf("threshold", "Threshold q",
                                       NumbersOf(setup, ThresholdField()), "q", "thresholds"));
        return settings;
    }
    int Signal(const StudySetup& setup, int index, const double* prices, int N,
               int* signals) const override {
        const std::vector<int> lookbacks = WholesOf(setup, LookbackField());
        const std::vector<double> thresholds = NumbersOf(setup, ThresholdField());
        const int n = lookbacks[static_cast<std::size_t>(index) / thresholds.size()];
        const double q = thresholds[static_cast<std::size_t>(index) % thresholds.size()];
        const auto rising = [&](int t) { return Return(prices, t, n) > q; };
        // Leaving is the exact opposite of entering, so no step satisfies both or neither.
        return LiteralSignals(n, N, signals, rising, [&](int t) { return !rising(t); });
    }
    // Long-short: short while the return is below -q.
    int Positions(const StudySetup& setup, int index, const double* prices, int N,
                  int* out) const override {
        const std::vector<int> lookbacks = WholesOf(setup, LookbackField());
        const std::vector<double> thresholds = NumbersOf(setup, ThresholdField());
        const int n = lookbacks[static_cast<std::size_t>(index) / thresholds.size()];
        const double q = thresholds[static_cast<std::size_t>(index) % thresholds.size()];
        const auto rising = [&](int t) { return Return(prices, t, n) > q; };
        // With q = 0.01, a return of 0.02 is rising, -0.02 is falling, and 0.005 is neither, so
        // both leave conditions hold there.
        const auto falling = [&](int t) { return Return(prices, t, n) < -q; };
        return LiteralPositions(
            n, N, out, TradingOf(setup).longShort, rising, [&](int t) { return !rising(t); },
            falling, [&](int t) { return !falling(t); });
    }
    bool TakesShort() const override { return true; }
    std::unique_ptr<RuleScorer> NewScorer(const StudySetup& setup) const override {
        return std::make_unique<MomentumScorer>(WholesOf(setup, LookbackField()),
                                                NumbersOf(setup, ThresholdField()));
    }
};

} // namespace

std::unique_ptr<Rule> NewMomentumRule() {
    return std::make_unique<MomentumRule>();
}

} // namespace zorvane::rules

// Moving-average cross: long while the fast simple moving average is above the slow one. The
// mean of the n closes up to t is their sum, newest first, times 1 / n.
#include <algorithm>
#include <memory>
#include <vector>

#include "study/rules/builtin.h"
#include "study/rules/common.h"
#include "study/rules/masks.h"

namespace zorvane::rules {

namespace {

// Builds the moving-average cross rule twice over: a literal form that sums closes afresh at each
// slot, and a scorer that computes the means of every window once per series and compares them as
// bit masks. The setup's fast and slow lists define the grid, and both forms decode a setting's
// index the same way, slow window running quickest. The scorer needs Prepare before Fill, since
// Fill reads the means and length Prepare stored. Both forms add and scale in the same order, so
// their comparisons agree bit for bit.
const ExtraField& FastField() {
    static const ExtraField field = WholeListField(
        "fast", "Fast moving-average windows, in steps (each below every slow window)",
        "2,3,4,5,6,8,10,12", 1, 999);
    return field;
}

// The lowest value is 2 because a slow window must exceed some fast window, which is at least 1.
const ExtraField& SlowField() {
    static const ExtraField field = WholeListField("slow", "Slow moving-average windows, in steps",
                                                   "15,20,25,30,35,40,45,50,55,60", 2, 1000);
    return field;
}

// Needs t >= n - 1, or it reads before the first price. For n = 3 and t = 5 it adds prices[5],
// prices[4], prices[3]; another order could round differently from the scorer's sums.
double Mean(const double* prices, int t, int n) {
    double sum = 0.0;
    for (int k = 0; k < n; ++k) {
        sum = sum + prices[t - k];
    }
    return sum * (1.0 / n);
}

// Adds the close k steps back to every point's sum, t = k .. N, as Mean does for one.
ZORVANE_RULE_CLONES void AddNewest(const double* prices, double* sums, int k, int N) {
    // Starting at k keeps t - k from going below 0; earlier points keep sums of fewer closes,
    // which no longer window uses.
    for (int t = k; t <= N; ++t) {
        sums[t] = sums[t] + prices[t - k];
    }
}

class MaCrossScorer : public ConditionScorer {
public:
    // The base is initialised first, so the list sizes are read before the lists are moved from.
    MaCrossScorer(std::vector<int> fast, std::vector<int> slow)
        : ConditionScorer(static_cast<int>(fast.size() * slow.size())), fast_(std::move(fast)),
          slow_(std::move(slow)) {
        lengths_ = fast_;
        lengths_.insert(lengths_.end(), slow_.begin(), slow_.end());
        // Prepare walks the windows in ascending order and MeansOf searches them, so they must be
        // sorted. They must also be distinct: a repeated window would stop Prepare from matching
        // it or any longer one.
        std::sort(lengths_.begin(), lengths_.end());
        means_.resize(lengths_.size());
    }

protected:
    // Every window's means at once: the sums newest first are each other's prefixes.
    void Prepare(const double* prices, int N) override {
        const auto size = static_cast<std::size_t>(N) + 1;
        // The sums accumulate, so each series has to start from zero.
        sums_.assign(size, 0.0);
        std::size_t next = 0;
        for (int k = 0; next < lengths_.size() && k <= N; ++k) {
            double* sums = sums_.data();
            AddNewest(prices, sums, k, N);
            // After step k a point holds its k + 1 newest closes. With windows 2, 3 and 15, the
            // steps k = 1, 2 and 14 each store a set of means.
            const int n = k + 1;
            if (n != lengths_[next]) {
                continue;
            }
            std::vector<double>& means = means_[next++];
            means.assign(size, 0.0);
            // Multiplying by the inverse, as Mean does, matters: dividing by n can round
            // differently.
            const double inverse = 1.0 / n;
            for (int t = k; t <= N; ++t) {
                means[static_cast<std::size_t>(t)] = sums[t] * inverse;
            }
        }
        N_ = N;
    }
    void Fill(int index, Conditions& out) override {
        // With the default lists, index 23 gives 23 / 10 = 2, fast window 4, and 23 % 10 = 3, slow
        // window 30.
        const int f = fast_[static_cast<std::size_t>(index) / slow_.size()];
        const int s = slow_[static_cast<std::size_t>(index) % slow_.size()];
        const double* fast = MeansOf(f);
        const double* slow = MeansOf(s);
        const int m = s - 1;
        // For s = 30 and N = 100, m is 29 and there are 70 slots, deciding at t = 29 .. 98. Both
        // windows are full from t = m on, as f < s.
        out.Reset(m, N_ - m - 1);
        masks::MaskArrays<masks::Compare::Above>(fast + m, slow + m, out.slots, out.enter.data());
        // Equal means count as an exit, matching the negated test in Signal.
        out.LeaveWhereNotEnter();
    }

private:
    // Expects n to be one of the stored windows, as there is no check for a miss. The pointer
    // holds until the next Prepare refills the means.
    const double* MeansOf(int n) const {
        const auto at = std::lower_bound(lengths_.begin(), lengths_.end(), n) - lengths_.begin();
        return means_[static_cast<std::size_t>(at)].data();
    }

    std::vector<int> fast_, slow_, lengths_;
    std::vector<double> sums_;
    std::vector<std::vector<double>> means_;
    int N_ = 0;
};

class MaCrossRule : public Rule {
public:
    std::string_view Name() const override { return "ma-cross"; }
    std::string_view Help() const override {
        return "long while the fast simple moving average of the closes is above the slow one";
    }
    std::vector<ExtraField> ExtraFields() const override { return {FastField(), SlowField()}; }
    std::string Problem(const StudySetup& setup) const override {
        const std::vector<int> fast = WholesOf(setup, FastField());
        const std::vector<int> slow = WholesOf(setup, SlowField());
        // This comes first because the largest or smallest element of an empty list can't be
        // dereferenced.
        if (fast.empty() || slow.empty()) {
            return fast.empty() ? "--fast: give at least one window"
                                : "--slow: give at least one window";
        }
        const int longestFast = *std::max_element(fast.begin(), fast.end());
        const int shortestSlow = *std::min_element(slow.begin(), slow.end());
        // Comparing the two extremes covers every pair; the defaults pass with 12 below 15.
        if (longestFast >= shortestSlow) {
            return "--fast: every fast window must be shorter than every slow window (--slow); " +
                   std::to_string(longestFast) + " is not below " + std::to_string(shortestSlow);
        }
        // The look-back is one less than the window, 59 for a slow window of 60, because the
        // current close counts.
        return LengthProblem("--slow", *std::max_element(slow.begin(), slow.end()) - 1,
                             setup.sim.m_nLength);
    }
    RuleSettings Settings(const StudySetup& setup) const override {
        RuleSettings settings;
        settings.axes.push_back(
            AxisOf("fast", "Fast window", WholesOf(setup, FastField()), "", "fast_windows"));
        settings.axes.push_back(
            AxisOf("slow", "Slow window", WholesOf(setup, SlowField()), "", "slow_windows"));
        return settings;
    }
    int Signal(const StudySetup& setup, int index, const double* prices, int N,
               int* signals) const override {
        const std::vector<int> fast = WholesOf(setup, FastField());
        const std::vector<int> slow = WholesOf(setup, SlowField());
        const int f = fast[static_cast<std::size_t>(index) / slow.size()];
        const int s = slow[static_cast<std::size_t>(index) % slow.size()];
        const auto above = [&](int t) { return Mean(prices, t, f) > Mean(prices, t, s); };
        return LiteralSignals(s - 1, N, signals, above, [&](int t) { return !above(t); });
    }
    // Long-short: short while fast < slow.
    int Positions(const StudySetup& setup, int index, const double* prices, int N,
                  int* out) const override {
        const std::vector<int> fast = WholesOf(setup, FastField());
        const std::vector<int> slow = WholesOf(setup, SlowField());
        const int f = fast[static_cast<std::size_t>(index) / slow.size()];
        const int s = slow[static_cast<std::size_t>(index) % slow.size()];
        const auto above = [&](int t) { return Mean(prices, t, f) > Mean(prices, t, s); };
        const auto below = [&](int t) { return Mean(prices, t, f) < Mean(prices, t, s); };
        // Equal means meet both leave conditions and neither entry condition.
        return LiteralPositions(
            s - 1, N, out, TradingOf(setup).longShort, above, [&](int t) { return !above(t); },
            below, [&](int t) { return !below(t); });
    }
    bool TakesShort() const override { return true; }
    std::unique_ptr<RuleScorer> NewScorer(const StudySetup& setup) const override {
        return std::make_unique<MaCrossScorer>(WholesOf(setup, FastField()),
                                               WholesOf(setup, SlowField()));
    }
};

} // namespace

std::unique_ptr<Rule> NewMaCrossRule() {
    return std::make_unique<MaCrossRule>();
}

} // namespace zorvane::rules

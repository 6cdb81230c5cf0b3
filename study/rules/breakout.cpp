// Channel breakout: long from a close above the highest of the n closes before it, until a
// close below the lowest of the m closes before it.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "study/rules/builtin.h"
#include "study/rules/common.h"
#include "study/rules/masks.h"

namespace zorvane::rules {

namespace {

const ExtraField& EntryField() {
    static const ExtraField field =
        WholeListField("entry", "Breakout entry channels n: closes before the one tested",
                       "3,5,8,10,13,15,20,25,30,40", 1, 1000);
    return field;
}

const ExtraField& ExitField() {
    static const ExtraField field =
        WholeListField("exit", "Breakout exit channels m: closes before the one tested",
                       "2,3,5,8,10,13,15,20", 1, 1000);
    return field;
}

// The highest and the lowest of prices[t - n .. t - 1], newest first; a NaN never replaces the
// value held, as the comparison is false.
double High(const double* prices, int t, int n) {
    double high = prices[t - 1];
    for (int k = 2; k <= n; ++k) {
        const double x = prices[t - k];
        high = x > high ? x : high;
    }
    return high;
}

double Low(const double* prices, int t, int n) {
    double low = prices[t - 1];
    for (int k = 2; k <= n; ++k) {
        const double x = prices[t - k];
        low = x < low ? x : low;
    }
    return low;
}

// Takes the close n steps back into every point's extreme, t = n .. N, as High and Low do for
// one.
ZORVANE_RULE_CLONES void HighStep(const double* prices, double* held, int n, int N) {
    for (int t = n; t <= N; ++t) {
        const double x = prices[t - n];
        held[t] = x > held[t] ? x : held[t];
    }
}

ZORVANE_RULE_CLONES void LowStep(const double* prices, double* held, int n, int N) {
    for (int t = n; t <= N; ++t) {
        const double x = prices[t - n];
        held[t] = x < held[t] ? x : held[t];
    }
}

class BreakoutScorer : public ConditionScorer {
public:
    BreakoutScorer(std::vector<int> entries, std::vector<int> exits)
        : ConditionScorer(static_cast<int>(entries.size() * exits.size())),
          entries_(std::move(entries)), exits_(std::move(exits)), highs_(entries_.size()),
          lows_(exits_.size()) {}

protected:
    // Every channel at once: the extremes newest first are each other's prefixes.
    // Every channel at once: the extremes newest first are each other's prefixes. An entry
    // condition depends on the entry channel alone and an exit condition on the exit channel
    // alone, so each is compared once, over the points t = n .. N of its channel n.
    void Prepare(const double* prices, int N) override {
        Extremes(prices, N, entries_, highs_, HighStep);
        Extremes(prices, N, exits_, lows_, LowStep);
        N_ = N;
        Compare<masks::Compare::Above>(entries_, highs_, enters_);
        Compare<masks::Compare::Below>(exits_, lows_, leaves_);
    }
    // Slot i is the point t = m + i, bit m - n + i of channel n's mask.
    void Fill(int index, Conditions& out) override {
        const std::size_t j = static_cast<std::size_t>(index) / exits_.size();
        const std::size_t k = static_cast<std::size_t>(index) % exits_.size();
        const int m = std::max(entries_[j], exits_[k]);
        out.Reset(m, N_ - m - 1);
        CopyBits(enters_[j], m - entries_[j], out.slots, out.enter.data());
        CopyBits(leaves_[k], m - exits_[k], out.slots, out.leave.data());
    }

private:
    void Extremes(const double* prices, int N, const std::vector<int>& lengths,
                  std::vector<std::vector<double>>& out,
                  void (*replaces)(const double*, double*, int, int)) {
        prices_ = prices;
        const int longest = *std::max_element(lengths.begin(), lengths.end());
        const auto size = static_cast<std::size_t>(N) + 1;
        held_.assign(size, 0.0);
        for (int t = 1; t <= N; ++t) {
            held_[static_cast<std::size_t>(t)] = prices[t - 1];
        }
        for (int n = 1; n <= std::min(longest, N); ++n) {
            if (n >= 2) {
                replaces(prices, held_.data(), n, N);
            }
            for (std::size_t j = 0; j < lengths.size(); ++j) {
                if (lengths[j] == n) {
                    out[j] = held_;
                }
            }
        }
    }

    template <masks::Compare C>
    void Compare(const std::vector<int>& lengths, const std::vector<std::vector<double>>& extremes,
                 std::vector<std::vector<std::uint64_t>>& out) {
        out.resize(lengths.size());
        for (std::size_t j = 0; j < lengths.size(); ++j) {
            const int n = lengths[j];
            const int count = std::max(N_ - n + 1, 0);
            out[j].assign((static_cast<std::size_t>(count) + 63) / 64, 0);
            masks::MaskArrays<C>(prices_ + n, extremes[j].data() + n, count, out[j].data());
        }
    }

    std::vector<int> entries_, exits_;
    std::vector<double> held_;
    std::vector<std::vector<std::uint64_t>> enters_, leaves_;
    std::vector<std::vector<double>> highs_, lows_;
    const double* prices_ = nullptr;
    int N_ = 0;
};

class BreakoutRule : public Rule {
public:
    std::string_view Name() const override { return "breakout"; }
    std::string_view Help() const override {
        return "long from a close above the highest of the n closes before, until a close below "
               "the lowest of the m closes before";
    }
    std::vector<ExtraField> ExtraFields() const override { return {EntryField(), ExitField()}; }
    std::string Problem(const StudySetup& setup) const override {
        const std::vector<int> entries = WholesOf(setup, EntryField());
        const std::vector<int> exits = WholesOf(setup, ExitField());
        if (entries.empty() || exits.empty()) {
            return entries.empty() ? "--entry: give at least one channel"
                                   : "--exit: give at least one channel";
        }
        const int entry = *std::max_element(entries.begin(), entries.end());
        const int exit = *std::max_element(exits.begin(), exits.end());
        return LengthProblem(entry >= exit ? "--entry" : "--exit", std::max(entry, exit),
                             setup.sim.m_nLength);
    }
    RuleSettings Settings(const StudySetup& setup) const override {
        RuleSettings settings;
        settings.axes.push_back(
            AxisOf("entry", "Entry channel n", WholesOf(setup, EntryField()), "n", "entries"));
        settings.axes.push_back(
            AxisOf("exit", "Exit channel m", WholesOf(setup, ExitField()), "m", "exits"));
        return settings;
    }
    int Signal(const StudySetup& setup, int index, const double* prices, int N,
               int* signals) const override {
        const std::vector<int> entries = WholesOf(setup, EntryField());
        const std::vector<int> exits = WholesOf(setup, ExitField());
        const int n = entries[static_cast<std::size_t>(index) / exits.size()];
        const int m = exits[static_cast<std::size_t>(index) % exits.size()];
        return LiteralSignals(
            std::max(n, m), N, signals, [&](int t) { return prices[t] > High(prices, t, n); },
            [&](int t) { return prices[t] < Low(prices, t, m); });
    }
    // Long-short: short from a close below the lowest of the m closes before until a close
    // above the highest of the n before (each exit reverses the position).
    int Positions(const StudySetup& setup, int index, const double* prices, int N,
                  int* out) const override {
        const std::vector<int> entries = WholesOf(setup, EntryField());
        const std::vector<int> exits = WholesOf(setup, ExitField());
        const int n = entries[static_cast<std::size_t>(index) / exits.size()];
        const int m = exits[static_cast<std::size_t>(index) % exits.size()];
        const auto high = [&](int t) { return prices[t] > High(prices, t, n); };
        const auto low = [&](int t) { return prices[t] < Low(prices, t, m); };
        return LiteralPositions(std::max(n, m), N, out, TradingOf(setup).longShort, high, low, low,
                                high);
    }
    bool TakesShort() const override { return true; }
    std::unique_ptr<RuleScorer> NewScorer(const StudySetup& setup) const override {
        return std::make_unique<BreakoutScorer>(WholesOf(setup, EntryField()),
                                                WholesOf(setup, ExitField()));
    }
};

} // namespace

std::unique_ptr<Rule> NewBreakoutRule() {
    return std::make_unique<BreakoutRule>();
}

} // namespace zorvane::rules

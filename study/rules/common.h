// What the built-in rules other than the t-test share: their grid fields (lists of whole
// numbers or of numbers), and a fast scorer that works from each setting's raw entry and exit
// conditions as bit masks.
//
// Every such rule is long only and follows the trend rule's signal convention: setting k's
// conditions at the slots i = 0 .. L - 2 (L = N - m, m the setting's look-back) are decided with
// the prices up to t = m + i and trade at price m + 1 + i; an entry while flat opens the position,
// an exit while long closes it (PositionPass), and the last slot closes out. The fast scorer
// goes from one trade to the next over the masks, and applies CalcProfit's, CalcEquity's and
// FindDrawdown's operations, in their order, to the steps that change anything, so it gives the
// literal scorer's bits. Where the processor has AVX2, the ratio criterion's equity curves run
// sixteen settings side by side, lane by lane, each lane the literal curve's steps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/lanes.h"
#include "core/signal.h"
#include "study/rule.h"
#include "study/study.h"
#include "study/trading.h"

/// Marks a plain loop that the compiler vectorises, to be built twice, for AVX2 and for the
/// baseline, and chosen by the processor at load time (both give the same bits: the operations
/// are the scalar ones, lane by lane, and contraction to fused multiply-adds is off).
#if defined(ZORVANE_X86_LANES) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__)
#define ZORVANE_RULE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZORVANE_RULE_CLONES
#endif
/// The baseline's two doubles at a time, where the build has the vector paths.
#if defined(__SSE2__) && !defined(ZORVANE_NO_VECTOR_PATHS)
#define ZORVANE_RULE_SSE2 1
#endif

namespace zorvane::rules {

/// Grids hold at most this many values on one axis.
inline constexpr int kMaxListValues = 64;

/// A field holding a list of whole numbers from `lowest` to `highest`, each once.
ExtraField WholeListField(std::string name, std::string help, std::string defaultText, int lowest,
                          int highest);
/// A field holding a list of numbers at least `lowest` (finite), each once.
ExtraField NumberListField(std::string name, std::string help, std::string defaultText,
                           double lowest);

/// The list a setup holds for a field (its default when it holds none); the setup has passed
/// the field's parser.
std::vector<int> WholesOf(const StudySetup& setup, const ExtraField& field);
std::vector<double> NumbersOf(const StudySetup& setup, const ExtraField& field);
/// The value labels of a list.
std::vector<std::string> Labels(const std::vector<int>& values);
std::vector<std::string> Labels(const std::vector<double>& values);
/// An axis of a list's values, with their labels and numbers: name, axis title, the short name
/// of a setting's label ("n" of "n = 5", empty for the name) and the key of its list of values.
RuleAxis AxisOf(std::string name, std::string label, const std::vector<int>& values,
                std::string symbol, std::string plural);
RuleAxis AxisOf(std::string name, std::string label, const std::vector<double>& values,
                std::string symbol, std::string plural);

/// Empty when the longest look-back `longest` (named by `option`) leaves a slot to trade in
/// series of length N, else what is wrong.
std::string LengthProblem(const char* option, int longest, int N);

/// The conditions of one setting on one series: bit i of word i / 64 of `enter` and `leave`
/// for slot i = 0 .. slots - 1 (slots = L - 1, the slots before the close-out).
struct Conditions {
    int m = 0;
    int slots = 0;
    std::vector<std::uint64_t> enter, leave;

    /// Sizes the masks for `count` slots, all clear.
    void Reset(int lookBack, int count);
    /// Sets the leave mask where the enter mask is clear: for a rule that is long while its
    /// condition holds.
    void LeaveWhereNotEnter() {
        for (std::size_t w = 0; w < enter.size(); ++w) {
            const int count = slots - static_cast<int>(w) * 64;
            const std::uint64_t all =
                count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
            leave[w] = ~enter[w] & all;
        }
    }
};

/// out[0 ..] bits 0 .. count - 1: bits from .. from + count - 1 of `mask`; the bits past count
/// in the last word clear.
void CopyBits(const std::vector<std::uint64_t>& mask, int from, int count, std::uint64_t* out);

/// The fast scorer of a rule whose settings are given by their conditions.
class ConditionScorer : public RuleScorer {
public:
    explicit ConditionScorer(int settings) : settings_(settings) {}

    void ScoreAll(const double* prices, int N, Criterion criterion, GridScores& out) override;
    double DrawdownOf(const double* prices, int N, int index) override;
    void Trade(const double* prices, int N, int index, double* income, double* drawdown) override;

protected:
    /// Computes what the settings share on one series (moving means, highs, ...).
    virtual void Prepare(const double* prices, int N) = 0;
    /// After Prepare: setting `index`'s conditions.
    virtual void Fill(int index, Conditions& out) = 0;

private:
    /// Settings whose drawdowns the wide path measures together.
    static constexpr int kGroupLanes = 16;

    // PositionPass over the conditions just filled: onEdge(slot) for each slot where the
    // position changes, in order. With `steps`, also the steps the setting is long over: bit k
    // of steps[(k / 64) * kGroupLanes] set where it holds a position over the change from price
    // k - 1 to k (the words cleared beforehand).
    template <class OnEdge> void ForEachEdge(std::uint64_t* steps, const OnEdge& onEdge) const;
    // Trades of the conditions just filled: entry and exit slot of each.
    void FindTrades();
    // Income of the conditions just filled, as Income gives it after FindTrades.
    double IncomeOfEdges(const double* prices, std::uint64_t* steps) const;
    double Income(const double* prices) const;
    double Drawdown(const double* prices, int N) const;

    int settings_;
    Conditions conditions_;
    std::vector<int> trades_; // entry, exit, entry, exit, ... (tradeCount_ of them)
    std::size_t tradeCount_ = 0;
    std::vector<int> pairTrades_[2];
    std::vector<std::uint64_t> groupSteps_; // a group's long steps, lane by lane per word
    std::vector<double> diffs_, bought_;    // price changes; units 100 buys at each price
    const double* prepared_ = nullptr;
    bool preparedByScoreAll_ = false;
};

/// Writes a setting's literal signals from its raw conditions, one slot at a time: +1 for an
/// entry condition, -1 for an exit condition, then PositionPass. Returns m.
template <class Enter, class Leave>
int LiteralSignals(int m, int N, int* signals, const Enter& enter, const Leave& leave) {
    const int L = N - m;
    for (int i = 0; i + 1 < L; ++i) {
        const int t = m + i;
        signals[i] = enter(t) ? 1 : (leave(t) ? -1 : 0);
    }
    PositionPass(signals, L);
    return m;
}

/// Writes a setting's literal positions from its raw conditions, one slot at a time, by
/// NextPosition (the short conditions read only with `longShort`), the last slot 0. Returns m.
template <class EnterLong, class LeaveLong, class EnterShort, class LeaveShort>
int LiteralPositions(int m, int N, int* positions, bool longShort, const EnterLong& enterLong,
                     const LeaveLong& leaveLong, const EnterShort& enterShort,
                     const LeaveShort& leaveShort) {
    const int L = N - m;
    int held = 0;
    for (int i = 0; i + 1 < L; ++i) {
        const int t = m + i;
        held = NextPosition(held, enterLong(t), leaveLong(t), longShort && enterShort(t),
                            longShort && leaveShort(t));
        positions[i] = held;
    }
    positions[L - 1] = 0;
    return m;
}

} // namespace zorvane::rules

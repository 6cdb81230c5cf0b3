#include "study/rules/common.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#if defined(ZORVANE_RULE_SSE2)
#include <emmintrin.h>
#endif
#if defined(ZORVANE_X86_LANES)
#include <immintrin.h>
#endif

#include "core/number_text.h"

namespace zorvane::rules {

namespace {

// The comma-separated items of a list, blanks around each dropped; empty items kept so that
// "3,,4" is refused.
std::vector<std::string_view> Items(std::string_view text) {
    std::vector<std::string_view> items;
    for (;;) {
        const std::size_t comma = text.find(',');
        items.push_back(TrimBlanks(text.substr(0, comma)));
        if (comma == std::string_view::npos) {
            return items;
        }
        text.remove_prefix(comma + 1);
    }
}

template <class T, class Read>
std::optional<std::vector<T>> ReadList(std::string_view text, const Read& read) {
    std::vector<T> values;
    if (TrimBlanks(text).empty()) {
        return std::nullopt;
    }
    for (const std::string_view item : Items(text)) {
        const std::optional<T> value = read(item);
        if (!value || std::find(values.begin(), values.end(), *value) != values.end()) {
            return std::nullopt;
        }
        values.push_back(*value);
    }
    if (values.size() > static_cast<std::size_t>(kMaxListValues)) {
        return std::nullopt;
    }
    return values;
}

std::optional<int> ReadWhole(std::string_view item, int lowest, int highest) {
    const std::optional<double> value = number_text::ParseWhole(item);
    if (!value || *value < lowest || *value > highest) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

std::optional<double> ReadNumber(std::string_view item, double lowest) {
    const std::optional<double> value = number_text::ParseDouble(item);
    if (!value || !std::isfinite(*value) || !(*value >= lowest)) {
        return std::nullopt;
    }
    return *value == 0.0 ? 0.0 : *value; // -0 reads as 0
}

template <class T> std::string Join(const std::vector<T>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += (i == 0 ? "" : ",");
        if constexpr (std::is_same_v<T, int>) {
            text += std::to_string(values[i]);
        } else {
            text += FormatShortest(values[i]);
        }
    }
    return text;
}

std::string ListRefusal(const std::string& what) {
    return "enter " + what + ", separated by commas, each once, at most " +
           std::to_string(kMaxListValues);
}

} // namespace

ExtraField WholeListField(std::string name, std::string help, std::string defaultText, int lowest,
                          int highest) {
    ExtraField field{name, "--" + name, "LIST", std::move(help), std::move(defaultText), {}};
    const std::string refusal = ListRefusal("whole numbers from " + std::to_string(lowest) +
                                            " to " + std::to_string(highest));
    field.parse = [lowest, highest, refusal](std::string_view text,
                                             std::string* canonical) -> std::string {
        const auto values = ReadList<int>(
            text, [&](std::string_view item) { return ReadWhole(item, lowest, highest); });
        if (!values) {
            return refusal;
        }
        *canonical = Join(*values);
        return {};
    };
    return field;
}

ExtraField NumberListField(std::string name, std::string help, std::string defaultText,
                           double lowest) {
    ExtraField field{name, "--" + name, "LIST", std::move(help), std::move(defaultText), {}};
    const std::string refusal = ListRefusal("numbers of at least " + FormatShortest(lowest));
    field.parse = [lowest, refusal](std::string_view text, std::string* canonical) -> std::string {
        const auto values =
            ReadList<double>(text, [&](std::string_view item) { return ReadNumber(item, lowest); });
        if (!values) {
            return refusal;
        }
        *canonical = Join(*values);
        return {};
    };
    return field;
}

std::vector<int> WholesOf(const StudySetup& setup, const ExtraField& field) {
    return ReadList<int>(setup.Extra(field.name, field.defaultText),
                         [](std::string_view item) -> std::optional<int> {
                             const auto value = number_text::ParseWhole(item);
                             return value ? std::optional<int>(static_cast<int>(*value))
                                          : std::nullopt;
                         })
        .value_or(std::vector<int>{});
}

std::vector<double> NumbersOf(const StudySetup& setup, const ExtraField& field) {
    return ReadList<double>(setup.Extra(field.name, field.defaultText),
                            [](std::string_view item) { return number_text::ParseDouble(item); })
        .value_or(std::vector<double>{});
}

std::vector<std::string> Labels(const std::vector<int>& values) {
    std::vector<std::string> labels;
    for (const int v : values) {
        labels.push_back(std::to_string(v));
    }
    return labels;
}

std::vector<std::string> Labels(const std::vector<double>& values) {
    std::vector<std::string> labels;
    for (const double v : values) {
        labels.push_back(FormatShortest(v));
    }
    return labels;
}

RuleAxis AxisOf(std::string name, std::string label, const std::vector<int>& values,
                std::string symbol, std::string plural) {
    RuleAxis axis{std::move(name), std::move(label), Labels(values)};
    axis.numbers.assign(values.begin(), values.end());
    axis.whole = true;
    axis.symbol = std::move(symbol);
    axis.plural = std::move(plural);
    return axis;
}

RuleAxis AxisOf(std::string name, std::string label, const std::vector<double>& values,
                std::string symbol, std::string plural) {
    RuleAxis axis{std::move(name), std::move(label), Labels(values)};
    axis.numbers = values;
    axis.symbol = std::move(symbol);
    axis.plural = std::move(plural);
    return axis;
}

std::string LengthProblem(const char* option, int longest, int N) {
    if (N - longest >= 1) {
        return {};
    }
    return std::string(option) + ": the look-back " + std::to_string(longest) +
           " leaves no step to trade in series of length " + std::to_string(N) +
           "; use look-backs below the length";
}

void CopyBits(const std::vector<std::uint64_t>& mask, int from, int count, std::uint64_t* out) {
    const auto word = [&](std::size_t w) { return w < mask.size() ? mask[w] : 0; };
    const auto first = static_cast<std::size_t>(from) >> 6;
    const int shift = from & 63;
    for (int base = 0; base < count; base += 64) {
        const std::size_t w = first + (static_cast<std::size_t>(base) >> 6);
        std::uint64_t bits = word(w) >> shift;
        if (shift != 0) {
            bits |= word(w + 1) << (64 - shift);
        }
        const int n = count - base;
        out[base >> 6] = n >= 64 ? bits : bits & ((std::uint64_t{1} << n) - 1);
    }
}

void Conditions::Reset(int lookBack, int count) {
    m = lookBack;
    slots = std::max(count, 0);
    const std::size_t words = (static_cast<std::size_t>(slots) + 63) / 64;
    enter.assign(words, 0);
    leave.assign(words, 0);
}

namespace {

#if defined(ZORVANE_RULE_SSE2)
// FindDrawdown's runs, fed one step of the equity curve at a time. Only the deepest fall is
// kept: equity[start] - equity[end] is exactly -(equity[end] - equity[start]). The state is
// kept in the low lanes of SSE2 registers, with masks for the conditions, so that no branch
// waits on the data and the deepest fall is a minimum: _mm_min_sd(a, b) is a < b ? a : b.
class Runs {
public:
    void Step(double before, double after) {
        const __m128d b = _mm_set_sd(before);
        const __m128d down = _mm_cmpge_sd(b, _mm_set_sd(after));
        // A rise ends the run in progress, which ended at `before`.
        const __m128d closing = _mm_andnot_pd(down, inRun_);
        const __m128d drop = _mm_sub_sd(b, start_);
        const __m128d candidate =
            _mm_or_pd(_mm_and_pd(closing, drop), _mm_andnot_pd(closing, Infinity()));
        best_ = _mm_min_sd(candidate, best_);
        const __m128d starting = _mm_andnot_pd(inRun_, down);
        start_ = _mm_or_pd(_mm_and_pd(starting, b), _mm_andnot_pd(starting, start_));
        inRun_ = down;
    }
    // The deepest fall, `last` being the curve's last point; 0 when the curve never falls.
    double Finish(double last) {
        double best = _mm_cvtsd_f64(best_);
        const double drop = last - _mm_cvtsd_f64(start_);
        if ((_mm_movemask_pd(inRun_) & 1) != 0) {
            best = drop < best ? drop : best;
        }
        return best < 0.0 ? -best : 0.0;
    }

private:
    static __m128d Infinity() { return _mm_set_sd(std::numeric_limits<double>::infinity()); }

    __m128d inRun_ = _mm_setzero_pd(); // all bits set in a run
    __m128d start_ = _mm_setzero_pd();
    __m128d best_ = _mm_setzero_pd();
};
#else
// FindDrawdown's runs, fed one step of the equity curve at a time. Only the deepest fall is
// kept: equity[start] - equity[end] is exactly -(equity[end] - equity[start]).
class Runs {
public:
    void Step(double before, double after) {
        const bool down = before >= after;
        // A rise ends the run in progress, which ended at `before`.
        const double drop = before - start_;
        if (inRun_ && !down && drop < best_) {
            best_ = drop;
        }
        if (down && !inRun_) {
            start_ = before;
        }
        inRun_ = down;
    }
    // The deepest fall, `last` being the curve's last point; 0 when the curve never falls.
    double Finish(double last) {
        const double drop = last - start_;
        if (inRun_ && drop < best_) {
            best_ = drop;
        }
        return best_ < 0.0 ? -best_ : 0.0;
    }

private:
    bool inRun_ = false;
    double start_ = 0.0;
    double best_ = 0.0;
};
#endif

} // namespace

// PositionPass over the masks, 64 slots at a time. After slot i the rule is long when the last
// slot up to i with a condition had an entry condition (the entry wins where both hold): long_i
// = enter_i | (~leave_i & long_(i-1)), which is the carry chain of enter + (enter | ~leave)
// with long_(i-1) carried in. The trades are the edges of the position.
template <class OnEdge>
void ConditionScorer::ForEachEdge(std::uint64_t* steps, const OnEdge& onEdge) const {
    const Conditions& c = conditions_;
    // Slot i's position holds over the change to price m + 2 + i.
    const int shift = c.m + 2;
    const auto offset = static_cast<std::size_t>(shift >> 6);
    const int bit = shift & 63;
    std::uint64_t carried = 0; // the position after the last slot of the word before
    for (std::size_t w = 0; w < c.enter.size(); ++w) {
        const std::uint64_t a = c.enter[w];
        const std::uint64_t b = a | ~c.leave[w];
        const std::uint64_t partial = a + b;
        const std::uint64_t sum = partial + carried;
        const std::uint64_t out =
            static_cast<std::uint64_t>(partial < a) | static_cast<std::uint64_t>(sum < partial);
        // The carries into bits 0 .. 63; the position after slot i is the carry into i + 1.
        const std::uint64_t carries = sum ^ a ^ b;
        const std::uint64_t position = (carries >> 1) | (out << 63);
        std::uint64_t edges = position ^ ((position << 1) | carried);
        carried = position >> 63;
        if (steps != nullptr) {
            // The slots before the close-out only; past them the position may still be held.
            const int count = c.slots - static_cast<int>(w) * 64;
            const std::uint64_t held =
                count >= 64 ? position : position & ((std::uint64_t{1} << count) - 1);
            steps[(w + offset) * kGroupLanes] |= held << bit;
            if (bit != 0 && (held >> (64 - bit)) != 0) {
                steps[(w + offset + 1) * kGroupLanes] |= held >> (64 - bit);
            }
        }
        const int first = static_cast<int>(w * 64);
        while (edges != 0) {
            onEdge(first + std::countr_zero(edges));
            edges &= edges - 1;
        }
    }
}

void ConditionScorer::FindTrades() {
    const Conditions& c = conditions_;
    // Room for every edge and the close-out.
    const std::size_t room = static_cast<std::size_t>(c.slots) + 1;
    if (trades_.size() < room) {
        trades_.resize(room);
    }
    int* trade = trades_.data();
    std::size_t count = 0;
    ForEachEdge(nullptr, [&](int slot) { trade[count++] = slot; });
    // Past the last slot the masks are clear, so the position holds to the word's end: a trade
    // still open is closed at the close-out slot.
    if (count % 2 != 0) {
        trade[count++] = c.slots;
    }
    tradeCount_ = count;
}

// Income's operations, in its order, on the edges as they are found: each entry spends 100 and
// buys, each exit sells, a trade still open sells at the close-out slot.
double ConditionScorer::IncomeOfEdges(const double* prices, std::uint64_t* steps) const {
    const double* traded = prices + conditions_.m + 1;
    double income = 0.0;
    double holding = 0.0;
    bool isLong = false;
    ForEachEdge(steps, [&](int slot) {
        const double P = traded[slot];
        if (!isLong) {
            income = income - 100.0;
            holding = P == 0.0 ? 0.0 : 100.0 / P;
        } else {
            income = income + holding * P;
        }
        isLong = !isLong;
    });
    if (isLong) {
        income = income + holding * traded[conditions_.slots];
    }
    return income;
}

// CalcProfit over the trades only: the slots between them change nothing.
double ConditionScorer::Income(const double* prices) const {
    const int m = conditions_.m;
    double income = 0.0;
    for (std::size_t k = 0; k < tradeCount_; k += 2) {
        const double P = prices[m + 1 + trades_[k]];
        income = income - 100.0;
        const double holding = P == 0.0 ? 0.0 : 100.0 / P;
        income = income + holding * prices[m + 1 + trades_[k + 1]];
    }
    return income;
}

// CalcEquity and FindDrawdown over the steps in a position; a flat stretch keeps the curve
// level, which is one step of FindDrawdown however long it is.
double ConditionScorer::Drawdown(const double* prices, int N) const {
    const int m = conditions_.m;
    Runs runs;
    double equity = 0.0;
    int k = 0; // the curve's point reached
    for (std::size_t t = 0; t < tradeCount_; t += 2) {
        const int enter = m + 1 + trades_[t];
        const int exit = m + 1 + trades_[t + 1];
        if (enter > k) {
            runs.Step(equity, equity);
        }
        const double P = prices[enter];
        const double holding = P == 0.0 ? 0.0 : 100.0 / P;
        for (int j = enter + 1; j <= exit; ++j) {
            const double next = holding * (prices[j] - prices[j - 1]) + equity;
            runs.Step(equity, next);
            equity = next;
        }
        k = exit;
    }
    if (N > k) {
        runs.Step(equity, equity);
    }
    return runs.Finish(equity);
}

#if defined(ZORVANE_RULE_SSE2)
namespace {

// One setting's walk over the points where it holds a position, for PairDrawdown.
struct Walk {
    const int* trades = nullptr;
    std::size_t count = 0;
    std::size_t next = 0; // the next trade
    int m = 0;
    int j = 0;    // the next point of the curve
    int exit = 0; // the last point of the trade in progress
    double holding = 0.0;
    bool active = false;

    // Starts the next trade; false when none is left.
    bool Begin(const double* prices) {
        if (next >= count) {
            return active = false;
        }
        const int enter = m + 1 + trades[next];
        exit = m + 1 + trades[next + 1];
        next += 2;
        const double P = prices[enter];
        holding = P == 0.0 ? 0.0 : 100.0 / P;
        j = enter + 1;
        return active = true;
    }
};

__m128d Blend(__m128d mask, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

// The drawdowns of two settings at once, one in each lane: Drawdown's steps, their equity sums
// two independent chains. A lane whose trades are done repeats its last point, a level step,
// which changes no fall.
void PairDrawdown(const double* prices, Walk& a, Walk& b, double* drawdownA, double* drawdownB) {
    __m128d equity = _mm_setzero_pd();
    __m128d inRun = _mm_setzero_pd();
    __m128d start = _mm_setzero_pd();
    __m128d best = _mm_setzero_pd();
    const __m128d infinity = _mm_set1_pd(std::numeric_limits<double>::infinity());
    a.Begin(prices);
    b.Begin(prices);
    while (a.active || b.active) {
        const double stepA = a.active ? prices[a.j] - prices[a.j - 1] : 0.0;
        const double stepB = b.active ? prices[b.j] - prices[b.j - 1] : 0.0;
        const __m128d active = _mm_castsi128_pd(_mm_set_epi64x(
            -static_cast<std::int64_t>(b.active), -static_cast<std::int64_t>(a.active)));
        const __m128d moved = _mm_add_pd(
            _mm_mul_pd(_mm_set_pd(b.holding, a.holding), _mm_set_pd(stepB, stepA)), equity);
        const __m128d after = Blend(active, moved, equity);
        // Runs::Step in each lane.
        const __m128d down = _mm_cmpge_pd(equity, after);
        const __m128d closing = _mm_andnot_pd(down, inRun);
        best = _mm_min_pd(Blend(closing, _mm_sub_pd(equity, start), infinity), best);
        start = Blend(_mm_andnot_pd(inRun, down), equity, start);
        inRun = down;
        equity = after;
        if (a.active && ++a.j > a.exit) {
            a.Begin(prices);
        }
        if (b.active && ++b.j > b.exit) {
            b.Begin(prices);
        }
    }
    double lanes[4][2];
    _mm_storeu_pd(lanes[0], equity);
    _mm_storeu_pd(lanes[1], inRun);
    _mm_storeu_pd(lanes[2], start);
    _mm_storeu_pd(lanes[3], best);
    const int running = _mm_movemask_pd(inRun);
    double* out[2] = {drawdownA, drawdownB};
    for (int k = 0; k < 2; ++k) {
        double deepest = lanes[3][k];
        const double drop = lanes[0][k] - lanes[2][k];
        if ((running >> k & 1) != 0 && drop < deepest) {
            deepest = drop;
        }
        *out[k] = deepest < 0.0 ? -deepest : 0.0;
    }
}

} // namespace
#endif

#if defined(ZORVANE_X86_LANES)
namespace {

// The drawdowns of a group of kLanes settings at once, one in each lane, four to a register:
// CalcEquity's and FindDrawdown's operations, in their order, on every step, each lane's equity
// sums its own chain. Bit k of steps[(k / 64) * kLanes + lane] says the lane holds a position
// over the change from price k - 1 to k: a long lane moves by its holding times the change, a
// flat one keeps its value, as the literal curve does. A lane holds what 100 bought at the price
// of the step before its first long one: the holding follows the units bought at each price
// while flat and is kept while long (two trades have a flat step between them).
//
// Every step is measured against the start of the run it lies in (itself after a rise), as the
// trend rule's search does: within a run the rounded drops do not rise, so the run's last one is
// its deepest and the least drop is FindDrawdown's. A block of 64 steps where no lane is long
// changes no value and no run; only the holdings move on to the block's last price.
// bought[k] = the units 100 buys at price k (none at a price of 0), k = 0 .. N, and diffs[k] =
// prices[k + 1] - prices[k], k < N; quotients are correctly rounded, so four at a time give the
// scalar bits.
ZORVANE_TARGET_AVX2 void Units(const double* prices, int N, double* bought, double* diffs) {
    const __m256d hundred = _mm256_set1_pd(100.0);
    const __m256d zero = _mm256_setzero_pd();
    int k = 0;
    for (; k + 4 <= N; k += 4) {
        const __m256d P = _mm256_loadu_pd(prices + k);
        const __m256d units = _mm256_div_pd(hundred, P);
        _mm256_storeu_pd(bought + k,
                         _mm256_blendv_pd(units, zero, _mm256_cmp_pd(P, zero, _CMP_EQ_OQ)));
        _mm256_storeu_pd(diffs + k, _mm256_sub_pd(_mm256_loadu_pd(prices + k + 1), P));
    }
    for (; k <= N; ++k) {
        const double P = prices[k];
        bought[k] = P == 0.0 ? 0.0 : 100.0 / P;
        diffs[k] = k < N ? prices[k + 1] - prices[k] : 0.0;
    }
}

template <int kLanes>
ZORVANE_TARGET_AVX2 void GroupDrawdowns(const std::uint64_t* steps, int N, const double* diffs,
                                        const double* bought, double* amounts) {
    constexpr int kVectors = kLanes / 4;
    __m256d value[kVectors];
    __m256d start[kVectors]; // equity where the current run began
    __m256d best[kVectors];  // the deepest drop so far
    __m256d holding[kVectors];
    for (int q = 0; q < kVectors; ++q) {
        value[q] = _mm256_setzero_pd();
        start[q] = _mm256_setzero_pd();
        best[q] = _mm256_setzero_pd();
        holding[q] = _mm256_set1_pd(bought[0]);
    }
    const __m256i one = _mm256_set1_epi64x(1);
    const int blocks = N / 64 + 1;
    for (int b = 0; b < blocks; ++b) {
        __m256i words[kVectors];
        __m256i any = _mm256_setzero_si256();
        for (int q = 0; q < kVectors; ++q) {
            words[q] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                steps + static_cast<std::size_t>(b) * kLanes + static_cast<std::size_t>(q) * 4));
            any = _mm256_or_si256(any, words[q]);
        }
        const int first = b == 0 ? 1 : b * 64;
        const int last = std::min(N, b * 64 + 63);
        if (_mm256_testz_si256(any, any) != 0) {
            const __m256d units = _mm256_set1_pd(bought[last]);
            for (int q = 0; q < kVectors; ++q) {
                holding[q] = units;
            }
            continue;
        }
        // Shifts bit k of the block's words to the sign, which the blends read.
        __m256i toSign = _mm256_set1_epi64x(63 - (first - b * 64));
        for (int k = first; k <= last; ++k) {
            const __m256d d = _mm256_set1_pd(diffs[k - 1]);
            const __m256d units = _mm256_set1_pd(bought[k]);
            for (int q = 0; q < kVectors; ++q) {
                const __m256d held = _mm256_castsi256_pd(_mm256_sllv_epi64(words[q], toSign));
                const __m256d moved = _mm256_add_pd(_mm256_mul_pd(holding[q], d), value[q]);
                const __m256d next = _mm256_blendv_pd(value[q], moved, held);
                // Whether a step falls is data, not pattern: blends, not branches.
                const __m256d level = _mm256_cmp_pd(value[q], next, _CMP_GE_OQ);
                start[q] = _mm256_blendv_pd(next, start[q], level);
                // drop < best ? drop : best, a NaN drop keeping the best.
                best[q] = _mm256_min_pd(_mm256_sub_pd(next, start[q]), best[q]);
                value[q] = next;
                holding[q] = _mm256_blendv_pd(units, holding[q], held);
            }
            toSign = _mm256_sub_epi64(toSign, one);
        }
    }
    for (int q = 0; q < kVectors; ++q) {
        // equity[start] - equity[end] is 0 - drop exactly; with no drop, +0.
        _mm256_storeu_pd(amounts + q * 4, _mm256_sub_pd(_mm256_setzero_pd(), best[q]));
    }
}

} // namespace
#endif

void ConditionScorer::ScoreAll(const double* prices, int N, Criterion criterion, GridScores& out) {
    Prepare(prices, N);
    prepared_ = prices;
    preparedByScoreAll_ = true;
    const auto size = static_cast<std::size_t>(settings_);
    out.income.assign(size, 0.0);
    out.score.assign(size, 0.0);
    int index = 0;
#if defined(ZORVANE_X86_LANES)
    // Under the ratio criterion, where the processor has AVX2, the drawdowns a group of
    // settings at a time; a ragged last group leaves its other lanes flat.
    if (criterion == Criterion::Ratio && WidestLanePath() != LanePath::kBaseline) {
        const auto points = static_cast<std::size_t>(N) + 1;
        diffs_.resize(points);
        bought_.resize(points);
        Units(prices, N, bought_.data(), diffs_.data());
        const auto words = (static_cast<std::size_t>(N) / 64 + 1) * kGroupLanes;
        for (; index < settings_; index += kGroupLanes) {
            const int lanes = std::min(kGroupLanes, settings_ - index);
            groupSteps_.assign(words, 0);
            for (int lane = 0; lane < lanes; ++lane) {
                Fill(index + lane, conditions_);
                out.income[static_cast<std::size_t>(index + lane)] =
                    IncomeOfEdges(prices, groupSteps_.data() + lane);
            }
            double drawdowns[kGroupLanes];
            GroupDrawdowns<kGroupLanes>(groupSteps_.data(), N, diffs_.data(), bought_.data(),
                                        drawdowns);
            for (int lane = 0; lane < lanes; ++lane) {
                const auto at = static_cast<std::size_t>(index + lane);
                out.score[at] =
                    drawdowns[lane] == 0.0 ? kNoScore : out.income[at] / drawdowns[lane];
            }
        }
        return;
    }
#endif
#if defined(ZORVANE_RULE_SSE2)
    // Under the ratio criterion the drawdowns two settings at a time.
    for (; criterion == Criterion::Ratio && index + 2 <= settings_; index += 2) {
        Walk walks[2];
        for (int k = 0; k < 2; ++k) {
            Fill(index + k, conditions_);
            FindTrades();
            out.income[static_cast<std::size_t>(index + k)] = Income(prices);
            pairTrades_[k].swap(trades_);
            walks[k].trades = pairTrades_[k].data();
            walks[k].count = tradeCount_;
            walks[k].m = conditions_.m;
        }
        double drawdowns[2];
        PairDrawdown(prices, walks[0], walks[1], &drawdowns[0], &drawdowns[1]);
        for (int k = 0; k < 2; ++k) {
            const auto at = static_cast<std::size_t>(index + k);
            out.score[at] = drawdowns[k] == 0.0 ? kNoScore : out.income[at] / drawdowns[k];
        }
    }
#endif
    for (; index < settings_; ++index) {
        Fill(index, conditions_);
        if (criterion != Criterion::Ratio) {
            const double income = IncomeOfEdges(prices, nullptr);
            out.income[static_cast<std::size_t>(index)] = income;
            out.score[static_cast<std::size_t>(index)] = income;
            continue;
        }
        FindTrades();
        const double income = Income(prices);
        out.income[static_cast<std::size_t>(index)] = income;
        if (criterion == Criterion::Ratio) {
            const double dd = Drawdown(prices, N);
            out.score[static_cast<std::size_t>(index)] = dd == 0.0 ? kNoScore : income / dd;
        } else {
            out.score[static_cast<std::size_t>(index)] = income;
        }
    }
}

double ConditionScorer::DrawdownOf(const double* prices, int N, int index) {
    if (!preparedByScoreAll_ || prepared_ != prices) {
        Prepare(prices, N);
        prepared_ = prices;
        preparedByScoreAll_ = true;
    }
    Fill(index, conditions_);
    FindTrades();
    return Drawdown(prices, N);
}

void ConditionScorer::Trade(const double* prices, int N, int index, double* income,
                            double* drawdown) {
    Prepare(prices, N);
    preparedByScoreAll_ = false;
    Fill(index, conditions_);
    FindTrades();
    *income = Income(prices);
    *drawdown = Drawdown(prices, N);
}

} // namespace zorvane::rules

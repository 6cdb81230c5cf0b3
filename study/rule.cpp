/*
 * Scores and trades rule settings on price series, defines the t-test trend rule and keeps the
 * registry that rules are looked up in. A rule turns a setting index into signals or positions,
 * and a scorer turns those into income and drawdown, either literally from the rule's own output
 * or through the optimiser's workspace. The registry is built on first use with the built-in
 * rules, and later registrations are appended under its mutex. Rules are handed out as plain
 * pointers while the registry keeps ownership.
 */
#include "study/rule.h"

#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "core/scoring.h"
#include "core/signal.h"
#include "study/rules/builtin.h"
#include "study/study.h"
#include "study/trading.h"

namespace zorvane {

std::string RuleSettings::Label(int index) const {
    std::string text;
    for (std::size_t a = 0; a < axes.size(); ++a) {
        if (a > 0) {
            text += ", ";
        }
        // Joins symbol and value label axis by axis. With windows 2, 3, 4 and four levels, index 5
        // is window value 5 / 4 = 1 and level value 5 % 4 = 1, so it starts "m = 3".
        text += axes[a].Symbol() + " = " +
                axes[a].values[static_cast<std::size_t>(ValueIndex(index, static_cast<int>(a)))];
    }
    return text;
}

namespace {

// Scores from the rule's literal signal, one setting at a time.
class SignalScorer : public RuleScorer {
public:
    // Keeps a reference to the rule, which must outlive the scorer, but its own copy of the setup.
    // The number of settings is fixed here.
    SignalScorer(const Rule& rule, const StudySetup& setup)
        : rule_(rule), setup_(setup), size_(rule.Settings(setup).Size()),
          trading_(TradingOf(setup)) {}

    void ScoreAll(const double* prices, int N, Criterion criterion, GridScores& out) override {
        const auto size = static_cast<std::size_t>(size_);
        out.income.assign(size, 0.0);
        out.score.assign(size, 0.0);
        for (int index = 0; index < size_; ++index) {
            // SignalOf fills signals_, which Profit and MeasureDrawdown then read, so it has to
            // come first for each setting.
            const int m = SignalOf(prices, N, index);
            const double income = Profit(prices, N, m);
            out.income[static_cast<std::size_t>(index)] = income;
            if (criterion == Criterion::Ratio) {
                const double dd = MeasureDrawdown(prices, N, m);
                // No drawdown gives the fixed kNoScore instead of a division by zero. Income 6
                // with drawdown 1.5 scores 4.
                out.score[static_cast<std::size_t>(index)] = dd == 0.0 ? kNoScore : income / dd;
            } else {
                out.score[static_cast<std::size_t>(index)] = income;
            }
        }
    }

    double DrawdownOf(const double* prices, int N, int index) override {
        const int m = SignalOf(prices, N, index);
        return MeasureDrawdown(prices, N, m);
    }

    void Trade(const double* prices, int N, int index, double* income, double* drawdown) override {
        const int m = SignalOf(prices, N, index);
        *income = Profit(prices, N, m);
        *drawdown = MeasureDrawdown(prices, N, m);
    }

private:
    // The setting's signals, or with other than plain trading its positions.
    int SignalOf(const double* prices, int N, int index) {
        // Cleared for each setting, as the buffer is reused and a rule writes only its first N - m
        // slots; the rest stay 0 rather than keep the last setting's values.
        signals_.assign(static_cast<std::size_t>(N) + 1, 0);
        if (trading_.Plain()) {
            return rule_.Signal(setup_, index, prices, N, signals_.data());
        }
        return rule_.Positions(setup_, index, prices, N, signals_.data());
    }
    double Profit(const double* prices, int N, int m) const {
        // The branch must match the one in SignalOf: signals_ holds entries and exits under plain
        // trading, but held positions otherwise, and each needs its own profit function.
        return trading_.Plain() ? CalcProfit(prices, signals_.data(), N, m)
                                : PositionProfit(prices, signals_.data(), N, m, trading_.cost);
    }
    // equity[start] - equity[end] of the signals just made.
    double MeasureDrawdown(const double* prices, int N, int m) {
        equity_.assign(static_cast<std::size_t>(N) + 1, 0.0);
        if (trading_.Plain()) {
            CalcEquity(prices, signals_.data(), N, m, equity_.data());
        } else {
            PositionEquity(prices, signals_.data(), N, m, trading_.cost, equity_.data());
        }
        int start = 0;
        int end = 0;
        FindDrawdown(equity_.data(), N, &start, &end);
        return equity_[static_cast<std::size_t>(start)] - equity_[static_cast<std::size_t>(end)];
    }

    const Rule& rule_;
    StudySetup setup_;
    int size_;
    Trading trading_;
    std::vector<int> signals_;
    std::vector<double> equity_;
};

// The trend rule's fast scorer: the optimiser's workspace over the study's grid.
class TrendScorer : public RuleScorer {
public:
    // Only the grid reaches the workspace, so long-short and cost have no effect on this scorer.
    // For those the literal scorer, which reads the setup's trading, is the definition.
    explicit TrendScorer(const SettingGrid& grid) : workspace_(grid) {}

    void ScoreAll(const double* prices, int N, Criterion criterion, GridScores& out) override {
        workspace_.ScoreAll(prices, N, criterion, out);
    }
    double DrawdownOf(const double* prices, int N, int index) override {
        return workspace_.DrawdownOf(prices, N, index);
    }
    void Trade(const double* prices, int N, int index, double* income, double* drawdown) override {
        workspace_.Trade(prices, N, index, income, drawdown);
    }

private:
    OptimizerWorkspace workspace_;
};

class TTestTrendRule : public Rule {
public:
    std::string_view Name() const override { return kDefaultRuleName; }
    std::string_view Help() const override {
        return "enter when a t test finds the mean of the last m price differences significant "
               "at level p, leave when it finds it significantly negative; long only";
    }
    std::string Problem(const StudySetup& setup) const override {
        std::string problem = GridProblem(setup.grid);
        // The series length is checked only against a grid that is itself valid, so the first
        // problem found is the one reported.
        if (problem.empty()) {
            problem = GridLengthProblem(setup.grid, setup.sim.m_nLength);
        }
        return problem;
    }
    RuleSettings Settings(const StudySetup& setup) const override {
        return TrendSettings(setup.grid);
    }
    int Signal(const StudySetup& setup, int index, const double* prices, int N,
               int* signals) const override {
        const int m = setup.grid.WindowOf(index);
        CalcSignal(signals, prices, N, m, setup.grid.LevelOf(index));
        return m;
    }
    // Long-short: long from a significantly positive mean until a significantly negative one,
    // short from a significantly negative mean until a significantly positive one (so once in
    // the market it stays in, reversing). A window the t test finds significant with a mean
    // neither above nor below 0 (a constant price: no spread), which closes a long position,
    // closes a short one as well and opens none, so that the short side mirrors the long one.
    int Positions(const StudySetup& setup, int index, const double* prices, int N,
                  int* out) const override {
        const int m = setup.grid.WindowOf(index);
        // Without long-short the base class derives long-only positions from Signal.
        if (!TradingOf(setup).longShort) {
            return Rule::Positions(setup, index, prices, N, out);
        }
        // The number of slots. It must be at least 1, since slot L - 1 is written below. N = 10
        // and m = 3 give 7 slots, 0 to 6.
        const int L = N - m;
        CalcRawSignal(out, prices, N, m, setup.grid.LevelOf(index));
        std::vector<double> d(static_cast<std::size_t>(N));
        Diff(prices, d.data(), N);
        const double inv = 1.0 / m; // the window's mean as the t test computes it
        int held = 0;
        for (int i = 0; i + 1 < L; ++i) {
            // The buffer first holds raw signals and ends up holding positions. Each raw value is
            // read before its slot is overwritten, and no later slot looks back at it; the
            // position is carried in held instead.
            const int raw = out[i];
            double sum = 0.0;
            for (int k = i; k < i + m; ++k) {
                // Summed afresh for each slot, so no rounding error is carried from one window to
                // the next. With m = 3, slot 2 adds differences 2, 3 and 4.
                sum = sum + d[static_cast<std::size_t>(k)];
            }
            const bool falling = raw < 0 && sum * inv < 0.0;
            const bool rising = raw > 0;
            // The flags are enter long, leave long, enter short, leave short. A negative raw
            // signal with a mean of exactly 0 sets both leave flags and neither entry, so either
            // position is closed and none is opened.
            held = NextPosition(held, rising, raw < 0, falling, raw != 0 && !falling);
            out[i] = held;
        }
        // The last slot closes out whatever is still held, so the loop stops one short of it.
        out[L - 1] = 0;
        return m;
    }
    bool TakesShort() const override { return true; }
    std::unique_ptr<RuleScorer> NewScorer(const StudySetup& setup) const override {
        return std::make_unique<TrendScorer>(setup.grid);
    }
};

// The built-in rules first, then the registered ones in the order they came.
struct RuleList {
    // The trend rule must stay first, because TrendRule takes the front of the list. The rules are
    // pushed directly: going through RegisterRule would call Registry again while its static is
    // still being built.
    RuleList() {
        rules.push_back(std::make_unique<TTestTrendRule>());
        rules.push_back(rules::NewMaCrossRule());
        rules.push_back(rules::NewMomentumRule());
        rules.push_back(rules::NewBreakoutRule());
        rules.push_back(rules::NewBollingerRule());
    }

    std::mutex mutex;
    std::vector<std::unique_ptr<Rule>> rules;
};

RuleList& Registry() {
    // Built on the first call, so a static RegisterRule in another source file works whatever
    // order the files' statics are initialised in.
    static RuleList list;
    return list;
}

} // namespace

std::vector<ExtraField> Rule::ExtraFields() const {
    return {};
}

int Rule::Positions(const StudySetup& setup, int index, const double* prices, int N,
                    int* out) const {
    // Signals go to a buffer of their own, since out is to receive the positions derived from
    // them.
    std::vector<int> signals(static_cast<std::size_t>(N) + 1, 0);
    const int m = Signal(setup, index, prices, N, signals.data());
    SignalPositions(signals.data(), N - m, out);
    return m;
}

std::unique_ptr<RuleScorer> Rule::NewScorer(const StudySetup& setup) const {
    // The scorer refers to this rule, so it must not be used after the rule is gone.
    return LiteralScorer(*this, setup);
}

std::unique_ptr<RuleScorer> LiteralScorer(const Rule& rule, const StudySetup& setup) {
    return std::make_unique<SignalScorer>(rule, setup);
}

std::string LevelLabel(double level) {
    char text[32];
    // Three decimals would show a small level such as 0.0004 as "0.000"; two significant digits
    // keep it readable. 0.1875 becomes "0.188".
    std::snprintf(text, sizeof text, level >= 0.01 ? "%.3f" : "%.2g", level);
    return text;
}

RuleSettings TrendSettings(const SettingGrid& grid) {
    RuleAxis windows{"window", "window m", {}, {}, true, "m", "windows"};
    for (int m = grid.minWindow; m <= grid.maxWindow; ++m) {
        windows.values.push_back(std::to_string(m));
        windows.numbers.push_back(m);
    }
    RuleAxis levels{"level", "significance level p", {}, {}, false, "p", "levels"};
    for (const double p : grid.levels) {
        levels.values.push_back(LevelLabel(p));
        levels.numbers.push_back(p);
    }
    RuleSettings settings;
    // Windows come first and so vary slowest. This order must agree with the grid's WindowOf and
    // LevelOf, which Signal uses to read the same index; otherwise labels would name the wrong
    // setting.
    settings.axes = {std::move(windows), std::move(levels)};
    return settings;
}

const Rule& TrendRule() {
    // The vector is a temporary, but the rule it points to belongs to the registry, so the
    // reference stays good.
    return *Rules().front();
}

const Rule* FindRule(std::string_view name) {
    RuleList& list = Registry();
    std::lock_guard lock(list.mutex);
    for (const auto& rule : list.rules) {
        if (rule->Name() == name) {
            return rule.get();
        }
    }
    return nullptr;
}

std::vector<const Rule*> Rules() {
    RuleList& list = Registry();
    std::lock_guard lock(list.mutex);
    std::vector<const Rule*> rules;
    for (const auto& rule : list.rules) {
        // These pointers survive later registrations: growing the list moves the owning pointers,
        // not the rules.
        rules.push_back(rule.get());
    }
    return rules;
}

RegisterRule::RegisterRule(std::unique_ptr<Rule> rule) {
    // A null rule is refused with the same exception. FindRule locks the list's mutex itself, and
    // std::mutex is not recursive, so this check has to come before the lock below.
    if (!rule || FindRule(rule->Name()) != nullptr) {
        throw std::logic_error("a rule of this name is registered already");
    }
    RuleList& list = Registry();
    std::lock_guard lock(list.mutex);
    list.rules.push_back(std::move(rule));
}

} // namespace zorvane

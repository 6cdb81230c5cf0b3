// Strategy rules: what a search chooses among. A rule names its settings (one or more axes, a
// setting index running over them with the first axis slowest), gives the literal signal of any
// setting and, optionally, a fast scorer that must give the literal scorer's bits. Everything
// downstream of the search knows a setting by its index and the rule's labels alone.
//
// A rule is added by one line in any file linked into the program:
//     static const RegisterRule kMine{std::make_unique<MyRule>()};
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/criterion.h"
#include "core/optimize.h"

namespace zorvane {

struct StudySetup;
struct ExtraField;

/// One axis of a rule's settings. Everything downstream of the search names a setting from
/// these alone: the heatmap's axis titles and ticks, the report's setting names, the JSON. The
/// first three fields are the ones a rule must give ({"lookback", "Lookback", {"2", "3"}}).
struct RuleAxis {
    std::string name;                // "window": its key in JSON and in a setting's name
    std::string label;               // "window m": the axis title of a picture
    std::vector<std::string> values; // each value's label: "3", "0.005"
    /// Each value as a number, for an axis of numbers (the JSON writes these); empty for an
    /// axis of names, whose labels are written instead. `whole`: the numbers are integers and
    /// are written without a decimal point.
    std::vector<double> numbers{};
    bool whole = false;
    /// The short name in a setting's label ("m" of "m = 3"); empty for the name.
    std::string symbol{};
    /// The JSON key of the list of its values ("windows"); empty for the name with an "s".
    std::string plural{};

    /// The symbol, else the name.
    const std::string& Symbol() const { return symbol.empty() ? name : symbol; }
    /// The plural, else the name with an "s".
    std::string Plural() const { return plural.empty() ? name + "s" : plural; }

    friend bool operator==(const RuleAxis&, const RuleAxis&) = default;
};

/// The settings of a rule in one study.
struct RuleSettings {
    std::vector<RuleAxis> axes;

    // Inline, as the picture module draws from these without linking the study's library.
    /// The number of settings: the product of the axes' sizes.
    int Size() const {
        int size = 1;
        for (const RuleAxis& axis : axes) {
            size *= static_cast<int>(axis.values.size());
        }
        return axes.empty() ? 0 : size;
    }
    /// The setting's value index on axis `axis`.
    int ValueIndex(int index, int axis) const {
        int stride = 1;
        for (std::size_t a = axes.size(); a-- > static_cast<std::size_t>(axis) + 1;) {
            stride *= static_cast<int>(axes[a].values.size());
        }
        return index / stride %
               static_cast<int>(axes[static_cast<std::size_t>(axis)].values.size());
    }
    /// The setting's name, each axis's symbol and value label: "m = 3, p = 0.005".
    std::string Label(int index) const;

    friend bool operator==(const RuleSettings&, const RuleSettings&) = default;
};

/// Scores every setting of a rule on one series; one per thread, reused across series.
class RuleScorer {
public:
    virtual ~RuleScorer() = default;
    /// Every setting's income and score under the criterion, into `out` resized to the settings:
    /// the score is the income, or under the ratio income / drawdown, -100000 for no drawdown.
    virtual void ScoreAll(const double* prices, int N, Criterion criterion, GridScores& out) = 0;
    /// After ScoreAll on `prices`: the drawdown of setting `index` there.
    virtual double DrawdownOf(const double* prices, int N, int index) = 0;
    /// Trades setting `index` on any series of length N: its income and drawdown.
    virtual void Trade(const double* prices, int N, int index, double* income,
                       double* drawdown) = 0;
};

class Rule {
public:
    virtual ~Rule() = default;
    /// The name a study, an option and a document give it: "ttest".
    virtual std::string_view Name() const = 0;
    /// One line of help in the model's terms.
    virtual std::string_view Help() const = 0;
    /// Empty when the rule can search the study's series, else what is wrong.
    virtual std::string Problem(const StudySetup& setup) const = 0;
    virtual RuleSettings Settings(const StudySetup& setup) const = 0;
    /// The fields the rule adds to a study (its grid's options), none by default.
    virtual std::vector<ExtraField> ExtraFields() const;
    /// The literal, step-by-step signal of setting `index` on prices[0 .. N]: writes
    /// out[0 .. N - m - 1] (+1 enter, -1 leave, 0 nothing; the last slot closes out, and
    /// signal i trades at price m + 1 + i) and returns m. (Not named `signals`: this header
    /// reaches Qt code, where that is a macro.)
    virtual int Signal(const StudySetup& setup, int index, const double* prices, int N,
                       int* out) const = 0;
    /// The literal positions of setting `index` on prices[0 .. N] as the setup trades them
    /// (`--positions`): writes out[0 .. N - m - 1], the position (-1 short, 0 flat, 1 long) held
    /// after the trade at price m + 1 + i, the last 0, and returns m. The default is long only:
    /// the position Signal's entries and exits leave held.
    virtual int Positions(const StudySetup& setup, int index, const double* prices, int N,
                          int* out) const;
    /// Whether Positions takes short positions with long-short (a rule that does not refuses
    /// long-short). False by default.
    virtual bool TakesShort() const { return false; }
    /// A scorer for one thread. The default is the literal scorer; a rule with a faster one
    /// overrides this, and the rules' shared differential test proves it gives the same bits.
    virtual std::unique_ptr<RuleScorer> NewScorer(const StudySetup& setup) const;
};

/// The scorer built on Rule::Signal alone: every setting's signal, CalcProfit, and under the
/// ratio criterion CalcEquity and FindDrawdown, one setting at a time. When the setup trades
/// long-short or at a cost (study/trading.h) it scores Rule::Positions instead, with
/// PositionProfit, PositionEquity and FindDrawdown: that is the definition of such trading.
std::unique_ptr<RuleScorer> LiteralScorer(const Rule& rule, const StudySetup& setup);

/// The t-test trend rule on the study's grid of windows and levels: the first rule and the
/// default.
const Rule& TrendRule();
/// The trend rule's settings over a grid: "window" (m) down, "level" (p) across, labelled as
/// the pictures and the report have always labelled them.
RuleSettings TrendSettings(const SettingGrid& grid);
/// The label of a level: three decimals ("0.005" to "0.188" on the default grid), two
/// significant digits below 0.01.
std::string LevelLabel(double level);
/// The rule of this name, or nullptr.
const Rule* FindRule(std::string_view name);
/// Every registered rule, the trend rule first.
std::vector<const Rule*> Rules();

/// Registers a rule for the life of the program; a second rule of a registered name throws
/// std::logic_error.
struct RegisterRule {
    explicit RegisterRule(std::unique_ptr<Rule> rule);
};

} // namespace zorvane

// One way to run a study: everything it is computed from (StudySetup), what the caller wants of
// it (Wants), and RunStudy, which the batch tool's sample, the sweep's rows, the window's pages,
// backtest and the Python module all call.
#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/counter.h"
#include "core/grid.h"
#include "core/optimize.h"
#include "core/params.h"
#include "core/random.h"
#include "study/carry_over.h"
#include "study/observers.h"
#include "study/progress.h"
#include "study/sample.h"
#include "study/statistics.h"

namespace zorvane {

/// The rule and the price model a study uses unless it names others.
inline constexpr const char* kDefaultRuleName = "ttest";
inline constexpr const char* kDefaultModelName = "additive";

/// Everything one sample study is computed from.
struct StudySetup {
    std::int64_t seed = 1;
    GeneratorKind generator = GeneratorKind::Classic;
    SimParams sim;
    HistParams hist;
    SettingGrid grid; // the settings every search of the trend rule visits
    /// 0: no estimators; else the estimate of over-fitting with this many blocks (even, 2 to
    /// 20) and the deflated Sharpe ratio. The estimators observer, when a caller asks for it
    /// by name, takes the default count for 0.
    int cscvBlocks = 0;
    /// The strategy rule and the price model, by their registered names.
    std::string rule = kDefaultRuleName;
    std::string model = kDefaultModelName;
    /// The fields the rule and the model add (ExtraField), as canonical text by field name; a
    /// field not held takes its default.
    std::map<std::string, std::string> extras;

    /// An extra field's canonical text, or `fallback` when the setup holds none.
    std::string Extra(const std::string& name, std::string_view fallback) const {
        const auto found = extras.find(name);
        return found != extras.end() ? found->second : std::string(fallback);
    }

    friend bool operator==(const StudySetup&, const StudySetup&) = default;
};

/// A field that a rule or a price model adds to the study beyond the records' and the grid's:
/// it is held in StudySetup::extras and becomes a row of the study's field table (an option, a
/// sweep parameter, a JSON key and a Python keyword, all named `name`).
struct ExtraField {
    std::string name;        // "fast": column, JSON key and Python keyword
    std::string option;      // "--fast"
    std::string typeName;    // what the help shows for the value: "LIST"
    std::string help;        // in the model's terms, with its unit
    std::string defaultText; // canonical text of the default
    /// Empty when the text is accepted, and then *canonical holds its canonical text; else what
    /// the field accepts ("enter whole numbers from 2 to 500, separated by commas").
    std::function<std::string(std::string_view text, std::string* canonical)> parse;
};

/// Set from any thread to stop a study; the study notices within one pair.
class CancelToken {
public:
    void Cancel() { flag_.store(true, std::memory_order_relaxed); }
    bool Cancelled() const { return flag_.load(std::memory_order_relaxed); }
    /// The flag itself, for code that polls it.
    const std::atomic<bool>* Flag() const { return &flag_; }

private:
    std::atomic<bool> flag_{false};
};

/// What a caller wants of a study beyond the four arrays of results and their summary.
struct Wants {
    /// Worker threads; 0 chooses by the amount of work (one for a study too small to gain).
    int threads = 0;
    /// Counter generator: the number of the first pair, so that a slice of a study gives the
    /// same pairs as the whole.
    std::uint64_t firstPair = 0;
    /// Per pair, the setting it was traded with.
    bool settings = false;
    /// Per pair, every setting's scores on both series.
    bool scores = false;
    /// The carry-over figures (computed while the pairs run, without keeping their scores):
    /// the same as naming carry_over in `observe`.
    bool carryOver = false;
    /// The registered study observers to run, by name ("carry_over", "estimators", ...; see
    /// study/observers.h): their figures are in StudyResult::observed.
    std::vector<std::string> observe;
    /// What an observer reads of the caller beyond the setup, by the observer's name, of the
    /// type its header names (the estimators: research::SnoopingOptions, the tests to run).
    std::map<std::string, std::any, std::less<>> observerOptions;
    /// Called for every pair right after the search on its base series (see SampleOptions).
    std::function<void(int pair, const double* basePrices, int chosen)> onBaseSeries;
    /// Further observers of every pair, owned by the caller.
    std::vector<PairObserver*> observers;
};

/// One study observer's part of a StudyResult.
struct ObservedFigures {
    std::string name;
    std::vector<FigureHead> figures; // as the observer declared them
    std::vector<FigureValue> values; // one per figure, of its kind
    std::any detail;                 // its whole result (see ObserverResult)
};

/// How a study ended.
enum class StudyState {
    Done,
    /// Stopped on request: the result holds nothing to be taken for a whole study.
    Cancelled,
};

struct StudyResult {
    StudyState state = StudyState::Done;
    /// V entries each.
    std::vector<double> baseIncome, baseDrawdown, testIncome, testDrawdown;
    SampleSummary summary;
    /// With Wants::settings: the grid index each pair was traded with, and the trend rule's
    /// window and level of it.
    std::vector<int> settings;
    std::vector<int> windows;
    std::vector<double> levels;
    /// With Wants::scores.
    std::vector<GridScores> baseScores, testScores;
    /// With Wants::carryOver or carry_over observed: the carry-over's whole result.
    std::optional<CarryOver> carryOver;
    /// Every study observer that ran, in the order they finished (MakeStudyObservers).
    std::vector<ObservedFigures> observed;
    /// Classic generator: the stream seeded with the setup's seed, left where the study's
    /// draws end, so that a caller that owns a stream can go on from there.
    Generator stream;

    bool Done() const { return state == StudyState::Done; }

    /// The part of the observer of this name, nullptr when it did not run.
    const ObservedFigures* Observed(std::string_view name) const;
    ObservedFigures* Observed(std::string_view name);
};

/// The extra fields a study of the setup's rule and model has: every study's trading fields, the
/// rule's, then the model's (none of an unknown rule or model).
std::vector<ExtraField> DeclaredFields(const StudySetup& setup);

/// Empty when the study can be run, otherwise what is wrong with it (the rule's, the model's
/// or the grid's refusal; an extra field held that DeclaredFields has not).
std::string StudyProblem(const StudySetup& setup);

/// The thread count RunStudy uses for `requested` (0: by the work).
int StudyThreads(const StudySetup& setup, int requested);

/// The search of one series of one's own (backtest): every setting's scores and the choice.
struct SeriesSearch {
    GridScores scores;
    /// The setting index the search chose, -1 for none (no setting draws down, under the
    /// ratio criterion).
    int chosen = -1;
};

/// Searches prices[0 .. N] (N + 1 = prices.size()) with the setup's rule under its criterion,
/// as every pair's base series is searched. The series gives the length: the setup's is not
/// read. Throws std::invalid_argument when the rule is unknown or refuses the series.
SeriesSearch SearchSeries(const StudySetup& setup, std::span<const double> prices);

/// Runs the study. Progress: BeginProgress(0, V), ShowProgress(1), a step per pair,
/// ShowProgress(0). Throws std::invalid_argument when StudyProblem refuses the setup. The
/// results never depend on the thread count.
StudyResult RunStudy(const StudySetup& setup, const Wants& wants = {},
                     ProgressSink* progress = nullptr, const CancelToken* cancel = nullptr);

} // namespace zorvane

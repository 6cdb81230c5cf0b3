// `zorvane-cli sample --estimators`, `--cscv-blocks S`, `--scores FILE` and
// `--estimators-plot FILE`: the CSCV estimate and the deflated Sharpe ratio of every pair's base
// series beside the over-fitting measured on its test series.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/json.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "research/estimators.h"
#include "study/carry_over.h"

namespace zorvane::cli {

struct SampleRun;

class EstimatorOptions {
public:
    /// Declares --estimators, --cscv-blocks, --scores and --estimators-plot.
    void Add(CommandDeclaration& command);
    /// Before any work: status 2 for a block count that is not an even number from 2 to 20 or a
    /// plot name that is not .png, .svg or .pdf.
    void Check();
    /// The scores file and the plot, when asked for.
    std::vector<Output> Files() const;

    bool Estimators() const { return estimators_; }
    bool Plot() const;
    bool Scores() const;
    /// The sample must keep every pair's surfaces (the measured ranks, the scores file).
    bool NeedsScores() const { return estimators_ || Plot() || Scores(); }
    /// The sample must estimate every pair's base series.
    bool NeedsEstimates() const { return estimators_ || Plot(); }
    int Blocks() const { return blocks_; }
    /// The data-snooping tests --tests asks for (none without it), with --block-length and
    /// --bootstrap; the seed and the pair are the caller's.
    const research::SnoopingOptions& Tests() const { return tests_; }

    /// Writes the scores file and the plot when asked for; one message per file that failed.
    std::vector<std::string> WriteFiles(const SampleRun& run, const CarryOver& carryOver,
                                        const research::EstimatorSummary& summary,
                                        std::ostream& out) const;

private:
    bool estimators_ = false;
    OptionValue blocksOption_;
    int blocks_ = research::kDefaultCscvBlocks;
    OptionValue scores_, plot_;
    OptionValue testsOption_, blockLengthOption_, bootstrapOption_;
    research::SnoopingOptions tests_;
};

/// Declares --tests LIST, --block-length L and --bootstrap B (used by every command that runs
/// the data-snooping tests), and reads them: status 2 for a list that is not "all" or names
/// other than rc, spa, stepm and haircut, a block length that is not a whole number from 1 to
/// 1000000 or a replicate count that is not one from 1 to 100000.
void AddTestOptions(CommandDeclaration& command, OptionValue& tests, OptionValue& blockLength,
                    OptionValue& bootstrap, const std::string& what = "the settings' incomes");
research::SnoopingOptions ReadTestOptions(const OptionValue& tests, const OptionValue& blockLength,
                                          const OptionValue& bootstrap);
/// The same from texts (a null pointer: not given), shared with the Python package; `prefix`
/// goes before each field's name in a refusal ("--" for the tool, nothing for Python, whose
/// field is block_length).
research::SnoopingOptions ParseTestOptions(const std::string* tests, const std::string* blockLength,
                                           const std::string* bootstrap, const std::string& prefix);

/// How the tests' text and JSON name a matrix's columns (estimate): by their names, against a
/// benchmark column or holding nothing, the haircut's column named.
struct SnoopingColumns {
    const std::vector<std::string>* names = nullptr;
    int benchmark = -1; // a column of `names`, -1 for holding nothing
    int chosen = -1;    // the column of the haircut and the PSR, -1 for none
};

/// A setting's value (its index `value` on `axis`) as JSON: its number (whole numbers as
/// integers), else its label.
Json AxisValueJson(const RuleAxis& axis, int value);
/// The same as text: whole numbers as integers, other numbers to seven significant digits.
std::string AxisValueText(const RuleAxis& axis, int value);

/// The "tests" object of one table's tests (the chosen setting's figures, StepM's settings by
/// their values on the rule's axes, {"window": 3, "level": 0.005}, when the rule's settings name
/// the columns, else by index).
Json SnoopingJson(const research::SnoopingResult& tests, const RuleSettings* settings);
/// The same with the trend rule's settings over `grid`.
Json SnoopingJson(const research::SnoopingResult& tests, const SettingGrid* grid = nullptr);
/// The same of a matrix's columns: StepM's columns by name, and "benchmark" and "chosen" (by
/// name) when the columns are measured against a benchmark.
Json SnoopingJson(const research::SnoopingResult& tests, const SnoopingColumns& columns);
/// The readable lines of one table's tests (the backtest's); StepM's settings named by their
/// values on the rule's axes ("window 3 level 0.005").
std::string SnoopingText(const research::SnoopingResult& tests, const RuleSettings& settings);
/// The same with the trend rule's settings over `grid`.
std::string SnoopingText(const research::SnoopingResult& tests, const SettingGrid& grid);
/// The same of a matrix's columns (estimate's).
std::string SnoopingText(const research::SnoopingResult& tests, const SnoopingColumns& columns);
/// The truth table as JSON and as text.
Json TruthJson(const research::TruthTable& truth);
std::string TruthText(const research::TruthTable& truth);

/// The summary of a sample computed with estimates and scores: the one its study made
/// (ComputeSample), else one made from its estimates and `carryOver`.
research::EstimatorSummary EstimatorsOf(const SampleRun& run, const CarryOver& carryOver);

/// The "estimators" object: "cscv" and "dsr".
Json EstimatorsJson(const research::EstimatorSummary& summary);
/// The per-pair figures added to a pair of the "pairs" list: "cscv", "logit", "dsr", and "tests"
/// when the pair was tested (StepM's settings named from the rule's settings).
void AddPairEstimates(Json& pair, const research::PairEstimate& estimate, double logit,
                      const RuleSettings* settings);
/// The same with the trend rule's settings over `grid`.
void AddPairEstimates(Json& pair, const research::PairEstimate& estimate, double logit,
                      const SettingGrid* grid = nullptr);
/// The CSCV and DSR objects of one series (the backtest command's).
Json SeriesEstimatesJson(const research::PairEstimate& estimate, int blocks, int ways);

/// The readable block: estimated beside measured, and the calibration table.
std::string EstimatorsText(const research::EstimatorSummary& summary, const CarryOver& carryOver);

/// Every setting of every pair in long form: pair, its value on each of the rule's axes (window,
/// level), base score, test score, chosen (1 for the setting the pair was traded with).
std::string ScoresCsv(const SampleRun& run);

/// "too short", "out of range", "no choice" or "" for an estimate.
const char* CscvStatusText(research::CscvStatus status);

} // namespace zorvane::cli

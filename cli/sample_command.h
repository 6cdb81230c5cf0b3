// `zorvane-cli sample`: the Monte Carlo sample and its statistics.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/estimators.h"
#include "cli/json.h"
#include "cli/options.h"
#include "cli/pictures.h"
#include "cli/report.h"
#include "core/counter.h"
#include "core/optimize.h"
#include "core/params.h"
#include "render/surface.h"
#include "study/progress.h"
#include "study/statistics.h"
#include "study/study.h"

namespace zorvane::cli {

/// One sample: what it was computed from and everything it produced, for the outputs of the
/// command to read.
struct SampleRun {
    std::int32_t seed = 0; // classic
    /// The generator; `generatorGiven` when --generator chose it, so that the JSON names it.
    GeneratorKind generator = GeneratorKind::Classic;
    bool generatorGiven = false;
    std::uint64_t counterSeed = 0; // counter
    SimParams sim;
    HistParams hist;
    int threads = 1;
    /// The settings every search visits; `gridGiven` when an option chose them, so that the
    /// JSON names them.
    SettingGrid grid;
    bool gridGiven = false;
    /// The strategy rule and the price model (--rule, --model), by their registered names.
    std::string rule = kDefaultRuleName;
    std::string model = kDefaultModelName;
    /// The fields the rule and the model add, as canonical text, when given.
    std::map<std::string, std::string> extras;
    /// Also keep the scores of every setting of every pair on both series.
    bool keepScores = false;
    /// Compute the carry-over figures, while the pairs run (no pair need keep its scores).
    bool carryOver = false;
    /// Keep the setting each pair was traded with (windows and levels), which the per-pair
    /// outputs print; a summary alone does without them.
    bool keepSettings = true;

    std::vector<double> baseIncome, baseDrawdown, testIncome, testDrawdown; // V each
    std::vector<int> windows; // the setting each pair was traded with
    std::vector<double> levels;
    std::vector<GridScores> baseScores, testScores; // V each when keepScores
    /// With a block count above 0, the estimators of every pair's base series (V entries) and
    /// their summary.
    int cscvBlocks = 0;
    std::vector<research::PairEstimate> estimates;
    std::optional<research::EstimatorSummary> estimatorSummary;
    /// The data-snooping tests of every pair's base series (none asked for by default).
    research::SnoopingOptions tests;
    SampleSummary summary;
    /// The carry-over figures when `carryOver` was asked for.
    std::optional<CarryOver> carryOverFigures;

    /// The study these fields describe: the seed of the generator, the records, the grid and
    /// the block count.
    StudySetup Setup() const;
};

/// "classic" or "counter", as --generator takes them.
const char* GeneratorWord(GeneratorKind generator);
/// The seed as the table and the heatmap name it: "1", or "12345678901 (counter generator)".
std::string SeedText(const SampleRun& run);

/// Runs the sample (RunStudy of run.Setup()) and summarises it.
void ComputeSample(SampleRun& run, ProgressSink* progress);

/// The JSON object of the sample; `pairs` adds the per-pair results (with `logits`, V measured
/// logits, and estimates, the per-pair estimators too).
Json SampleJson(const SampleRun& run, bool pairs, const std::vector<double>* logits = nullptr);
/// The per-pair results as CSV with a header line, each row led by the pair's index (from 0).
std::string SampleCsv(const SampleRun& run);
/// The statistics table of both sides as aligned text.
std::string SampleTable(const SampleRun& run);
/// The histogram page of the side `run.sim.m_nShow` selects.
void DrawSamplePicture(Surface& surface, const SampleRun& run);

class SampleCommand : public Command {
public:
    CommandDeclaration Declare() override;
    int Run(const Context& context) override;

private:
    /// --windows, --levels and --level-list into run.grid.
    void ResolveGrid(SampleRun& run) const;
    // Throws Failure with status 2 for an option the chosen rule and model do not have.
    void RefuseForeignOptions(const StudySetup& chosen) const;

    ReportOptions report_;        // --report, --heatmap
    EstimatorOptions estimators_; // --estimators, --cscv-blocks, --scores, --estimators-plot
    StudyOption generator_{"generator"};
    StudyOption rule_{"rule"};
    StudyOption model_{"model"};
    ExtraOptions extras_; // the fields the rules and models add
    ThreadsOption threads_;
    GridOptions grid_; // --windows, --levels, --level-list
    OptionValue csv_;
    bool json_ = false;
    bool pairs_ = false;
};

} // namespace zorvane::cli

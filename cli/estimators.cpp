/*
 * Declares and checks the command-line options of the over-fitting estimators and turns their
 * results into JSON, text tables, a CSV of scores and a plot. Add declares the options, Check
 * validates them and fills the settings held in the object, and Files and WriteFiles then list and
 * write the chosen output files. EstimatorsOf supplies the summary that the JSON, text and plot
 * code read, so the three forms report the same figures. The data-snooping tests have one JSON
 * builder and one text builder, reached through overloads that differ in how they name a tested
 * column. In the text forms a value that is not a number prints as n/a, and in the test reports it
 * mostly marks a test without a result.
 */
#include "cli/estimators.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>

#include <nlohmann/json.hpp>

#include "cli/output_file.h"
#include "cli/pictures.h"
#include "cli/run.h"
#include "cli/sample_command.h"
#include "render/estimators_plot.h"
#include "render/picture_format.h"
#include "render/text_format.h"

namespace zorvane::cli {
namespace {

// Pads to ten characters so that the figures of EstimatorsText line up: 0.25 becomes four spaces
// and 0.2500. NaN is caught first because printf's spelling of it differs between platforms.
std::string Figure(double value) {
    char buffer[64];
    if (std::isnan(value)) {
        std::snprintf(buffer, sizeof buffer, "%10s", "n/a");
    } else {
        std::snprintf(buffer, sizeof buffer, "%10.4f", value);
    }
    return buffer;
}

// Keeps the plus sign, so that the direction of a bias can be read at once: 0.0312 gives +0.0312.
// There is no padding, as the result stands inside a sentence and not in a column.
std::string Signed(double value) {
    if (std::isnan(value)) {
        return "n/a";
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%+.4f", value);
    return buffer;
}

// %g drops trailing zeros, so bounds of 0.5 and 0.9 give 0.5-0.9. The plot and the text table both
// take their labels from here and therefore agree.
std::string GroupLabel(const research::CalibrationRow& row) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g-%g", row.low, row.high);
    return buffer;
}

// The last three counts split the pairs without an estimate by reason; EstimatorsText adds the
// same three up for its "no estimate" line.
Json CscvJson(const research::EstimatorSummary& s) {
    Json json = Json::object();
    json["blocks"] = s.blocks;
    json["ways"] = s.ways;
    json["pairs"] = s.pairs;
    json["pbo"] = JsonNumber(s.estimated);
    json["measured_pbo"] = JsonNumber(s.measured);
    json["bias"] = JsonNumber(s.bias);
    json["mean_when_overfit"] = JsonNumber(s.estimatedWhenOverfit);
    json["mean_when_not"] = JsonNumber(s.estimatedWhenNot);
    json["too_short"] = s.tooShort;
    json["out_of_range"] = s.outOfRange;
    json["no_choice"] = s.noChoice;
    return json;
}

Json DsrJson(const research::EstimatorSummary& s) {
    Json json = Json::object();
    json["pairs"] = s.dsrPairs;
    json["mean"] = JsonNumber(s.meanDsr);
    json["undefined"] = s.dsrUndefined;
    json["mean_without_sharpe"] = JsonNumber(s.meanWithoutSharpe);
    // Starting from an explicit array makes an empty calibration come out as [] and not as null,
    // which is what a default-built Json would give.
    Json rows = Json::array();
    for (const research::CalibrationRow& row : s.calibration) {
        rows.push_back({{"low", row.low},
                        {"high", row.high},
                        {"pairs", row.pairs},
                        {"test_gain", JsonNumber(row.testGain)},
                        {"above_middle", JsonNumber(row.aboveMiddle)}});
    }
    json["calibration"] = std::move(rows);
    return json;
}

// The ROC curves of the main quantities and every test's share rejected at 0.05.
void AddTestPanels(const research::TruthTable& truth, EstimatorsPlotData& data) {
    // Without test results the plot data keeps its initial values for the curves, the rejections
    // and the trendless mark.
    if (!truth.any) {
        return;
    }
    static const char* const kCurves[] = {"cscv",          "dsr", "psr", "rc_p", "spa_consistent_p",
                                          "haircut_sr_bhy"};
    // The keys form the outer loop, so the curves are added in the order of kCurves whatever the
    // order of truth.roc. A key with no row, or with an empty curve, adds nothing.
    for (const char* key : kCurves) {
        for (const research::RocRow& row : truth.roc) {
            if (row.key == key && !row.curve.empty()) {
                data.curves.push_back({row.name, row.auc, row.curve});
            }
        }
    }
    static const std::pair<const char*, const char*> kShort[] = {{"rc", "RC"},
                                                                 {"spa_lower", "SPA-l"},
                                                                 {"spa_consistent", "SPA-c"},
                                                                 {"spa_upper", "SPA-u"},
                                                                 {"stepm", "StepM"},
                                                                 {"haircut_bonferroni", "HC-B"},
                                                                 {"haircut_holm", "HC-H"},
                                                                 {"haircut_bhy", "HC-Y"},
                                                                 {"psr", "PSR"},
                                                                 {"dsr", "DSR"}};
    for (const research::RejectionRow& row : truth.rejections) {
        // A test whose key is not in kShort keeps the key itself as its label, so a new test still
        // shows up in the plot before it gets a short name.
        std::string label = row.key;
        for (const auto& [key, name] : kShort) {
            if (row.key == key) {
                label = name;
            }
        }
        // Index 1 is the 0.05 level: TruthText prints share[0], share[1] and share[2] under 0.01,
        // 0.05 and 0.10.
        data.rejections.push_back({label, row.share[1], row.error[1]});
    }
    data.trendless = truth.trendless;
}

} // namespace

// An estimate that succeeded gives the empty string, and SeriesEstimatesJson writes a status only
// for the other cases. The switch has no default, so a compiler can warn when a new status is not
// handled; the last return covers values outside the enumeration.
const char* CscvStatusText(research::CscvStatus status) {
    switch (status) {
    case research::CscvStatus::kOk:
        return "";
    case research::CscvStatus::kTooShort:
        return "too short";
    case research::CscvStatus::kOutOfRange:
        return "out of range";
    case research::CscvStatus::kNoChoice:
        return "no choice";
    }
    return "";
}

// Only ties each option to the member that holds it. Which options need each other, and which
// values are accepted, is decided in Check.
void EstimatorOptions::Add(CommandDeclaration& command) {
    command.Flag("--estimators",
                 "Add the over-fitting estimators of the base series (the CSCV estimate and the "
                 "deflated Sharpe ratio) beside the over-fitting measured on the test series",
                 estimators_);
    command.Option("--cscv-blocks", "S",
                   "Blocks of the CSCV estimate: an even whole number from 2 to 20 (default 16)",
                   blocksOption_);
    command.Option("--scores", "FILE",
                   "Write every setting of every pair (pair, window, level, base score, test "
                   "score, chosen) as CSV to FILE",
                   scores_);
    command.Option("--estimators-plot", "FILE",
                   "Draw the CSCV estimate against the measured over-fitting and the DSR "
                   "calibration to FILE (.png, .svg or .pdf)",
                   plot_);
    // The fifth argument is left to its default, so the help text of --tests uses the general
    // wording for what is tested.
    AddTestOptions(command, testsOption_, blockLengthOption_, bootstrapOption_);
}

// Works on option values owned by the caller, so a command without an EstimatorOptions can offer
// the same three options. The text in what goes into the help of --tests only.
void AddTestOptions(CommandDeclaration& command, OptionValue& tests, OptionValue& blockLength,
                    OptionValue& bootstrap, const std::string& what) {
    command.Option("--tests", "LIST",
                   "Data-snooping tests of " + what +
                       ": rc (Reality Check), spa, stepm, haircut, separated by commas, or all",
                   tests);
    command.Option("--block-length", "L",
                   "Mean block length of the stationary bootstrap of --tests: a whole number from "
                   "1 to 1000000 (default round(sqrt(T)))",
                   blockLength);
    command.Option("--bootstrap", "B",
                   "Bootstrap replicates of --tests: a whole number from 1 to 100000 (default "
                   "1000; each thread keeps B times the settings' means)",
                   bootstrap);
}

// Maps an option that was not given to a null pointer. An option given with an empty text still
// passes a pointer, so it is parsed as a value and not treated as absent.
research::SnoopingOptions ReadTestOptions(const OptionValue& tests, const OptionValue& blockLength,
                                          const OptionValue& bootstrap) {
    return ParseTestOptions(tests.given ? &tests.text : nullptr,
                            blockLength.given ? &blockLength.text : nullptr,
                            bootstrap.given ? &bootstrap.text : nullptr, "--");
}

// A null pointer means the setting was not given, and its field then keeps the default of
// SnoopingOptions. A bad value ends in a Failure with the usage exit code. The prefix shapes the
// names used in the messages: "--" gives --block-length, while an empty prefix gives block_length
// with an underscore.
research::SnoopingOptions ParseTestOptions(const std::string* tests, const std::string* blockLength,
                                           const std::string* bootstrap,
                                           const std::string& prefix) {
    const std::string testsName = prefix + "tests";
    const std::string blockName = prefix + (prefix.empty() ? "block_length" : "block-length");
    const std::string bootstrapName = prefix + "bootstrap";
    research::SnoopingOptions options;
    if (tests != nullptr && !research::ParseTestList(*tests, &options)) {
        throw Failure(kExitUsage, testsName + ": give rc, spa, stepm and haircut separated by "
                                              "commas, or all");
    }
    // Block length and replicates have a meaning only for the tests, so giving either one alone is
    // an error. When both are given without a list of tests, the message names the block length.
    if ((blockLength != nullptr || bootstrap != nullptr) && tests == nullptr) {
        throw Failure(kExitUsage, (blockLength != nullptr ? blockName : bootstrapName) +
                                      ": give it with " + testsName);
    }
    // Receives each parsed number in turn. Both upper limits fit in an int, so the casts below
    // lose nothing.
    long long value = 0;
    if (blockLength != nullptr) {
        if (!ParseWhole(*blockLength, 1, 1000000, &value)) {
            throw Failure(kExitUsage, blockName + ": enter a whole number from 1 to 1000000");
        }
        options.blockLength = static_cast<int>(value);
    }
    // The figure below is 100000 replicates times 80 settings times 8 bytes a mean, which is
    // 64,000,000 bytes.
    if (bootstrap != nullptr) {
        // The replicates' means are kept (StepM steps over them again): 64 MB a thread at
        // 100000 replicates of the default 80 settings.
        if (!ParseWhole(*bootstrap, 1, 100000, &value)) {
            throw Failure(kExitUsage, bootstrapName + ": enter a whole number from 1 to 100000");
        }
        options.replicates = static_cast<int>(value);
    }
    return options;
}

bool EstimatorOptions::Plot() const {
    return plot_.given;
}

bool EstimatorOptions::Scores() const {
    return scores_.given;
}

// Has to run before tests_, blocks_ or the plot file are used: it fills the first two and makes
// sure that the plot's name has a known ending. Any bad option or combination throws a Failure
// with the usage exit code, so a normal return means that the options fit together.
void EstimatorOptions::Check() {
    if (blocksOption_.given && !NeedsEstimates()) {
        // Only the estimate takes the blocks: without it the count would be ignored.
        throw Failure(kExitUsage, "--cscv-blocks: give --estimators or --estimators-plot too");
    }
    // Runs before the check for --estimators, so a misspelt list of tests is reported ahead of the
    // missing flag.
    tests_ = ReadTestOptions(testsOption_, blockLengthOption_, bootstrapOption_);
    // The plot option alone is not enough here, unlike for --cscv-blocks, whose message accepts
    // either of the two.
    if (testsOption_.given && !estimators_) {
        throw Failure(kExitUsage, "--tests: give it with --estimators");
    }
    // Without the option blocks_ keeps its initial value. The number must be even because CSCV
    // splits the blocks into two equal halves. The parity test is reached only after a successful
    // parse: 7 parses, leaves a remainder of 1 and is refused, while 21 already fails the range.
    if (blocksOption_.given) {
        long long blocks = 0;
        if (!ParseWhole(blocksOption_.text, research::kMinCscvBlocks, research::kMaxCscvBlocks,
                        &blocks) ||
            blocks % 2 != 0) {
            throw Failure(kExitUsage, "--cscv-blocks: enter an even whole number from 2 to 20");
        }
        blocks_ = static_cast<int>(blocks);
    }
    if (Plot()) {
        if (!PictureFormatOf(plot_.text)) {
            throw Failure(kExitUsage,
                          "--estimators-plot: give a file name ending in .png, .svg or .pdf");
        }
        // An empty string means that pictures can be drawn; otherwise the text gives the reason
        // and becomes part of the message.
        if (std::string missing = PicturesUnavailable(); !missing.empty()) {
            throw Failure(kExitUsage, "--estimators-plot: " + missing);
        }
    }
}

// Lists the outputs in the order in which WriteFiles writes them. The entry for --scores is built
// again there with the same values, so change both together.
std::vector<Output> EstimatorOptions::Files() const {
    std::vector<Output> files;
    if (Scores()) {
        files.push_back({"--scores", scores_.text, true, false});
    }
    if (Plot()) {
        files.push_back({"--estimators-plot", plot_.text, false});
    }
    return files;
}

// Collects error texts and does not stop at the first: a scores file that cannot be written does
// not keep the plot from being drawn. An empty result means that the requested files were written.
// Check must have passed before, since the picture format is used here without another test.
std::vector<std::string> EstimatorOptions::WriteFiles(const SampleRun& run,
                                                      const CarryOver& carryOver,
                                                      const research::EstimatorSummary& summary,
                                                      std::ostream& out) const {
    std::vector<std::string> failures;
    if (Scores()) {
        if (Result<> written =
                WriteOutput({"--scores", scores_.text, true, false}, ScoresCsv(run), out);
            !written) {
            failures.push_back(written.error());
        }
    }
    if (Plot()) {
        EstimatorsPlotData data;
        data.subtitle = CountText(run.hist.m_nSampleVolume, "pair", "pairs") + ", length " +
                        std::to_string(run.sim.m_nLength) + ", seed " + SeedText(run) +
                        ", criterion " + CriterionName(CriterionOf(run.sim.m_nOptimType)) + ", " +
                        std::to_string(summary.blocks) + " blocks";
        // Estimates and logits belong together by pair index. If there are fewer logits than
        // estimates, at() throws std::out_of_range, so a mismatch does not go unnoticed.
        for (std::size_t i = 0; i < run.estimates.size(); ++i) {
            const research::PairEstimate& e = run.estimates[i];
            const double logit = carryOver.logits.at(i);
            // A pair enters the plot only when it has both an estimate and a measured logit. The
            // two vectors grow together, so entry n of one belongs to entry n of the other.
            if (e.cscv.status == research::CscvStatus::kOk && !std::isnan(logit)) {
                data.estimate.push_back(e.cscv.estimate);
                // A logit of exactly 0 counts as over-fitted, the same L <= 0 rule that the
                // heading in TruthText states: -0.4 and 0 give 1.0, and 0.7 gives 0.0.
                data.overfit.push_back(logit <= 0 ? 1.0 : 0.0);
            }
        }
        data.meanEstimate = summary.estimated;
        data.measuredPbo = summary.measured;
        for (const research::CalibrationRow& row : summary.calibration) {
            data.groups.push_back({GroupLabel(row), row.pairs, row.testGain, row.aboveMiddle});
        }
        AddTestPanels(summary.truth, data);
        // The drawing function refers to data and does not copy it, so data has to be complete
        // before this call. The format can be dereferenced because Check refuses a name without
        // one.
        if (Result<> written =
                WriteDrawingFile(plot_.text, *PictureFormatOf(plot_.text),
                                 [&](Surface& surface) { DrawEstimatorsPlot(surface, data); });
            !written) {
            failures.push_back(CannotWrite("--estimators-plot", plot_.text, written.error()));
        }
    }
    return failures;
}

// A summary already stored in the run is returned as it is, and carryOver is then not read.
// Otherwise the summary is computed anew on each call and is not stored, since the run is const.
research::EstimatorSummary EstimatorsOf(const SampleRun& run, const CarryOver& carryOver) {
    if (run.estimatorSummary) {
        return *run.estimatorSummary;
    }
    // No pair has a true edge when no trend is drawn at all.
    const bool trendless = run.sim.m_dAngleAverage == 0 && run.sim.m_dAngleVariation == 0;
    // Both the average and the variation of the angle must be 0 for a trendless study: an average
    // of 0 with a variation of 5 still counts as one with trends.
    return research::SummarizeEstimates(research::CscvPlan(run.cscvBlocks), run.estimates,
                                        carryOver.logits, run.testIncome, trendless);
}

// The "tests" key is present only when the tests were run, so a reader must allow for its absence.
Json EstimatorsJson(const research::EstimatorSummary& summary) {
    Json json = {{"cscv", CscvJson(summary)}, {"dsr", DsrJson(summary)}};
    if (summary.truth.any) {
        json["tests"] = TruthJson(summary.truth);
    }
    return json;
}

// Adds its keys to the caller's object and leaves the others there alone. With null settings, the
// settings found by StepM are listed as bare indices.
void AddPairEstimates(Json& pair, const research::PairEstimate& estimate, double logit,
                      const RuleSettings* settings) {
    pair["cscv"] = JsonNumber(estimate.cscv.estimate);
    pair["logit"] = JsonNumber(logit);
    pair["dsr"] = JsonNumber(estimate.dsr.dsr);
    if (estimate.tests.valid) {
        pair["tests"] = SnoopingJson(estimate.tests, settings);
    }
}

void AddPairEstimates(Json& pair, const research::PairEstimate& estimate, double logit,
                      const SettingGrid* grid) {
    // The trend rule's settings are built only for a pair that has tests to name them in.
    std::optional<RuleSettings> settings;
    if (grid != nullptr && estimate.tests.valid) {
        settings = TrendSettings(*grid);
    }
    // The conditional yields a pointer to RuleSettings, which selects the overload above and not
    // this one. The optional owns the settings and lives until the call has returned.
    AddPairEstimates(pair, estimate, logit, settings ? &*settings : nullptr);
}

namespace {

// The haircut is stored as a fraction here, so 0.25 stays 0.25; the text report multiplies it by
// 100.
Json HaircutJson(const research::Haircut& h) {
    return {{"p", JsonNumber(h.p)}, {"sr", JsonNumber(h.sr)}, {"haircut", JsonNumber(h.cut)}};
}

// Prints fractions and not percentages, with the standard error in brackets: 0.0512 (0.0031) takes
// 15 characters and fits the 18-wide columns of TruthText.
std::string Percent(double share, double error) {
    if (std::isnan(share)) {
        return "n/a";
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.4f (%.4f)", share, error);
    return buffer;
}

} // namespace

namespace {

// How the tests of one table name its columns: the rule's settings (backtest, sample; none for
// bare indices) or a matrix's named columns (estimate).
struct Naming {
    // The callers set one of these pointers or the other, or leave both null for bare indices.
    // Neither is owned, so what they point to must outlive the Naming.
    const RuleSettings* settings = nullptr;
    const SnoopingColumns* columns = nullptr;

    // May be called only when columns is set. An index below 0 or past the last name gives "none",
    // so a missing choice can be passed in directly.
    std::string Name(int k) const {
        const std::vector<std::string>& names = *columns->names;
        return k >= 0 && static_cast<std::size_t>(k) < names.size()
                   ? names[static_cast<std::size_t>(k)]
                   : std::string("none");
    }
};

// The sizes and bootstrap settings are written even for a result that is not valid, which then
// ends with a status. After that a test gets its key only when it has a result, so a missing key
// means no result and not a failed test.
Json SnoopingJsonOf(const research::SnoopingResult& t, const Naming& naming) {
    Json json = Json::object();
    json["steps"] = t.steps;
    json["columns"] = t.columns;
    json["block_length"] = t.blockLength;
    json["bootstrap"] = t.replicates;
    // A benchmark exists only for a matrix with named columns. With a benchmark but no chosen
    // column, "chosen" is written as null, so the key is still there.
    if (naming.columns != nullptr && naming.columns->benchmark >= 0) {
        json["benchmark"] = naming.Name(naming.columns->benchmark);
        json["chosen"] =
            naming.columns->chosen >= 0 ? Json(naming.Name(naming.columns->chosen)) : Json();
    }
    if (!t.valid) {
        json["status"] = "not tested";
        return json;
    }
    if (!std::isnan(t.rcP)) {
        json["rc"] = {{"statistic", JsonNumber(t.rcStatistic)}, {"p", JsonNumber(t.rcP)}};
    }
    if (!std::isnan(t.spa.statistic)) {
        json["spa"] = {{"statistic", JsonNumber(t.spa.statistic)},
                       {"columns", t.spa.columns},
                       {"lower", JsonNumber(t.spa.lower)},
                       {"consistent", JsonNumber(t.spa.consistent)},
                       {"upper", JsonNumber(t.spa.upper)}};
    }
    // The number of steps shows whether StepM ran, not the number of findings: a run that rejects
    // nothing still writes a count of 0 and an empty list.
    if (t.stepmSteps > 0) {
        Json found = Json::array();
        for (int k : t.stepm) {
            // The index k counts through all combinations of the axes. ValueIndex splits it into a
            // position on each axis, so a setting becomes an object with one named value per axis.
            if (naming.settings != nullptr) {
                Json setting = Json::object();
                for (std::size_t a = 0; a < naming.settings->axes.size(); ++a) {
                    const RuleAxis& axis = naming.settings->axes[a];
                    setting[axis.name] =
                        AxisValueJson(axis, naming.settings->ValueIndex(k, static_cast<int>(a)));
                }
                found.push_back(std::move(setting));
            } else if (naming.columns != nullptr) {
                found.push_back(naming.Name(k));
            } else {
                found.push_back(k);
            }
        }
        json["stepm"] = {{"alpha", t.alpha},
                         {"count", static_cast<int>(t.stepm.size())},
                         {"steps", t.stepmSteps},
                         {"rejected", std::move(found)}};
    }
    if (!std::isnan(t.haircut.sr)) {
        json["haircut"] = {{"sr", JsonNumber(t.haircut.sr)},
                           {"p", JsonNumber(t.haircut.p)},
                           {"bonferroni", HaircutJson(t.haircut.bonferroni)},
                           {"holm", HaircutJson(t.haircut.holm)},
                           {"bhy", HaircutJson(t.haircut.bhy)}};
    }
    json["psr"] = JsonNumber(t.psr);
    json["min_trl"] = JsonNumber(t.minTrl);
    return json;
}

// Follows the same conditions as SnoopingJsonOf, so a change to when a test is reported belongs in
// both. Without named columns the settings must be set, because the StepM part dereferences them;
// the SnoopingText overloads pass one or the other.
std::string SnoopingTextOf(const research::SnoopingResult& t, const Naming& naming) {
    const bool named = naming.columns != nullptr;
    const char* const things = named ? " columns" : " settings";
    std::string text = "data-snooping tests of the " + std::to_string(t.columns) + things +
                       " over " + std::to_string(t.steps) +
                       " steps (stationary bootstrap, mean block " + std::to_string(t.blockLength) +
                       ", " + std::to_string(t.replicates) + " replicates)\n";
    if (!t.valid) {
        return text + "  not tested: too few steps, or an income that is not a number\n";
    }
    if (!std::isnan(t.rcP)) {
        text += "  Reality Check p " + Fixed(t.rcP, 4) + " (V " + Fixed(t.rcStatistic, 4) + ")\n";
    }
    if (!std::isnan(t.spa.statistic)) {
        text += "  SPA p lower " + Fixed(t.spa.lower, 4) + ", consistent " +
                Fixed(t.spa.consistent, 4) + ", upper " + Fixed(t.spa.upper, 4) + " (T_SPA " +
                Fixed(t.spa.statistic, 4) + " over " + std::to_string(t.spa.columns) + things +
                ")\n";
    }
    if (t.stepmSteps > 0) {
        // Only a count of exactly 1 takes the singular; 0 takes the plural like 2 and above.
        const bool one = t.stepm.size() == 1;
        text += "  StepM at " + Fixed(t.alpha, 2) + ": " + std::to_string(t.stepm.size()) +
                (named ? (one ? " column beats " : " columns beat ")
                       : (one ? " setting beats " : " settings beat "));
        text += named && naming.columns->benchmark >= 0
                    ? "column " + naming.Name(naming.columns->benchmark)
                    : std::string("holding nothing");
        // Named columns a and b give ": a, b". Settings list their axes without commas in between,
        // so two settings over axes a and b read ": a 10 b 2, a 20 b 2", and a comma starts the
        // next setting.
        for (std::size_t i = 0; i < t.stepm.size(); ++i) {
            if (named) {
                text += (i == 0 ? ": " : ", ") + naming.Name(t.stepm[i]);
                continue;
            }
            text += i == 0 ? ":" : ",";
            const RuleSettings& settings = *naming.settings;
            for (std::size_t a = 0; a < settings.axes.size(); ++a) {
                const RuleAxis& axis = settings.axes[a];
                text += " " + axis.name + " " +
                        AxisValueText(axis, settings.ValueIndex(t.stepm[i], static_cast<int>(a)));
            }
        }
        text += "\n";
    }
    if (!std::isnan(t.haircut.sr)) {
        text += named ? "  haircut Sharpe of " + naming.Name(naming.columns->chosen) + ": SR "
                      : "  haircut Sharpe of the setting found: SR ";
        text += Fixed(t.haircut.sr, 4) + " per step, p " + Fixed(t.haircut.p, 4);
        const std::pair<const char*, const research::Haircut*> cuts[] = {
            {"Bonferroni", &t.haircut.bonferroni},
            {"Holm", &t.haircut.holm},
            {"BHY", &t.haircut.bhy}};
        // The cut is a fraction: 0.25 prints as 25.0%. When it is not a number, n/a stands there
        // without a percent sign.
        for (const auto& [name, h] : cuts) {
            text += std::string("; ") + name + " p " + Fixed(h->p, 4) + ", SR " + Fixed(h->sr, 4) +
                    " (haircut " + (std::isnan(h->cut) ? "n/a" : Fixed(100 * h->cut, 1) + "%") +
                    ")";
        }
        text += "\n";
    }
    // Printed for any valid result, whichever tests were asked for.
    text += "  PSR " + Fixed(t.psr, 4) + ", minimum track record " + Fixed(t.minTrl, 1) +
            " steps (at " + Fixed(t.alpha, 2) + ")\n";
    return text;
}

} // namespace

// An axis holds its numeric values first, and positions past the end of numbers are looked up in
// values at the same index. With three numbers, position 2 is numbers[2] and position 3 is
// values[3]. The value must be a valid position on the axis. Whole numbers are converted to
// integers because the JSON library would write the double 50 as 50.0.
Json AxisValueJson(const RuleAxis& axis, int value) {
    const auto v = static_cast<std::size_t>(value);
    if (v >= axis.numbers.size()) {
        return axis.values[v];
    }
    return axis.whole ? Json(static_cast<std::int64_t>(axis.numbers[v])) : Json(axis.numbers[v]);
}

// Chooses between text, whole and other numbers as AxisValueJson does. Seven significant digits
// keep the report readable; ScoresCsv writes the digits needed to read the number back exactly.
std::string AxisValueText(const RuleAxis& axis, int value) {
    const auto v = static_cast<std::size_t>(value);
    if (v >= axis.numbers.size()) {
        return axis.values[v];
    }
    if (axis.whole) {
        return std::to_string(static_cast<std::int64_t>(axis.numbers[v]));
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.7g", axis.numbers[v]);
    return text;
}

Json SnoopingJson(const research::SnoopingResult& t, const RuleSettings* settings) {
    return SnoopingJsonOf(t, {settings, nullptr});
}

Json SnoopingJson(const research::SnoopingResult& t, const SettingGrid* grid) {
    if (grid == nullptr) {
        // The cast picks the overload for settings. A plain nullptr would fit both the settings
        // and the grid pointer and would not compile.
        return SnoopingJson(t, static_cast<const RuleSettings*>(nullptr));
    }
    // Kept in a local variable because the naming only points to the settings while the JSON is
    // built.
    const RuleSettings settings = TrendSettings(*grid);
    return SnoopingJson(t, &settings);
}

Json SnoopingJson(const research::SnoopingResult& t, const SnoopingColumns& columns) {
    return SnoopingJsonOf(t, {nullptr, &columns});
}

std::string SnoopingText(const research::SnoopingResult& t, const RuleSettings& settings) {
    return SnoopingTextOf(t, {&settings, nullptr});
}

std::string SnoopingText(const research::SnoopingResult& t, const SettingGrid& grid) {
    // The temporary settings live until the whole return expression is evaluated, which is long
    // enough for the text to be built from them.
    return SnoopingText(t, TrendSettings(grid));
}

std::string SnoopingText(const research::SnoopingResult& t, const SnoopingColumns& columns) {
    return SnoopingTextOf(t, {nullptr, &columns});
}

// Unlike TruthText, which prints the same table for reading, this keeps the numbers unrounded and
// adds the key of each test and quantity.
Json TruthJson(const research::TruthTable& truth) {
    Json json = Json::object();
    json["pairs"] = truth.pairs;
    json["block_length"] = truth.blockLength;
    json["bootstrap"] = truth.replicates;
    json["trendless"] = truth.trendless;
    Json rows = Json::array();
    for (const research::RejectionRow& r : truth.rejections) {
        Json row = {{"test", r.name}, {"key", r.key}, {"pairs", r.pairs}};
        for (std::size_t l = 0; l < 3; ++l) {
            char key[16];
            // Two decimals give stable keys: a level of 0.1 becomes "0.10" and not "0.1". The
            // "reject" object comes into being at the first assignment to it.
            std::snprintf(key, sizeof key, "%.2f", research::kTestLevels[l]);
            row["reject"][key] = {{"share", JsonNumber(r.share[l])},
                                  {"error", JsonNumber(r.error[l])}};
        }
        row["rejected_at_0.05"] = r.rejected;
        row["test_gain_after"] = JsonNumber(r.gainAfter);
        rows.push_back(std::move(row));
    }
    // The rows have the same form in both cases, but the key changes with their meaning: without a
    // trend a rejection is a false alarm, which is the size of a test, and with trends it counts
    // towards power. A reader has to look for both keys.
    json[truth.trendless ? "size" : "power"] = std::move(rows);
    Json roc = Json::array();
    for (const research::RocRow& r : truth.roc) {
        roc.push_back({{"quantity", r.name},
                       {"key", r.key},
                       {"warns_when", r.higherWarns ? "higher" : "lower"},
                       {"overfit_pairs", r.positives},
                       {"other_pairs", r.negatives},
                       {"auc", JsonNumber(r.auc)},
                       {"error", JsonNumber(r.error)}});
    }
    json["discrimination"] = std::move(roc);
    Json calibration = Json::array();
    for (const research::TenthCalibration& c : truth.calibration) {
        Json groups = Json::array();
        for (const research::TenthRow& g : c.rows) {
            groups.push_back({{"low", g.low},
                              {"high", g.high},
                              {"pairs", g.pairs},
                              {"stated", JsonNumber(g.stated)},
                              {"test_gain", JsonNumber(g.testGain)},
                              {"above_middle", JsonNumber(g.aboveMiddle)}});
        }
        calibration.push_back({{"quantity", c.name}, {"groups", std::move(groups)}});
    }
    json["calibration"] = std::move(calibration);
    return json;
}

std::string TruthText(const research::TruthTable& truth) {
    std::string text = "\ndata-snooping tests of the 80 settings on the base series (" +
                       std::to_string(truth.pairs) + " pairs; stationary bootstrap, mean block " +
                       std::to_string(truth.blockLength) + ", " + std::to_string(truth.replicates) +
                       " replicates)\n";
    text += truth.trendless ? "  size: share of pairs rejected where no pair has a true edge "
                              "(no trend), standard error in brackets\n"
                            : "  power: share of pairs rejected (the study draws trends), "
                              "standard error in brackets\n";
    // Shared by the three tables below. The widest row takes 99 characters with names of up to 20.
    // snprintf cuts a line that is too long and never overruns the buffer, but the cut would take
    // the line break with it.
    char line[200];
    std::snprintf(line, sizeof line, "  %-20s%18s%18s%18s%10s%12s\n", "test", "0.01", "0.05",
                  "0.10", "rejected", "then gain");
    text += line;
    // The widths repeat those of the heading above and must change with them. The temporary
    // strings behind c_str() live until snprintf returns.
    for (const research::RejectionRow& r : truth.rejections) {
        std::snprintf(
            line, sizeof line, "  %-20s%18s%18s%18s%10d%12s\n", r.name.c_str(),
            Percent(r.share[0], r.error[0]).c_str(), Percent(r.share[1], r.error[1]).c_str(),
            Percent(r.share[2], r.error[2]).c_str(), r.rejected, Fixed(r.gainAfter, 4).c_str());
        text += line;
    }
    text += "  (rejected: pairs rejected at 0.05; then gain: of them, the share whose chosen "
            "setting earns more than 0 on the test series)\n\n";
    text += "  discrimination: area under the ROC curve for telling the pairs measured "
            "over-fitted (L <= 0) from the others (0.5: a coin)\n";
    std::snprintf(line, sizeof line, "  %-20s%8s%10s%10s%12s%8s\n", "quantity", "warns", "AUC",
                  "s.e.", "over-fitted", "others");
    text += line;
    for (const research::RocRow& r : truth.roc) {
        std::snprintf(line, sizeof line, "  %-20s%8s%10s%10s%12d%8d\n", r.name.c_str(),
                      r.higherWarns ? "higher" : "lower", Fixed(r.auc, 4).c_str(),
                      Fixed(r.error, 4).c_str(), r.positives, r.negatives);
        text += line;
    }
    text += "\n  calibration: pairs by stated value, the share whose chosen setting earns more "
            "than 0 on the test series and the share with L > 0\n";
    std::snprintf(line, sizeof line, "  %-22s%-10s%8s%10s%18s%10s\n", "quantity", "group", "pairs",
                  "stated", "test income > 0", "L > 0");
    text += line;
    for (const research::TenthCalibration& c : truth.calibration) {
        for (const research::TenthRow& g : c.rows) {
            char group[32];
            std::snprintf(group, sizeof group, "%.1f-%.1f", g.low, g.high);
            // The quantity's name is printed only in the first row of its group, found by
            // comparing addresses. This needs g to be a reference: a copy would have another
            // address and the name would never appear.
            std::snprintf(line, sizeof line, "  %-22s%-10s%8d%10s%18s%10s\n",
                          &g == &c.rows[0] ? c.name.c_str() : "", group, g.pairs,
                          Fixed(g.stated, 4).c_str(), Fixed(g.testGain, 4).c_str(),
                          Fixed(g.aboveMiddle, 4).c_str());
            text += line;
        }
    }
    return text;
}

// Reports one series on its own, so there is no measured value beside the estimate. The blocks and
// ways come from the caller. A status is added only when the estimate failed.
Json SeriesEstimatesJson(const research::PairEstimate& e, int blocks, int ways) {
    Json cscv = Json::object();
    cscv["blocks"] = blocks;
    cscv["ways"] = ways;
    cscv["pbo"] = JsonNumber(e.cscv.estimate);
    cscv["chosen_ways"] = e.cscv.chosen;
    cscv["overfit_ways"] = e.cscv.overfit;
    if (e.cscv.status != research::CscvStatus::kOk) {
        cscv["status"] = CscvStatusText(e.cscv.status);
    }
    Json dsr = Json::object();
    dsr["dsr"] = JsonNumber(e.dsr.dsr);
    // Ratio, skewness and kurtosis describe the chosen setting and are null together when its
    // Sharpe ratio is not defined.
    dsr["sr"] = e.dsr.chosen.defined ? JsonNumber(e.dsr.chosen.ratio) : Json();
    dsr["sr0"] = JsonNumber(e.dsr.sr0);
    dsr["skewness"] = e.dsr.chosen.defined ? JsonNumber(e.dsr.chosen.skewness) : Json();
    dsr["kurtosis"] = e.dsr.chosen.defined ? JsonNumber(e.dsr.chosen.kurtosis) : Json();
    dsr["sr_variance"] = JsonNumber(e.dsr.variance);
    dsr["without_sharpe"] = e.dsr.withoutSharpe;
    return {{"cscv", std::move(cscv)}, {"dsr", std::move(dsr)}};
}

// The labels are padded to 21 characters so that the ten-wide results of Figure stand below each
// other. A new line has to keep that width.
std::string EstimatorsText(const research::EstimatorSummary& s, const CarryOver& carryOver) {
    std::string text = "\nover-fitting estimated on the base series beside measured on the test "
                       "series (" +
                       CountText(s.pairs, "pair", "pairs") + ")\n";
    text += "                       estimated  measured\n";
    text += "  pbo                " + Figure(s.estimated) + Figure(s.measured) + "   CSCV, " +
            std::to_string(s.blocks) + " blocks, " + std::to_string(s.ways) + " ways; bias " +
            Signed(s.bias) + "\n";
    text += "  estimate where measured over-fitted " + Fixed(s.estimatedWhenOverfit, 4) +
            ", where not " + Fixed(s.estimatedWhenNot, 4) + "\n";
    // The line is left out when no pair lacks an estimate. Otherwise it gives the total and its
    // parts: 2 too short, 1 out of range and 0 without a choice make 3 pairs.
    const int missing = s.tooShort + s.outOfRange + s.noChoice;
    if (missing > 0) {
        text += "  no estimate        " + CountText(missing, "pair", "pairs") + " (" +
                std::to_string(s.tooShort) + " too short, " + std::to_string(s.outOfRange) +
                " out of range, " + std::to_string(s.noChoice) + " no in-sample choice)\n";
    }
    // Printed with its own number of pairs, because the carry-over figure has a separate count
    // from the estimates above.
    text += "  carry-over pbo     " + Figure(carryOver.pbo) + "   over its " +
            CountText(carryOver.pairs, "pair", "pairs") + "\n";
    text += "  deflated Sharpe    " + Figure(s.meanDsr) + "   mean over " +
            CountText(s.dsrPairs, "pair", "pairs") + " (" + std::to_string(s.dsrUndefined) +
            " without); settings with no SR " + Fixed(s.meanWithoutSharpe, 2) + " per pair\n\n";
    char line[160];
    std::snprintf(line, sizeof line, "  %-12s%8s%18s%10s\n", "DSR", "pairs", "test income > 0",
                  "L > 0");
    text += line;
    for (const research::CalibrationRow& row : s.calibration) {
        std::snprintf(line, sizeof line, "  %-12s%8d%18s%10s\n", GroupLabel(row).c_str(), row.pairs,
                      Fixed(row.testGain, 4).c_str(), Fixed(row.aboveMiddle, 4).c_str());
        text += line;
    }
    if (s.truth.any) {
        text += TruthText(s.truth);
    }
    return text;
}

// Writes one row for each pair and setting, so 10 pairs of 80 settings give 800 rows below the
// header. The columns between the pair and the scores follow the axes of the rule.
std::string ScoresCsv(const SampleRun& run) {
    const RuleSettings settings = TrendSettings(run.grid);
    std::string header = "pair";
    for (const RuleAxis& axis : settings.axes) {
        header += "," + axis.name;
    }
    // Each setting's values once: whole numbers as integers, other numbers to round trip.
    std::vector<std::string> names;
    // The setting columns are the same for each pair, so they are formatted once and reused. Every
    // axis value starts with a comma, which lets the text follow the pair number directly.
    for (int k = 0; k < settings.Size(); ++k) {
        std::string name;
        for (std::size_t a = 0; a < settings.axes.size(); ++a) {
            const RuleAxis& axis = settings.axes[a];
            const auto v = static_cast<std::size_t>(settings.ValueIndex(k, static_cast<int>(a)));
            name += "," + (v >= axis.numbers.size() ? axis.values[v]
                           : axis.whole ? std::to_string(static_cast<std::int64_t>(axis.numbers[v]))
                                        : RoundTrip(axis.numbers[v]));
        }
        names.push_back(std::move(name));
    }
    std::string text = header + ",base_score,test_score,chosen\n";
    // Windows, levels and test scores must have an entry for each pair in baseScores; at() throws
    // if one is shorter. Pairs are numbered from 0.
    for (std::size_t i = 0; i < run.baseScores.size(); ++i) {
        const int chosen = SettingIndex(run.grid, run.windows.at(i), run.levels.at(i));
        // The setting names, both score lists and the index from SettingIndex must count the
        // settings in the same order. Otherwise scores would stand beside the wrong setting and
        // the 1 in the chosen column would mark the wrong row.
        for (int k = 0; k < settings.Size(); ++k) {
            text += std::to_string(i) + names[static_cast<std::size_t>(k)] + "," +
                    RoundTrip(run.baseScores[i].score[static_cast<std::size_t>(k)]) + "," +
                    RoundTrip(run.testScores.at(i).score[static_cast<std::size_t>(k)]) + "," +
                    (k == chosen ? "1" : "0") + "\n";
        }
    }
    return text;
}

} // namespace zorvane::cli

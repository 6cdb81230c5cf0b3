/*
 * Turns the options of one sample command into a SampleRun, has the study computed and writes the
 * result as a table, JSON, CSV and pictures. Declare binds the options to the command's members,
 * and Run reads those members once they are parsed. Run settles and checks all inputs first,
 * because ComputeSample takes its settings from the SampleRun through Setup and moves the study's
 * vectors back into the same object. The formatting functions then read that object and leave it
 * unchanged, so they must come after ComputeSample.
 */
#include "cli/sample_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "cli/output_file.h"
#include "cli/progress_bar.h"
#include "cli/run.h"
#include "core/random.h"
#include "render/text_format.h"
#include "research/estimator_observer.h"
#include "study/figures.h"
#include "study/sample.h"
#include "study/study.h"
#include "study/study_fields.h"

namespace zorvane::cli {
namespace {

// The keys are matched to kQuantities by position, so the two lists must agree in order, and
// kQuantities must not grow past the three names here.
Json SideJson(const SideSummary& side) {
    static constexpr const char* kKeys[] = {"income", "drawdown", "ratio"};
    Json json = Json::object();
    for (std::size_t q = 0; q < std::size(kQuantities); ++q) {
        const QuantityStats& quantity = side.*kQuantities[q];
        Json& item = json[kKeys[q]] = Json::object();
        item["min"] = JsonNumber(quantity.min);
        item["max"] = JsonNumber(quantity.max);
        item["mean"] = JsonNumber(quantity.mean);
        item["variance"] = JsonNumber(quantity.variance);
        item["counts"] = quantity.counts;
    }
    // The ratio has a count of its own because pairs with a drawdown of 1e-7 or less do not enter
    // it; its mean and variance can rest on fewer pairs than those of the other two quantities.
    json["ratio"]["n"] = side.ratioCount;
    return json;
}

// One table cell, right-aligned in 14 columns.
std::string Cell(double value) {
    char buffer[64];
    // NaN has to be tested first: its comparison with 1e9 is false, so it would otherwise fall
    // through to the fixed notation.
    if (std::isnan(value)) {
        std::snprintf(buffer, sizeof buffer, "%14s", "n/a");
    } else if (std::fabs(value) >= 1e9) {
        // Fixed notation fills the column just below this limit: 999999999.9999 takes all 14
        // characters, and one more digit would push the table out of line. An infinite value also
        // comes here and prints as inf.
        std::snprintf(buffer, sizeof buffer, "%14.6e", value);
    } else {
        std::snprintf(buffer, sizeof buffer, "%14.4f", value);
    }
    return buffer;
}

// Builds the table by two sets of member pointers: the outer loop picks the statistic, the inner
// one the quantity. The header is fixed text, so kQuantities must stay in the order income,
// drawdown, ratio. V is the number of pairs asked for and appears just in the closing line, as the
// total beside ratioCount.
std::string SideTable(const SideSummary& side, const char* name, int V) {
    // The rows min, max, E (mean) and D (variance) of the three quantities.
    constexpr double QuantityStats::*kRows[] = {&QuantityStats::min, &QuantityStats::max,
                                                &QuantityStats::mean, &QuantityStats::variance};
    const char* labels[4] = {"min", "max", "E", "D"};
    char header[128];
    std::snprintf(header, sizeof header, "%-6s%14s%14s%14s\n", name, "income", "dr.-down",
                  "in./dr.");
    std::string text = header;
    for (int row = 0; row < 4; ++row) {
        char label[16];
        std::snprintf(label, sizeof label, "%-6s", labels[row]);
        text += label;
        for (QuantityStats SideSummary::*quantity : kQuantities) {
            text += Cell((side.*quantity).*kRows[row]);
        }
        text += "\n";
    }
    text += "in./dr. from " + std::to_string(side.ratioCount) + " of " +
            CountText(V, "pair", "pairs") + " (drawdown above 1e-7)\n";
    return text;
}

// Pair i of the run, for the per-pair figures.
PairFigureSource PairSource(const SampleRun& run, std::size_t i) {
    // The fields are filled by position, so this order must follow the declaration of
    // PairFigureSource; most neighbours look alike, and a swap could go unnoticed.
    return {run.baseIncome,
            run.baseDrawdown,
            run.testIncome,
            run.testDrawdown,
            run.windows,
            run.levels,
            i};
}

} // namespace

const char* GeneratorWord(GeneratorKind generator) {
    return generator == GeneratorKind::Counter ? "counter" : "classic";
}

// Chooses the seed field by the same test as Setup, so the text names the seed the study really
// drew from and not the unused one.
std::string SeedText(const SampleRun& run) {
    return run.generator == GeneratorKind::Counter
               ? std::to_string(run.counterSeed) + " (counter generator)"
               : std::to_string(run.seed);
}

StudySetup SampleRun::Setup() const {
    StudySetup setup;
    // The study has one signed seed for both generators. The cast keeps all 64 bits, so counter
    // seeds above 9223372036854775807 become negative but stay distinct: 18446744073709551615 is
    // passed on as -1.
    setup.seed = generator == GeneratorKind::Counter ? static_cast<std::int64_t>(counterSeed)
                                                     : std::int64_t{seed};
    setup.generator = generator;
    setup.sim = sim;
    setup.hist = hist;
    setup.grid = grid;
    setup.cscvBlocks = cscvBlocks;
    setup.rule = rule;
    setup.model = model;
    setup.extras = extras;
    return setup;
}

// Needs the input fields and the keep flags set beforehand, since they decide what the study is
// asked to retain. Estimators are requested only for a block count above 0. Use a fresh SampleRun:
// the estimator fields are left untouched when the study returns none, so older values would
// remain.
void ComputeSample(SampleRun& run, ProgressSink* progress) {
    const StudySetup setup = run.Setup();
    Wants wants;
    wants.threads = run.threads;
    wants.settings = run.keepSettings;
    wants.scores = run.keepScores;
    wants.carryOver = run.carryOver;
    if (setup.cscvBlocks > 0) {
        research::WantEstimators(wants, run.tests);
    }
    // The study draws from a stream of its own, seeded from the run's seed, so
    // that samples may run on several threads at once (the Python module does).
    StudyResult result = RunStudy(setup, wants, progress);
    // From here on result is being emptied; a new reader of these vectors must take them from run
    // instead.
    run.baseIncome = std::move(result.baseIncome);
    run.baseDrawdown = std::move(result.baseDrawdown);
    run.testIncome = std::move(result.testIncome);
    run.testDrawdown = std::move(result.testDrawdown);
    run.windows = std::move(result.windows);
    run.levels = std::move(result.levels);
    run.baseScores = std::move(result.baseScores);
    run.testScores = std::move(result.testScores);
    run.carryOverFigures = std::move(result.carryOver);
    // A null pointer means the study carried no estimators, which is the normal case with a block
    // count of 0.
    if (research::EstimatorsResult* estimators = research::EstimatorsOf(result)) {
        run.estimates = std::move(estimators->pairs);
        run.estimatorSummary = std::move(estimators->summary);
    }
    run.summary = result.summary;
}

// Optional parameters are written when an option chose them or when they differ from the default.
// The per-pair part needs windows and levels, so the run must have been computed with
// keepSettings; Run sets it for --json with --pairs.
Json SampleJson(const SampleRun& run, bool pairs, const std::vector<double>* logits) {
    Json json = Json::object();
    if (run.generator == GeneratorKind::Counter) {
        json["seed"] = run.counterSeed;
    } else {
        json["seed"] = run.seed;
    }
    json["parameters"] = ParametersJson(run.sim, &run.hist);
    if (run.generatorGiven) {
        json["parameters"]["generator"] = GeneratorWord(run.generator);
    }
    // The sample's own start price: the recorded seed price is the single run's.
    json["start_price"] = kSampleStartPrice;
    if (run.gridGiven) {
        // The braced pair becomes a JSON array of two numbers: windows from 5 to 20 appear as [5,
        // 20].
        json["parameters"]["windows"] = {run.grid.minWindow, run.grid.maxWindow};
        json["parameters"]["levels"] = run.grid.levels;
    }
    // Named only when they are not the defaults, so that default outputs stay as they were.
    if (run.rule != kDefaultRuleName) {
        json["parameters"]["rule"] = run.rule;
    }
    if (run.model != kDefaultModelName) {
        json["parameters"]["model"] = run.model;
    }
    // Extra fields go out as JSON strings, even when they look like numbers, because they are held
    // as canonical text.
    for (const auto& [name, text] : run.extras) {
        json["parameters"][name] = text;
    }
    json["base"] = SideJson(run.summary.base);
    json["test"] = SideJson(run.summary.test);
    if (pairs) {
        Json list = Json::array();
        for (std::size_t i = 0; i < run.baseIncome.size(); ++i) {
            Json pair = Json::object();
            const PairFigureSource source = PairSource(run, i);
            for (const Figure<PairFigureSource>& figure : PairFigures()) {
                const FigureValue value = figure.get(source);
                // Whole figures stay integers in the JSON; the rest go through JsonNumber like the
                // summary's values.
                if (const auto* whole = std::get_if<std::int64_t>(&value)) {
                    pair[figure.name] = *whole;
                } else {
                    pair[figure.name] = JsonNumber(std::get<double>(value));
                }
            }
            // Both the logits and the pair's estimate must be there. The logits need an entry for
            // each estimated pair, as at() throws when the index is out of range.
            if (logits != nullptr && i < run.estimates.size()) {
                AddPairEstimates(pair, run.estimates[i], logits->at(i), &run.grid);
            }
            list.push_back(std::move(pair));
        }
        json["pairs"] = std::move(list);
    }
    return json;
}

// Header and rows walk the same figure table, so a figure added to PairFigures gets its heading
// and its values in step. As in the JSON pairs, the settings must have been kept.
std::string SampleCsv(const SampleRun& run) {
    const FigureTable<PairFigureSource>& figures = PairFigures();
    std::string text = "pair";
    for (const Figure<PairFigureSource>& figure : figures) {
        text += "," + figure.name;
    }
    text += "\n";
    for (std::size_t i = 0; i < run.baseIncome.size(); ++i) {
        const PairFigureSource source = PairSource(run, i);
        text += std::to_string(i);
        for (const Figure<PairFigureSource>& figure : figures) {
            const FigureValue value = figure.get(source);
            text += ",";
            if (const auto* whole = std::get_if<std::int64_t>(&value)) {
                text += std::to_string(*whole);
            } else {
                text += RoundTrip(std::get<double>(value));
            }
        }
        text += "\n";
    }
    return text;
}

std::string SampleTable(const SampleRun& run) {
    std::ostringstream text;
    text << "seed " << SeedText(run) << ", " << CountText(run.hist.m_nSampleVolume, "pair", "pairs")
         << " of length " << run.sim.m_nLength << ", criterion "
         << CriterionName(CriterionOf(run.sim.m_nOptimType)) << ", " << run.hist.m_nHistSize
         << (run.hist.m_nHistSize == 1 ? " bin" : " bins") << "\n\n";
    text << SideTable(run.summary.base, SideName(Side::Base), run.hist.m_nSampleVolume) << "\n"
         << SideTable(run.summary.test, SideName(Side::Test), run.hist.m_nSampleVolume);
    return text.str();
}

CommandDeclaration SampleCommand::Declare() {
    CommandDeclaration command;
    command.name = "sample";
    command.description = "Repeat the base/test experiment over a sample of pairs and summarise it";
    command.footer =
        "Every series of the sample starts from the price 10.7 (the JSON's start_price): "
        "--seed-price is recorded but changes nothing. The model, its parameters and "
        "their units: docs/model.md.";
    parameters_.Add(command, true);
    generator_.Add(command);
    rule_.Add(command);
    model_.Add(command);
    extras_.Add(command);
    threads_.Add(command, "the results do not depend on it", true);
    command.Flag("--json", "Print the sample as one JSON object", json_);
    command.Flag("--pairs", "With --json: add the results of every pair", pairs_, "--json");
    command.Option("--csv", "FILE",
                   "Write the results of every pair as CSV, with a header line, to FILE (- for "
                   "standard output)",
                   csv_);
    grid_.Add(command);
    pictures_.Add(command, "the histograms of the side --show selects");
    report_.Add(command);
    estimators_.Add(command);
    return command;
}

// Call it after run.sim is set: whether the windows fit depends on the series length. The check
// also covers a grid left at its defaults, which can be too wide for a short series.
void SampleCommand::ResolveGrid(SampleRun& run) const {
    grid_.Resolve(run.grid);
    if (std::string problem = GridLengthProblem(run.grid, run.sim.m_nLength); !problem.empty()) {
        throw Failure(kExitUsage, "--windows: " + problem);
    }
    run.gridGiven = grid_.Given();
}

// Gathers the names of the options actually given, extras and grid alike, and lets
// GivenFieldsProblem judge them against the chosen rule and model. The grid options are listed by
// field name, so --level-list appears as level_list.
void SampleCommand::RefuseForeignOptions(const StudySetup& chosen) const {
    std::vector<std::string> given = extras_.Given();
    const std::pair<const OptionValue*, const char*> grid[] = {
        {&grid_.windows, "windows"}, {&grid_.levels, "levels"}, {&grid_.levelList, "level_list"}};
    for (const auto& [value, name] : grid) {
        if (value->given) {
            given.emplace_back(name);
        }
    }
    if (std::string problem = GivenFieldsProblem(chosen, given); !problem.empty()) {
        throw Failure(kExitUsage, problem);
    }
}

// Everything that can be refused is refused before the computation, so a bad option costs no
// computing time. File errors after it are collected and lead to status 1.
int SampleCommand::Run(const Context& context) {
    SampleRun run;
    StudySetup chosen;
    for (const StudyOption* option : {&generator_, &rule_, &model_}) {
        option->Resolve(chosen);
    }
    run.generator = chosen.generator;
    run.generatorGiven = generator_.Given();
    extras_.Resolve(chosen);
    run.rule = chosen.rule;
    run.model = chosen.model;
    run.extras = chosen.extras;
    // The generator must be known by now, because it decides how the seed is read. Both seed
    // fields are copied, and Setup later picks the one that applies.
    parameters_.Resolve(run.generator == GeneratorKind::Counter);
    run.seed = parameters_.seed;
    run.counterSeed = parameters_.wideSeed;
    run.sim = parameters_.sim;
    run.hist = parameters_.hist;
    run.threads = threads_.Resolve();
    // Comes before ResolveGrid so that a grid option foreign to the rule is refused as such, not
    // for its value.
    RefuseForeignOptions(chosen);
    ResolveGrid(run);
    // Another rule or model, or their fields: the study must suit them (the default rule's
    // refusals are the grid options' above).
    if (run.rule != kDefaultRuleName || run.model != kDefaultModelName || !run.extras.empty()) {
        // Until here chosen holds the generator, rule, model and extras; the check also needs the
        // records and the grid.
        chosen.sim = run.sim;
        chosen.hist = run.hist;
        chosen.grid = run.grid;
        if (std::string problem = StudyProblem(chosen); !problem.empty()) {
            throw Failure(kExitUsage, problem);
        }
    }
    const bool csv = csv_.given;
    const Output csvOutput{"--csv", csv_.text, true};
    pictures_.Check();
    report_.Check();
    std::vector<Output> outputs;
    if (csv) {
        outputs.push_back(csvOutput);
    }
    estimators_.Check();
    for (std::vector<Output> more : {pictures_.Files(), report_.Files(), estimators_.Files()}) {
        outputs.insert(outputs.end(), more.begin(), more.end());
    }
    CheckOutputs(outputs, json_ ? Summary::Json : Summary::Text);
    // Each need pulls in the ones it rests on: keeping scores also asks for the carry-over figures
    // and the settings. With just --json and --pairs, the settings are kept but neither scores nor
    // carry-over; with a bare table, none of the three.
    run.keepScores = estimators_.NeedsScores();
    run.carryOver = report_.NeedsScores() || run.keepScores;
    run.keepSettings = (json_ && pairs_) || csv || run.keepScores;
    run.cscvBlocks = estimators_.NeedsEstimates() ? estimators_.Blocks() : 0;
    run.tests = estimators_.Tests();

    // A sink from the caller wins over the terminal, so an in-process caller gets the steps and no
    // bar is drawn.
    if (context.progress) {
        ComputeSample(run, context.progress);
    } else if (context.errIsTerminal) {
        TerminalProgress progress(context.err);
        ComputeSample(run, &progress);
    } else {
        ComputeSample(run, nullptr);
    }
    // Must precede the estimator summary, which takes these figures as input. When not asked for,
    // an empty CarryOver stands in.
    const CarryOver carryOver = run.carryOver ? CarryOverOf(run) : CarryOver{};
    const research::EstimatorSummary estimates =
        run.cscvBlocks > 0 ? EstimatorsOf(run, carryOver) : research::EstimatorSummary{};

    // Messages are gathered rather than returned at once, so one file that cannot be written does
    // not stop the others from being tried.
    std::vector<std::string> failures;
    if (csv) {
        if (Result<> written = WriteOutput(csvOutput, SampleCsv(run), context.out); !written) {
            failures.push_back(written.error());
        }
    }
    if (pictures_.Any()) {
        for (std::string& message : WritePictures(
                 pictures_, [&](Surface& surface) { DrawSamplePicture(surface, run); },
                 context.out)) {
            failures.push_back(std::move(message));
        }
    }
    for (std::string& message : report_.WriteFiles(run, carryOver)) {
        failures.push_back(std::move(message));
    }
    for (std::string& message : estimators_.WriteFiles(run, carryOver, estimates, context.out)) {
        failures.push_back(std::move(message));
    }
    // After any failure the summary is not printed; the caller sees the messages and status 1.
    if (ReportFailures(context, failures)) {
        return kExitFileError;
    }
    if (json_) {
        // The logits are passed by address and only with the estimators; carryOver outlives the
        // call.
        Json json = SampleJson(run, pairs_, estimators_.Estimators() ? &carryOver.logits : nullptr);
        if (report_.Report() || estimators_.Estimators()) {
            json["carry_over"] = CarryOverJson(carryOver);
        }
        if (estimators_.Estimators()) {
            json["estimators"] = EstimatorsJson(estimates);
        }
        context.out << DumpJson(json);
    } else {
        context.out << SampleTable(run) << (report_.Report() ? CarryOverText(carryOver) : "")
                    << (estimators_.Estimators() ? EstimatorsText(estimates, carryOver) : "");
    }
    return kExitOk;
}

} // namespace zorvane::cli

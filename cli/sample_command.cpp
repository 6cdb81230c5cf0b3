#include "cli/sample_command.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/output_file.h"
#include "cli/progress_bar.h"
#include "cli/run.h"
#include "core/random.h"
#include "render/text_format.h"
#include "study/sample.h"

namespace zorvane::cli {
namespace {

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
    json["ratio"]["n"] = side.ratioCount;
    return json;
}

// One table cell, right-aligned in 14 columns.
std::string Cell(double value) {
    char buffer[64];
    if (std::isnan(value)) {
        std::snprintf(buffer, sizeof buffer, "%14s", "n/a");
    } else if (std::fabs(value) >= 1e9) {
        std::snprintf(buffer, sizeof buffer, "%14.6e", value);
    } else {
        std::snprintf(buffer, sizeof buffer, "%14.4f", value);
    }
    return buffer;
}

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

} // namespace

const char* GeneratorWord(GeneratorKind generator) {
    return generator == GeneratorKind::Counter ? "counter" : "classic";
}

std::string SeedText(const SampleRun& run) {
    return run.generator == GeneratorKind::Counter
               ? std::to_string(run.counterSeed) + " (counter generator)"
               : std::to_string(run.seed);
}

void ComputeSample(SampleRun& run, ProgressSink* progress) {
    const int N = run.sim.m_nLength;
    const int V = run.hist.m_nSampleVolume;
    const std::size_t size = static_cast<std::size_t>(V > 0 ? V : 0);
    run.baseIncome.assign(size, 0.0);
    run.baseDrawdown.assign(size, 0.0);
    run.testIncome.assign(size, 0.0);
    run.testDrawdown.assign(size, 0.0);
    SampleOptions options;
    options.threads = run.threads;
    options.progress = progress;
    options.grid = run.grid;
    if (run.keepSettings) {
        options.windows = &run.windows;
        options.levels = &run.levels;
    }
    if (run.keepScores) {
        options.baseScores = &run.baseScores;
        options.testScores = &run.testScores;
    }
    const Criterion criterion = CriterionOf(run.sim.m_nOptimType);
    std::optional<CarryOverObserver> carryOver;
    if (run.carryOver && !run.keepScores) {
        carryOver.emplace(run.grid, criterion, V);
        options.observers.push_back(&*carryOver);
    }
    std::optional<research::CscvPlan> plan;
    if (run.cscvBlocks > 0) {
        plan.emplace(run.cscvBlocks);
        run.estimates.assign(size, research::PairEstimate{});
        // The bootstrap draws are keyed by the sample's seed and the pair.
        run.tests.seed = run.generator == GeneratorKind::Counter
                             ? run.counterSeed
                             : static_cast<std::uint32_t>(run.seed);
        options.onBaseSeries = [&run, &plan, N, criterion](int pair, const double* prices,
                                                           int chosen) {
            research::SnoopingOptions tests = run.tests;
            tests.pair = static_cast<std::uint32_t>(pair);
            run.estimates[static_cast<std::size_t>(pair)] =
                research::EstimatePair(*plan, prices, N, criterion, chosen, run.grid, &tests);
        };
    }
    // A stream of its own, seeded as the process-wide one would be, so that samples may run
    // on several threads at once (the Python module does).
    Generator stream;
    if (run.generator == GeneratorKind::Counter) {
        options.generatorKind = GeneratorKind::Counter;
        options.counterSeed = run.counterSeed;
    } else {
        stream.seed(run.seed);
        options.generator = &stream;
    }
    // The rule and the price model the options named, with the study they search.
    StudySetup setup;
    setup.seed = run.generator == GeneratorKind::Counter
                     ? static_cast<std::int64_t>(run.counterSeed)
                     : static_cast<std::int64_t>(run.seed);
    setup.generator = run.generator;
    setup.sim = run.sim;
    setup.hist = run.hist;
    setup.grid = run.grid;
    setup.cscvBlocks = run.cscvBlocks;
    setup.rule = run.rule;
    setup.model = run.model;
    setup.extras = run.extras;
    options.setup = &setup;
    RunSample(run.sim.m_dNoise, run.sim.m_dLambda, run.sim.m_dAngleAverage,
              run.sim.m_dAngleVariation, run.baseIncome.data(), run.baseDrawdown.data(),
              run.testIncome.data(), run.testDrawdown.data(), N, V, criterion, options);
    if (carryOver) {
        run.carryOverFigures =
            carryOver->Finish(run.baseIncome, run.baseDrawdown, run.testIncome, run.testDrawdown);
    }
    SummarizeSample(run.baseIncome.data(), run.baseDrawdown.data(), run.testIncome.data(),
                    run.testDrawdown.data(), V, run.hist.m_nHistSize, run.summary);
}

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
    for (const auto& [name, text] : run.extras) {
        json["parameters"][name] = text;
    }
    json["base"] = SideJson(run.summary.base);
    json["test"] = SideJson(run.summary.test);
    if (pairs) {
        Json list = Json::array();
        for (std::size_t i = 0; i < run.baseIncome.size(); ++i) {
            Json pair = Json::object();
            pair["base_income"] = JsonNumber(run.baseIncome[i]);
            pair["base_drawdown"] = JsonNumber(run.baseDrawdown[i]);
            pair["test_income"] = JsonNumber(run.testIncome[i]);
            pair["test_drawdown"] = JsonNumber(run.testDrawdown[i]);
            pair["window"] = run.windows.at(i);
            pair["level"] = JsonNumber(run.levels.at(i));
            if (logits != nullptr && i < run.estimates.size()) {
                AddPairEstimates(pair, run.estimates[i], logits->at(i), &run.grid);
            }
            list.push_back(std::move(pair));
        }
        json["pairs"] = std::move(list);
    }
    return json;
}

std::string SampleCsv(const SampleRun& run) {
    std::string text = "pair,base_income,base_drawdown,test_income,test_drawdown,window,level\n";
    for (std::size_t i = 0; i < run.baseIncome.size(); ++i) {
        text += std::to_string(i) + "," + RoundTrip(run.baseIncome[i]) + "," +
                RoundTrip(run.baseDrawdown[i]) + "," + RoundTrip(run.testIncome[i]) + "," +
                RoundTrip(run.testDrawdown[i]) + "," + std::to_string(run.windows.at(i)) + "," +
                RoundTrip(run.levels.at(i)) + "\n";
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
    threads_.Add(command, "the results do not depend on it");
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

void SampleCommand::ResolveGrid(SampleRun& run) const {
    grid_.Resolve(run.grid);
    if (std::string problem = GridLengthProblem(run.grid, run.sim.m_nLength); !problem.empty()) {
        throw Failure(kExitUsage, "--windows: " + problem);
    }
    run.gridGiven = grid_.Given();
}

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
    parameters_.Resolve(run.generator == GeneratorKind::Counter);
    run.seed = parameters_.seed;
    run.counterSeed = parameters_.wideSeed;
    run.sim = parameters_.sim;
    run.hist = parameters_.hist;
    run.threads = threads_.Resolve();
    ResolveGrid(run);
    // Another rule or model, or their fields: the study must suit them (the default rule's
    // refusals are the grid options' above).
    if (run.rule != kDefaultRuleName || run.model != kDefaultModelName || !run.extras.empty()) {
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
    run.keepScores = estimators_.NeedsScores();
    run.carryOver = report_.NeedsScores() || run.keepScores;
    run.keepSettings = (json_ && pairs_) || csv || run.keepScores;
    run.cscvBlocks = estimators_.NeedsEstimates() ? estimators_.Blocks() : 0;
    run.tests = estimators_.Tests();

    if (context.progress) {
        ComputeSample(run, context.progress);
    } else if (context.errIsTerminal) {
        TerminalProgress progress(context.err);
        ComputeSample(run, &progress);
    } else {
        ComputeSample(run, nullptr);
    }
    const CarryOver carryOver = run.carryOver ? CarryOverOf(run) : CarryOver{};
    const research::EstimatorSummary estimates =
        run.cscvBlocks > 0 ? EstimatorsOf(run, carryOver) : research::EstimatorSummary{};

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
    if (ReportFailures(context, failures)) {
        return kExitFileError;
    }
    if (json_) {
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

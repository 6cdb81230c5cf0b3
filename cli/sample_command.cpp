#include "cli/sample_command.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <thread>

#include <CLI/CLI.hpp>

#include "cli/output_file.h"
#include "cli/progress_bar.h"
#include "cli/run.h"
#include "core/random.h"
#include "study/sample.h"

namespace zorvane::cli {
namespace {

constexpr int kMaxThreads = 1024;

int DefaultThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(std::min<unsigned>(cores, kMaxThreads));
}

Json QuantityJson(double largest, double smallest, double mean, double variance,
                  const std::vector<int>& counts) {
    Json json = Json::object();
    json["min"] = JsonNumber(smallest);
    json["max"] = JsonNumber(largest);
    json["mean"] = JsonNumber(mean);
    json["variance"] = JsonNumber(variance);
    json["counts"] = counts;
    return json;
}

Json SideJson(const SampleSummary& s, bool test) {
    Json json = Json::object();
    if (!test) {
        json["income"] = QuantityJson(s.m_dBaseIncomeMax, s.m_dBaseIncomeMin, s.m_pBaseMean[0],
                                      s.m_pBaseVar[0], s.m_pBaseIncomeHist);
        json["drawdown"] = QuantityJson(s.m_dBaseDrawdownMax, s.m_dBaseDrawdownMin,
                                        s.m_pBaseMean[1], s.m_pBaseVar[1], s.m_pBaseDrawdownHist);
        json["ratio"] = QuantityJson(s.m_dBaseRatioMax, s.m_dBaseRatioMin, s.m_pBaseMean[2],
                                     s.m_pBaseVar[2], s.m_pBaseRatioHist);
        json["ratio"]["n"] = s.m_nBaseRatioCount;
    } else {
        json["income"] = QuantityJson(s.m_dTestIncomeMax, s.m_dTestIncomeMin, s.m_pTestMean[0],
                                      s.m_pTestVar[0], s.m_pTestIncomeHist);
        json["drawdown"] = QuantityJson(s.m_dTestDrawdownMax, s.m_dTestDrawdownMin,
                                        s.m_pTestMean[1], s.m_pTestVar[1], s.m_pTestDrawdownHist);
        json["ratio"] = QuantityJson(s.m_dTestRatioMax, s.m_dTestRatioMin, s.m_pTestMean[2],
                                     s.m_pTestVar[2], s.m_pTestRatioHist);
        json["ratio"]["n"] = s.m_nTestRatioCount;
    }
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

std::string SideTable(const SampleSummary& s, bool test, int V) {
    const double rows[4][3] = {
        {test ? s.m_dTestIncomeMin : s.m_dBaseIncomeMin,
         test ? s.m_dTestDrawdownMin : s.m_dBaseDrawdownMin,
         test ? s.m_dTestRatioMin : s.m_dBaseRatioMin},
        {test ? s.m_dTestIncomeMax : s.m_dBaseIncomeMax,
         test ? s.m_dTestDrawdownMax : s.m_dBaseDrawdownMax,
         test ? s.m_dTestRatioMax : s.m_dBaseRatioMax},
        {(test ? s.m_pTestMean : s.m_pBaseMean)[0], (test ? s.m_pTestMean : s.m_pBaseMean)[1],
         (test ? s.m_pTestMean : s.m_pBaseMean)[2]},
        {(test ? s.m_pTestVar : s.m_pBaseVar)[0], (test ? s.m_pTestVar : s.m_pBaseVar)[1],
         (test ? s.m_pTestVar : s.m_pBaseVar)[2]},
    };
    const char* labels[4] = {"min", "max", "E", "D"};
    char header[128];
    std::snprintf(header, sizeof header, "%-6s%14s%14s%14s\n", test ? "test" : "base", "income",
                  "dr.-down", "in./dr.");
    std::string text = header;
    for (int row = 0; row < 4; ++row) {
        char label[16];
        std::snprintf(label, sizeof label, "%-6s", labels[row]);
        text += label + Cell(rows[row][0]) + Cell(rows[row][1]) + Cell(rows[row][2]) + "\n";
    }
    const int ratios = test ? s.m_nTestRatioCount : s.m_nBaseRatioCount;
    text += "in./dr. from " + std::to_string(ratios) + " of " + std::to_string(V) +
            " pairs (drawdown above 1e-7)\n";
    return text;
}

} // namespace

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
    options.windows = &run.windows;
    options.levels = &run.levels;
    if (run.keepScores) {
        options.baseScores = &run.baseScores;
        options.testScores = &run.testScores;
    }
    SetSeed(run.seed);
    RunSample(run.sim.m_dNoise, run.sim.m_dLambda, run.sim.m_dAngleAverage,
              run.sim.m_dAngleVariation, run.baseIncome.data(), run.baseDrawdown.data(),
              run.testIncome.data(), run.testDrawdown.data(), N, V, run.sim.m_nOptimType, options);
    SummarizeSample(run.baseIncome.data(), run.baseDrawdown.data(), run.testIncome.data(),
                    run.testDrawdown.data(), V, run.hist.m_nHistSize, run.summary);
}

Json SampleJson(const SampleRun& run, bool pairs) {
    Json json = Json::object();
    json["seed"] = run.seed;
    json["parameters"] = ParametersJson(run.sim, &run.hist);
    json["base"] = SideJson(run.summary, false);
    json["test"] = SideJson(run.summary, true);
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
            list.push_back(std::move(pair));
        }
        json["pairs"] = std::move(list);
    }
    return json;
}

std::string SampleCsv(const SampleRun& run) {
    std::string text = "base_income,base_drawdown,test_income,test_drawdown,window,level\n";
    for (std::size_t i = 0; i < run.baseIncome.size(); ++i) {
        text += RoundTrip(run.baseIncome[i]) + "," + RoundTrip(run.baseDrawdown[i]) + "," +
                RoundTrip(run.testIncome[i]) + "," + RoundTrip(run.testDrawdown[i]) + "," +
                std::to_string(run.windows.at(i)) + "," + RoundTrip(run.levels.at(i)) + "\n";
    }
    return text;
}

std::string SampleTable(const SampleRun& run) {
    std::ostringstream text;
    text << "seed " << run.seed << ", " << run.hist.m_nSampleVolume << " pairs of length "
         << run.sim.m_nLength << ", criterion " << CriterionName(run.sim.m_nOptimType) << ", "
         << run.hist.m_nHistSize << (run.hist.m_nHistSize == 1 ? " bin" : " bins") << "\n\n";
    text << SideTable(run.summary, false, run.hist.m_nSampleVolume) << "\n"
         << SideTable(run.summary, true, run.hist.m_nSampleVolume);
    return text.str();
}

void SampleCommand::Add(CLI::App& parent) {
    app_ = parent.add_subcommand(
        "sample", "Repeat the base/test experiment over a sample of pairs and summarise it");
    app_->footer("Every series of the sample starts from the price 10.7: --seed-price is "
                 "recorded but changes nothing.");
    app_->allow_extras();
    parameters_.Add(*app_, true);
    threadsHandle_ =
        app_->add_option("--threads", threadsText_,
                         "Worker threads: a whole number from 1 to " + std::to_string(kMaxThreads) +
                             " (default " + std::to_string(DefaultThreads()) +
                             ", the number of cores); the results do not depend "
                             "on it")
            ->type_name("T");
    CLI::Option* json = app_->add_flag("--json", json_, "Print the sample as one JSON object");
    app_->add_flag("--pairs", pairs_, "With --json: add the results of every pair")->needs(json);
    csvHandle_ = app_->add_option("--csv", csvPath_,
                                  "Write the results of every pair as CSV, with a header line, "
                                  "to FILE")
                     ->type_name("FILE");
    pictures_.Add(*app_, "the histograms of the side --show selects");
    report_.Add(*app_);
}

int SampleCommand::Run(const Context& context) {
    parameters_.Resolve();
    SampleRun run;
    run.seed = parameters_.seed;
    run.sim = parameters_.sim;
    run.hist = parameters_.hist;
    run.threads = DefaultThreads();
    if (threadsHandle_->count() > 0) {
        long long threads = 0;
        if (!ParseWhole(threadsText_, 1, kMaxThreads, &threads)) {
            throw Failure(kExitUsage, "--threads: enter a whole number from 1 to " +
                                          std::to_string(kMaxThreads));
        }
        run.threads = static_cast<int>(threads);
    }
    const bool csv = csvHandle_->count() > 0;
    if (csv) {
        if (std::string reason = ProbeWritable(csvPath_); !reason.empty()) {
            throw Failure(kExitFileError, FileMessage("--csv", csvPath_, reason));
        }
    }
    pictures_.Check();
    report_.Check();
    run.keepScores = report_.NeedsScores();

    if (context.errIsTerminal) {
        TerminalProgress progress(context.err);
        ComputeSample(run, &progress);
    } else {
        ComputeSample(run, nullptr);
    }
    const CarryOver carryOver = run.keepScores ? CarryOverOf(run) : CarryOver{};

    std::vector<std::string> failures;
    if (csv) {
        if (std::string reason = WriteFileAtomically(csvPath_, SampleCsv(run)); !reason.empty()) {
            failures.push_back(FileMessage("--csv", csvPath_, reason));
        }
    }
    if (pictures_.Any()) {
        for (std::string& message :
             WritePictures(pictures_, [&](Surface& surface) { DrawSamplePicture(surface, run); })) {
            failures.push_back(std::move(message));
        }
    }
    for (std::string& message : report_.WriteFiles(run, carryOver)) {
        failures.push_back(std::move(message));
    }
    if (ReportFailures(context, failures)) {
        return kExitFileError;
    }
    if (json_) {
        Json json = SampleJson(run, pairs_);
        if (report_.Report()) {
            json["carry_over"] = CarryOverJson(carryOver);
        }
        context.out << DumpJson(json);
    } else {
        context.out << SampleTable(run) << (report_.Report() ? CarryOverText(carryOver) : "");
    }
    return kExitOk;
}

} // namespace zorvane::cli

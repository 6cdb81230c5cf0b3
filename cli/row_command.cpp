/*
 * Computes one base run and its test run, scores both sides and prints the outcome as a text
 * summary or a JSON object, with chart files when asked for. Declare binds the options, then Run
 * checks them, gets a RowRun from ComputeRow and hands it unchanged to the picture and output
 * functions. Income, equity and drawdown are not kept in the RowRun: the JSON and the text both
 * derive them through ScoreRun, so the two forms rest on the same calculation.
 */
#include "cli/row_command.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/output_file.h"
#include "cli/run.h"
#include "core/random.h"
#include "core/scoring.h"
#include "core/series.h"

namespace zorvane::cli {

// The generator is local and freshly seeded, so the result depends on the arguments alone and no
// earlier call can shift the random numbers. The parameters are kept beside the run because the
// output code needs its length and start price later.
RowRun ComputeRow(std::int32_t seed, const SimParams& sim) {
    RowRun run;
    run.seed = seed;
    run.sim = sim;
    Generator stream;
    stream.seed(seed);
    run.single = ComputeSingleRun(sim, stream);
    return run;
}

// Needs m no greater than N and at least N - m signals, since the count below advances an iterator
// that far without a check.
RunResult ScoreRun(const std::vector<double>& prices, const std::vector<int>& signals, int N,
                   int m) {
    RunResult result;
    result.income = CalcProfit(prices.data(), signals.data(), N, m);
    // CalcEquity writes through a bare pointer, so the curve must have its full size of N + 1
    // points, indices 0 to N, before the call.
    result.equity.assign(static_cast<std::size_t>(N) + 1, 0.0);
    CalcEquity(prices.data(), signals.data(), N, m, result.equity.data());
    FindDrawdown(result.equity.data(), N, &result.drawdownStart, &result.drawdownEnd);
    // FindDrawdown yields two indices into the curve, and the loss is the difference there: equity
    // 120 at the start and 90 at the end give 30.
    result.drawdown = result.equity[result.drawdownStart] - result.equity[result.drawdownEnd];
    // Only the first N - m signals count: with N = 10 and m = 3 those at indices 0 to 6.
    result.entries = static_cast<int>(std::count(signals.begin(), signals.begin() + (N - m), 1));
    return result;
}

namespace {

Json NumberArray(const std::vector<double>& values) {
    Json array = Json::array();
    for (double value : values) {
        array.push_back(JsonNumber(value));
    }
    return array;
}

Json SideJson(const RowRun& run, bool test, bool series) {
    const int N = run.sim.m_nLength;
    const std::vector<double>& prices = test ? run.single.testPrice : run.single.basePrice;
    const std::vector<int>& signals = test ? run.single.testSignal : run.single.baseSignal;
    const RunResult result = ScoreRun(prices, signals, N, run.single.window);
    Json json = Json::object();
    json["income"] = JsonNumber(result.income);
    json["final_equity"] = JsonNumber(result.equity[N]);
    json["drawdown"] = JsonNumber(result.drawdown);
    json["drawdown_start"] = result.drawdownStart;
    json["drawdown_end"] = result.drawdownEnd;
    json["entries"] = result.entries;
    if (series) {
        // The trend line the chart draws: the trend alone on the start price.
        std::vector<double> zeros(static_cast<std::size_t>(N) + 1, 0.0);
        std::vector<double> trendLine(zeros.size(), 0.0);
        // The zeros take the place of the noise, so that the trend alone moves the line.
        MakePrice(zeros.data(), (test ? run.single.testTrend : run.single.baseTrend).data(), N,
                  run.sim.m_dSeedPrice, trendLine.data());
        json["prices"] = NumberArray(prices);
        json["trend"] = NumberArray(trendLine);
        json["equity"] = NumberArray(result.equity);
        // Cut to the range ScoreRun counts entries in, so the arrays differ in length: with length
        // 1050 and window 50 there are 1000 signals but 1051 equity points.
        json["signals"] =
            std::vector<int>(signals.begin(), signals.begin() + (N - run.single.window));
    }
    return json;
}

// The level to seven significant digits, as the grid's levels are usually quoted.
std::string LevelText(double level) {
    // Seven digits with sign, point and exponent fit easily in 32 bytes; 0.0123456789 becomes
    // 0.01234568.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.7g", level);
    return buffer;
}

std::string SideLine(const RowRun& run, bool test) {
    const RunResult result = ScoreRun(test ? run.single.testPrice : run.single.basePrice,
                                      test ? run.single.testSignal : run.single.baseSignal,
                                      run.sim.m_nLength, run.single.window);
    std::ostringstream line;
    line << (test ? "test" : "base") << ": income " << Fixed(result.income, 2) << ", drawdown "
         << Fixed(result.drawdown, 2) << " (points " << result.drawdownStart << " to "
         << result.drawdownEnd << "), " << result.entries
         << (result.entries == 1 ? " entry" : " entries") << "\n";
    return line.str();
}

} // namespace

Json RowJson(const RowRun& run, bool series) {
    Json json = Json::object();
    json["seed"] = run.seed;
    json["parameters"] = ParametersJson(run.sim, nullptr);
    json["window"] = run.single.window;
    json["level"] = JsonNumber(run.single.level);
    json["best_value"] = JsonNumber(run.single.bestValue);
    json["base"] = SideJson(run, false, series);
    json["test"] = SideJson(run, true, series);
    return json;
}

std::string RowSummary(const RowRun& run) {
    std::ostringstream text;
    text << "seed " << run.seed << ", length " << run.sim.m_nLength << ", criterion "
         << CriterionName(CriterionOf(run.sim.m_nOptimType)) << "\n";
    // Without a chosen setting the run still carries the window and level it traded with, and both
    // sides are scored with that window, so they are printed in either case.
    if (run.single.chosen) {
        text << "setting found: window " << run.single.window << ", level "
             << LevelText(run.single.level) << "\n";
    } else {
        text << "setting found: none; traded with window " << run.single.window << ", level "
             << LevelText(run.single.level) << "\n";
    }
    text << SideLine(run, false) << SideLine(run, true);
    return text.str();
}

CommandDeclaration RowCommand::Declare() {
    CommandDeclaration command;
    command.name = "row";
    command.description = "Optimise the strategy on one base series and trade it on a test series";
    parameters_.Add(command, false);
    command.Flag("--json", "Print the run as one JSON object", json_);
    // The parser looks up the option named last while it adds this flag, so --json has to be
    // declared before --series.
    command.Flag("--series", "With --json: add prices, trend, equity and signals of each run",
                 series_, "--json");
    pictures_.Add(command, "the chart of the run --show selects");
    return command;
}

int RowCommand::Run(const Context& context) {
    parameters_.Resolve();
    pictures_.Check();
    // All checks come before ComputeRow, so that a refused option costs no computing time.
    CheckOutputs(pictures_.Files(), json_ ? Summary::Json : Summary::Text);
    const RowRun run = ComputeRow(parameters_.seed, parameters_.sim);
    if (pictures_.Any()) {
        const auto draw = [&](Surface& surface) { DrawRowPicture(surface, run); };
        // Pictures are written before the summary is printed: if one fails, its message goes to
        // the error stream and the command ends with the file error status and no summary.
        if (ReportFailures(context, WritePictures(pictures_, draw, context.out))) {
            return kExitFileError;
        }
    }
    context.out << (json_ ? DumpJson(RowJson(run, series_)) : RowSummary(run));
    return kExitOk;
}

} // namespace zorvane::cli

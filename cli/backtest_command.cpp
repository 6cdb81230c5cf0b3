#include "cli/backtest_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/estimators.h"
#include "cli/output_file.h"
#include "cli/row_command.h"
#include "cli/run.h"
#include "core/optimize.h"
#include "core/params.h"
#include "io/number_table.h"
#include "io/read_file.h"
#include "research/estimators.h"
#include "research/income.h"
#include "study/rule.h"
#include "study/study.h"

namespace zorvane::cli {
namespace {

constexpr int kMinPrices = 11;     // length 10
constexpr int kMaxPrices = 100001; // length 100000, the batch tool's longest series
// 100002 lines of about 640 characters: a file of prices (a date and a few columns a line) is
// never near it.
constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;

// The names a column of prices goes by, lower case; a file with several columns and exactly one
// of these is read there.
constexpr const char* kPriceNames[] = {"close", "adj_close", "price", "value"};

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

bool IsPriceName(const std::string& name) {
    const std::string lower = Lower(name);
    return std::any_of(std::begin(kPriceNames), std::end(kPriceNames),
                       [&](const char* price) { return lower == price; });
}

std::string JoinNames(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) {
        joined += (joined.empty() ? "" : ", ") + PrintableText(name);
    }
    return joined;
}

// The column to read: the one `column` names, the only one, or the only one named like prices.
std::size_t ChooseColumn(const CsvCells& cells, const std::string& name, const std::string& column,
                         std::string* note) {
    if (!cells.hasHeader()) {
        if (cells.columns > 1) {
            throw Failure(kExitUsage,
                          "--prices: " + Locate(name, "line 1, column 2: a second number on a "
                                                      "line and no header line; give one number "
                                                      "a line (decimals with a point: 100.00), "
                                                      "or a header line naming the columns"));
        }
        if (!column.empty()) {
            throw Failure(kExitUsage,
                          "--column: " + name + " has no header line, only one number a line");
        }
        return 0;
    }
    if (!column.empty()) {
        const std::size_t k = cells.ColumnNamed(column);
        if (k == cells.columns) {
            throw Failure(kExitUsage, "--column: " + name + " has no column \"" +
                                          PrintableText(column) + "\"; its header names " +
                                          JoinNames(cells.names));
        }
        return k;
    }
    if (cells.columns == 1) {
        return 0;
    }
    std::vector<std::size_t> candidates;
    for (std::size_t k = 0; k < cells.columns; ++k) {
        if (IsPriceName(cells.names[k])) {
            candidates.push_back(k);
        }
    }
    if (candidates.size() != 1) {
        throw Failure(kExitUsage,
                      "--column: " + name + " has " + std::to_string(cells.columns) + " columns (" +
                          JoinNames(cells.names) + ") and " +
                          (candidates.empty() ? "none" : std::to_string(candidates.size())) +
                          " of them named close, adj_close, price or value; name the column of "
                          "prices");
    }
    *note = "--prices: " + name + ": reading the column \"" +
            PrintableText(cells.names[candidates.front()]) + "\" (--column names another)";
    return candidates.front();
}

} // namespace

PriceFile ReadPrices(std::string_view text, const std::string& name, const std::string& column) {
    const std::string where = "--prices: ";
    CsvLimits limits;
    limits.maxRows = kMaxPrices;
    Result<CsvCells> read = ReadCsvCells(text, limits);
    if (!read) {
        throw Failure(kExitUsage, where + Locate(name, read.error()));
    }
    const CsvCells& cells = *read;
    if (cells.columns == 0) {
        throw Failure(kExitUsage, where + name + ": the file holds no prices");
    }
    PriceFile file;
    const std::size_t k = ChooseColumn(cells, name, column, &file.note);
    if (cells.hasHeader()) {
        file.column = cells.names[k];
    }
    Result<std::vector<double>> prices = ReadNumberColumn(cells, k);
    if (!prices) {
        throw Failure(kExitUsage, where + Locate(name, prices.error()));
    }
    for (std::size_t row = 0; row < prices->size(); ++row) {
        const double price = (*prices)[row];
        if (!std::isfinite(price) || price < 0) {
            throw Failure(kExitUsage,
                          where + Locate(name, "line " + std::to_string(cells.LineOf(row)) + ", " +
                                                   cells.ColumnLabel(k) +
                                                   ": a price must be a finite number of 0 or "
                                                   "more, not " +
                                                   PrintableText(Trim(cells.rows[row][k]))));
        }
    }
    if (cells.moreRows) {
        throw Failure(kExitUsage, where + name + ": more than " + std::to_string(kMaxPrices) +
                                      " prices (a series of length at most 100000)");
    }
    file.prices = std::move(*prices);
    if (file.prices.size() < static_cast<std::size_t>(kMinPrices)) {
        throw Failure(kExitUsage, where + name + ": " + std::to_string(file.prices.size()) +
                                      " prices; give from 11 to 100001 (a series of length 10 "
                                      "to 100000)");
    }
    return file;
}

CommandDeclaration BacktestCommand::Declare() {
    CommandDeclaration command;
    command.name = "backtest";
    command.description =
        "Search the grid on a price series of your own and estimate its over-fitting";
    command
        .Option("--prices", "FILE",
                "The price series (- for standard input): CSV with a header line (the column "
                "--column names, the only one, or the one named close, adj_close, price or "
                "value), or one number a line; 11 to 100001 prices",
                prices_)
        .required = true;
    command.Option("--column", "NAME",
                   "With a CSV file: the column of prices, by its name as the header writes it",
                   column_);
    command.Option("--optimization", "profit|ratio",
                   "Type of optimization: choose profit or ratio (default profit)", criterion_);
    command.Option("--cscv-blocks", "S",
                   "Blocks of the CSCV estimate: an even whole number from 2 to 20 (default 16)",
                   blocks_);
    AddTestOptions(command, tests_, blockLength_, bootstrap_);
    command.Flag("--json", "Print the result as one JSON object", json_);
    command.Option("--returns-out", "FILE",
                   "Write the settings' per-step incomes as CSV to FILE (- for standard output): "
                   "a header of the settings' labels, one line a step, as estimate --returns "
                   "reads it",
                   returnsOut_);
    grid_.Add(command);
    return command;
}

std::string SettingLabel(int window, double level) {
    std::string label = "m";
    label += std::to_string(window);
    label += "_p";
    label += RoundTrip(level);
    return label;
}

std::string IncomesCsv(const research::IncomeMatrix& income, const SettingGrid& grid) {
    std::string out;
    for (int k = 0; k < income.settings; ++k) {
        if (k > 0) {
            out += ',';
        }
        out += SettingLabel(grid.WindowOf(k), grid.LevelOf(k));
    }
    out += '\n';
    for (int t = 0; t < income.steps; ++t) {
        for (int k = 0; k < income.settings; ++k) {
            if (k > 0) {
                out += ',';
            }
            out += RoundTrip(income.Row(k)[static_cast<std::size_t>(t)]);
        }
        out += '\n';
    }
    return out;
}

int BacktestCommand::Run(const Context& context) {
    if (criterion_.text != "profit" && criterion_.text != "ratio") {
        throw Failure(kExitUsage, "--optimization: choose profit or ratio");
    }
    const Criterion criterion = criterion_.text == "ratio" ? Criterion::Ratio : Criterion::Income;
    int blocks = research::kDefaultCscvBlocks;
    if (blocks_.given) {
        long long value = 0;
        if (!ParseWhole(blocks_.text, research::kMinCscvBlocks, research::kMaxCscvBlocks, &value) ||
            value % 2 != 0) {
            throw Failure(kExitUsage, "--cscv-blocks: enter an even whole number from 2 to 20");
        }
        blocks = static_cast<int>(value);
    }
    SettingGrid grid = DefaultGrid();
    grid_.Resolve(grid);
    const Output returnsOutput{"--returns-out", returnsOut_.text, true};
    if (returnsOut_.given) {
        CheckOutputs({returnsOutput}, json_ ? Summary::Json : Summary::Text);
    }
    // The bootstrap draws of a series of one's own are keyed by seed 1, pair 0.
    research::SnoopingOptions tests = ReadTestOptions(tests_, blockLength_, bootstrap_);
    tests.seed = 1;
    // "-" is standard input (a file or a pipe); a named file must be a regular one.
    const bool standardInput = prices_.text == "-";
    const std::string name = standardInput ? "standard input" : PrintableText(prices_.text);
    const Result<std::string> bytes = standardInput ? ReadStandardInput(kMaxFileBytes)
                                                    : ReadInputFile(prices_.text, kMaxFileBytes);
    if (!bytes) {
        // A pipe by name (/dev/stdin, a process substitution) is read as "-".
        const bool special = !standardInput && bytes.error().ends_with("not a regular file");
        throw Failure(kExitUsage, "--prices: " + name + " cannot be read: " + bytes.error() +
                                      (special ? " (- reads standard input)" : ""));
    }
    const PriceFile file = ReadPrices(*bytes, name, column_.text);
    if (!file.note.empty()) {
        context.err << file.note << "\n";
    }
    const std::vector<double>& prices = file.prices;
    const int N = static_cast<int>(prices.size()) - 1;
    if (std::string problem = GridLengthProblem(grid, N); !problem.empty()) {
        throw Failure(kExitUsage, "--windows: " + problem);
    }

    StudySetup setup;
    setup.sim.m_nOptimType = OptimTypeOf(criterion);
    setup.grid = grid;
    const SeriesSearch search = SearchSeries(setup, prices);
    const int chosen = search.chosen;
    const research::CscvPlan plan(blocks);
    const research::PairEstimate estimate =
        research::EstimatePair(plan, prices.data(), N, criterion, chosen, grid, &tests);
    if (returnsOut_.given) {
        research::IncomeWorkspace incomes;
        research::IncomeMatrix income;
        incomes.GridIncome(prices.data(), N, income, grid);
        if (Result<> written = WriteOutput(returnsOutput, IncomesCsv(income, grid), context.out);
            !written) {
            context.err << written.error() << "\n";
            return kExitFileError;
        }
    }

    Json json = Json::object();
    json["prices"] = {{"file", prices_.text},
                      {"column", file.column.empty() ? Json() : Json(file.column)},
                      {"count", prices.size()}};
    json["length"] = N;
    json["criterion"] = CriterionName(criterion);
    if (grid_.Given()) {
        json["windows"] = {grid.minWindow, grid.maxWindow};
        json["levels"] = grid.levels;
    }
    std::ostringstream text;
    text << "prices " << PrintableText(prices_.text);
    if (!file.column.empty()) {
        text << ", column " << PrintableText(file.column);
    }
    text << ": " << prices.size() << " prices (length " << N << "), criterion "
         << CriterionName(criterion) << "\n";
    if (chosen < 0) {
        json["window"] = nullptr;
        json["level"] = nullptr;
        text << "setting found: none (no setting draws down)\n";
    } else {
        std::vector<int> signals(prices.size());
        const Rule* rule = FindRule(setup.rule);
        const int m = rule->Signal(setup, chosen, prices.data(), N, signals.data());
        const double p = grid.LevelOf(chosen);
        const RunResult result = ScoreRun(prices, signals, N, m);
        json["window"] = m;
        json["level"] = JsonNumber(p);
        json["income"] = JsonNumber(result.income);
        json["drawdown"] = JsonNumber(result.drawdown);
        json["drawdown_start"] = result.drawdownStart;
        json["drawdown_end"] = result.drawdownEnd;
        json["entries"] = result.entries;
        char level[32];
        std::snprintf(level, sizeof level, "%.7g", p);
        text << "setting found: window " << m << ", level " << level << "\n"
             << "income " << Fixed(result.income, 2) << ", drawdown " << Fixed(result.drawdown, 2)
             << " (points " << result.drawdownStart << " to " << result.drawdownEnd << "), "
             << result.entries << (result.entries == 1 ? " entry" : " entries") << "\n";
    }
    json["estimators"] = SeriesEstimatesJson(estimate, blocks, plan.wayCount());

    // No way with a choice (no setting trades): no estimate, as the ratio criterion's no-choice
    // case reads, rather than a figure of n/a.
    const bool noChoice = estimate.cscv.status == research::CscvStatus::kNoChoice;
    text << "CSCV estimate "
         << (noChoice ? std::string("no estimate") : Fixed(estimate.cscv.estimate, 4)) << " ("
         << blocks << " blocks, " << plan.wayCount() << " ways, " << estimate.cscv.chosen
         << " with an in-sample choice";
    if (estimate.cscv.status != research::CscvStatus::kOk && !noChoice) {
        text << "; none: " << CscvStatusText(estimate.cscv.status);
    }
    text << ")\n";
    const research::DeflatedSharpe& d = estimate.dsr;
    text << "deflated Sharpe ratio " << Fixed(d.dsr, 4);
    if (d.chosen.defined) {
        text << " (SR " << Fixed(d.chosen.ratio, 4) << " per step against SR0 " << Fixed(d.sr0, 4)
             << ", skewness " << Fixed(d.chosen.skewness, 2) << ", kurtosis "
             << Fixed(d.chosen.kurtosis, 2) << ")";
    }
    text << "; settings with no SR " << d.withoutSharpe << "\n";
    if (tests.Any()) {
        json["tests"] = SnoopingJson(estimate.tests, &grid);
        text << SnoopingText(estimate.tests, grid);
    }
    context.out << (json_ ? DumpJson(json) : text.str());
    return kExitOk;
}

} // namespace zorvane::cli

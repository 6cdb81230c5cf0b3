/*
 * Runs the grid search on a price series read from a file and reports the setting it picks
 * together with the over-fitting estimates. Reading is separate from scoring: ReadPrices turns a
 * stream into 11 to 1051 checked prices or throws a Failure with the usage exit code, naming the
 * line where one is at fault. Declare ties the options to members, and Run checks those texts,
 * reads the file, then scores, chooses and estimates in that order, since the estimate needs the
 * chosen index. The result is built as JSON and as text side by side, and one of the two is
 * written at the very end.
 */
#include "cli/backtest_command.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/estimators.h"
#include "cli/row_command.h"
#include "cli/run.h"
#include "core/optimize.h"
#include "core/params.h"
#include "core/signal.h"
#include "research/estimators.h"

namespace zorvane::cli {
namespace {

constexpr int kMinPrices = 11;   // length 10
constexpr int kMaxPrices = 1051; // length 1050
constexpr std::size_t kMaxLineLength = 4096;

// Strips spaces and tabs only, so a carriage return stays and has to be removed before a cell is
// parsed. Blank text gives an empty string.
std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// A header cell without surrounding spaces and double quotes.
std::string HeaderName(std::string_view cell) {
    std::string name = Trim(cell);
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    // Spaces inside the quotes stay part of the name.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        name = name.substr(1, name.size() - 2);
    }
    return name;
}

// Cuts at each comma and keeps empty cells, so "a,,b," gives four cells and an empty line gives
// one. ReadPrices relies on this when it compares a row's cell count with the header's.
std::vector<std::string> SplitCells(const std::string& line) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        cells.push_back(line.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) {
            return cells;
        }
        start = comma + 1;
    }
}

// The whole cell as a number, or false.
bool ParseNumber(const std::string& cell, double* value) {
    const std::string text = Trim(cell);
    if (text.empty()) {
        return false;
    }
    const char* begin = text.data();
    const char* end = begin + text.size();
    // std::from_chars takes a leading minus but not a plus, so the plus is stepped over here.
    if (*begin == '+') {
        ++begin;
    }
    const auto [ptr, ec] = std::from_chars(begin, end, *value);
    // Requiring the parse to reach the end refuses "12abc", and the error code refuses values out
    // of double's range. The words inf and nan still parse, so the caller must test for a finite
    // value.
    return ec == std::errc() && ptr == end;
}

// One line without its line feed, read up to one character past the longest accepted, so that
// a file without line ends (a device, say) is not read whole; false at the end of the input.
bool ReadLine(std::istream& in, std::string& line) {
    line.clear();
    std::streambuf* buffer = in.rdbuf();
    // Held as int so that end of file stays distinct from the byte 0xFF. Reading the buffer
    // directly does not set the stream's state flags, so only the return value tells the end.
    int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
        return false;
    }
    while (c != std::char_traits<char>::eof() && c != '\n') {
        line.push_back(static_cast<char>(c));
        // Returns with 4097 characters and the rest of the line unread. The caller must treat that
        // size as an error, because the next call would go on in the middle of the same line.
        if (line.size() > kMaxLineLength) {
            return true;
        }
        c = buffer->sbumpc();
    }
    return true;
}

// A cell as the message quotes it: printable and short, or described.
std::string Quoted(const std::string& cell) {
    // Only bytes 0x20 to 0x7e are echoed, so a cell with accented UTF-8 letters is described
    // instead. An empty cell is quoted as "", and text over 40 characters is cut and marked with
    // dots.
    const std::string text = Trim(cell);
    const bool printable = std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f;
    });
    if (!printable) {
        return "a cell with characters that are not printable";
    }
    return "\"" + (text.size() > 40 ? text.substr(0, 40) + "..." : text) + "\"";
}

} // namespace

// Collects the raw lines first, then decides from the first one whether there is a header, then
// parses the rest. An empty column name means that none was asked for.
PriceFile ReadPrices(std::istream& in, const std::string& name, const std::string& column) {
    const std::string where = "--prices: " + name;
    std::vector<std::string> lines;
    for (std::string line; ReadLine(in, line);) {
        if (line.size() > kMaxLineLength) {
            throw Failure(kExitUsage, where + " line " + std::to_string(lines.size() + 1) +
                                          ": longer than " + std::to_string(kMaxLineLength) +
                                          " characters");
        }
        // With CRLF line ends the carriage return is still here, and it would make the last cell
        // fail to parse.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        if (lines.size() > static_cast<std::size_t>(kMaxPrices) + 2 + 1000) {
            break; // far too long already; the count below says so
        }
    }
    // Blank lines are dropped at the end only. One between prices is refused, as an empty cell or
    // as a wrong cell count, so no step of the series is silently skipped.
    while (!lines.empty() && Trim(lines.back()).empty()) {
        lines.pop_back();
    }
    // Takes the zero-based index into lines and reports it counted from 1, header included. It
    // always throws, so the checks below need no return after it.
    auto refuse = [&](std::size_t index, const std::string& what) {
        throw Failure(kExitUsage, where + " line " + std::to_string(index + 1) + ": " + what);
    };
    if (lines.empty()) {
        throw Failure(kExitUsage, where + ": the file holds no prices");
    }

    PriceFile file;
    double first = 0;
    // The whole first line must be one number for the file to count as plain; "10.3,10.4" stops at
    // the comma and is taken as a header. A plain first line is itself a price, so firstData stays
    // 0.
    const bool plain = ParseNumber(lines.front(), &first);
    std::size_t cellIndex = 0;
    std::size_t cellCount = 1;
    std::size_t firstData = 0;
    if (plain) {
        if (!column.empty()) {
            throw Failure(kExitUsage,
                          "--column: " + name + " has no header line, only one number a line");
        }
    } else {
        const std::vector<std::string> header = SplitCells(lines.front());
        cellCount = header.size();
        cellIndex = cellCount - 1;
        if (!column.empty()) {
            std::size_t k = 0;
            // The match is exact and case-sensitive, and the first of two equal names wins.
            while (k < cellCount && HeaderName(header[k]) != column) {
                ++k;
            }
            if (k == cellCount) {
                std::string names;
                for (const std::string& cell : header) {
                    names += (names.empty() ? "" : ", ") + HeaderName(cell);
                }
                throw Failure(kExitUsage, "--column: " + name + " has no column \"" + column +
                                              "\"; its header names " + names);
            }
            cellIndex = k;
        }
        file.column = HeaderName(header[cellIndex]);
        firstData = 1;
    }
    for (std::size_t i = firstData; i < lines.size(); ++i) {
        // Tested before the row is added, so 1051 prices pass and a further row is refused.
        if (file.prices.size() >= static_cast<std::size_t>(kMaxPrices)) {
            throw Failure(kExitUsage, where + ": more than " + std::to_string(kMaxPrices) +
                                          " prices (a series of length at most 1050)");
        }
        const std::vector<std::string> cells = SplitCells(lines[i]);
        if (cells.size() != cellCount) {
            refuse(i, plain ? "enter one number a line"
                            : std::to_string(cells.size()) + " cells where the header has " +
                                  std::to_string(cellCount));
        }
        double price = 0;
        if (!ParseNumber(cells[cellIndex], &price)) {
            refuse(i, Quoted(cells[cellIndex]) + " is not a number");
        }
        // The finite test is needed beside the sign test, since NaN < 0 is false. Zero is
        // accepted.
        if (!std::isfinite(price) || price < 0) {
            refuse(i,
                   "a price must be a finite number of 0 or more, not " + Trim(cells[cellIndex]));
        }
        file.prices.push_back(price);
    }
    if (file.prices.size() < static_cast<std::size_t>(kMinPrices)) {
        throw Failure(kExitUsage, where + ": " + std::to_string(file.prices.size()) +
                                      " prices; give from 11 to 1051 (a series of length 10 to "
                                      "1050)");
    }
    return file;
}

// The options are bound to members as text; their values are checked in Run, so a bad choice is
// reported there as a usage failure.
CommandDeclaration BacktestCommand::Declare() {
    CommandDeclaration command;
    command.name = "backtest";
    command.description =
        "Search the grid on a price series of your own and estimate its over-fitting";
    command
        .Option("--prices", "FILE",
                "The price series: CSV with a header line (the column --column names, or the "
                "last one), or one number a line; 11 to 1051 prices",
                prices_)
        .required = true;
    command.Option("--column", "NAME", "With a CSV file: the column of prices, by its name",
                   column_);
    command.Option("--optimization", "profit|ratio",
                   "Type of optimization: choose profit or ratio (default profit)", criterion_);
    command.Option("--cscv-blocks", "S",
                   "Blocks of the CSCV estimate: an even whole number from 2 to 20 (default 16)",
                   blocks_);
    command.Flag("--json", "Print the result as one JSON object", json_);
    return command;
}

int BacktestCommand::Run(const Context& context) {
    if (criterion_.text != "profit" && criterion_.text != "ratio") {
        throw Failure(kExitUsage, "--optimization: choose profit or ratio");
    }
    const int criterion = criterion_.text == "ratio" ? 1 : 0;
    int blocks = research::kDefaultCscvBlocks;
    if (blocks_.given) {
        long long value = 0;
        // The range is checked first, so value is tested for evenness only once it has been
        // parsed.
        if (!ParseWhole(blocks_.text, research::kMinCscvBlocks, research::kMaxCscvBlocks, &value) ||
            value % 2 != 0) {
            throw Failure(kExitUsage, "--cscv-blocks: enter an even whole number from 2 to 20");
        }
        blocks = static_cast<int>(value);
    }
    // Opened in binary so that line ends arrive unchanged; ReadPrices handles both forms.
    std::ifstream stream(prices_.text, std::ios::binary);
    if (!stream) {
        throw Failure(kExitUsage, "--prices: " + prices_.text + " cannot be read");
    }
    const PriceFile file = ReadPrices(stream, prices_.text, column_.text);
    const std::vector<double>& prices = file.prices;
    // The length counts steps, not points: 11 prices give N = 10 and 1051 give 1050. Arrays over
    // the series therefore need N + 1 entries.
    const int N = static_cast<int>(prices.size()) - 1;

    OptimizerWorkspace workspace;
    GridScores scores;
    workspace.ScoreAll(prices.data(), N, criterion, scores);
    // An index into the workspace's grid, negative when no setting qualifies. The estimate gets
    // the same index, so both parts of the report speak of one setting.
    const int chosen = ChooseSetting(scores);
    const research::CscvPlan plan(blocks);
    const research::PairEstimate estimate =
        research::EstimatePair(plan, prices.data(), N, criterion, chosen);

    Json json = Json::object();
    json["prices"] = {{"file", prices_.text},
                      {"column", file.column.empty() ? Json() : Json(file.column)},
                      {"count", prices.size()}};
    json["length"] = N;
    json["criterion"] = CriterionName(criterion);
    std::ostringstream text;
    text << "prices " << prices_.text;
    if (!file.column.empty()) {
        text << ", column " << file.column;
    }
    text << ": " << prices.size() << " prices (length " << N << "), criterion "
         << CriterionName(criterion) << "\n";
    // Window and level are written as null here, while the income, drawdown and entries keys are
    // left out altogether. Readers of the JSON must allow for both.
    if (chosen < 0) {
        json["window"] = nullptr;
        json["level"] = nullptr;
        text << "setting found: none (no setting draws down)\n";
    } else {
        const int m = workspace.Grid().WindowOf(chosen);
        const double p = workspace.Grid().LevelOf(chosen);
        // The chosen setting is run once more on its own to get the drawdown's start and end
        // points and the number of entries for the report.
        std::vector<int> signals(prices.size());
        CalcSignal(signals.data(), prices.data(), N, m, p);
        const RunResult result = ScoreRun(prices, signals, N, m);
        json["window"] = m;
        json["level"] = JsonNumber(p);
        json["income"] = JsonNumber(result.income);
        json["drawdown"] = JsonNumber(result.drawdown);
        json["drawdown_start"] = result.drawdownStart;
        json["drawdown_end"] = result.drawdownEnd;
        json["entries"] = result.entries;
        char level[32];
        // Up to seven significant digits without trailing zeros, for the text form only; the JSON
        // takes the level itself.
        std::snprintf(level, sizeof level, "%.7g", p);
        text << "setting found: window " << m << ", level " << level << "\n"
             << "income " << Fixed(result.income, 2) << ", drawdown " << Fixed(result.drawdown, 2)
             << " (points " << result.drawdownStart << " to " << result.drawdownEnd << "), "
             << result.entries << (result.entries == 1 ? " entry" : " entries") << "\n";
    }
    // Written whether or not a setting was found, so the estimators key is present in both cases.
    json["estimators"] = SeriesEstimatesJson(estimate, blocks, plan.wayCount());

    text << "CSCV estimate " << Fixed(estimate.cscv.estimate, 4) << " (" << blocks << " blocks, "
         << plan.wayCount() << " ways, " << estimate.cscv.chosen << " with an in-sample choice";
    if (estimate.cscv.status != research::CscvStatus::kOk) {
        text << "; none: " << CscvStatusText(estimate.cscv.status);
    }
    text << ")\n";
    const research::DeflatedSharpe& d = estimate.dsr;
    text << "deflated Sharpe ratio " << Fixed(d.dsr, 4);
    // The Sharpe details are printed only when the chosen setting has a defined ratio; the count
    // of settings without one follows either way.
    if (d.chosen.defined) {
        text << " (SR " << Fixed(d.chosen.ratio, 4) << " per step against SR0 " << Fixed(d.sr0, 4)
             << ", skewness " << Fixed(d.chosen.skewness, 2) << ", kurtosis "
             << Fixed(d.chosen.kurtosis, 2) << ")";
    }
    text << "; settings with no SR " << d.withoutSharpe << "\n";
    // This is the only write to the output, so a Failure thrown earlier leaves no partial result.
    context.out << (json_ ? DumpJson(json) : text.str());
    return kExitOk;
}

} // namespace zorvane::cli

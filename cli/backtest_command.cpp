/*
 * Turns the backtest options into one request, reads a price series, searches a rule's settings on
 * it, estimates the over-fitting and prints the outcome as text or JSON. The same check of the
 * request runs before the file is read, with length 0 for a length not yet known, and again with
 * the real one; the computation then searches, estimates and trades the chosen setting anew, and
 * the writers only format what it returns. A series of P prices has length N = P - 1 throughout. A
 * negative chosen index means that no setting was found, and the code tests for it before it looks
 * up a setting's values.
 */
#include "cli/backtest_command.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "cli/estimators.h"
#include "cli/output_file.h"
#include "cli/run.h"
#include "core/optimize.h"
#include "core/params.h"
#include "core/scoring.h"
#include "io/number_table.h"
#include "io/price_file.h"
#include "io/read_file.h"
#include "render/text_format.h"
#include "research/estimators.h"
#include "research/income.h"
#include "study/rule.h"
#include "study/study.h"
#include "study/study_fields.h"
#include "study/trading.h"

namespace zorvane::cli {
namespace {

constexpr std::size_t kMaxFileBytes = kMaxPriceFileBytes;
// The longest series backtest reads: the rule's refusals that hold for any series are found
// with it before the file is read.
constexpr int kLongestSeries = 100000;

// The order matters: BacktestCommand::Run walks its own array of the three grid options by the
// same index to find the name of the one given. Reordering one list alone would put the wrong
// option into the refusals.
const char* const kGridOptions[] = {"--windows", "--levels", "--level-list"};

// The options of a rule's own grid: "--fast, --slow"; the t-test rule's are the grid options.
std::string OptionsOf(const Rule& rule) {
    // The t-test rule is recognised by the address of its object, not by its name, so its grid
    // options are listed in place of extra fields. The separator goes in before each entry but the
    // first, and a rule with no fields of its own yields "none", which keeps the refusal's "(its
    // options: ...)" readable.
    std::string text;
    if (&rule == &TrendRule()) {
        for (const char* option : kGridOptions) {
            text += (text.empty() ? "" : ", ") + std::string(option);
        }
        return text;
    }
    for (const ExtraField& field : rule.ExtraFields()) {
        text += (text.empty() ? "" : ", ") + field.option;
    }
    return text.empty() ? "none" : text;
}

bool IsTradingField(const std::string& name) {
    const std::vector<ExtraField>& fields = TradingFields();
    return std::any_of(fields.begin(), fields.end(),
                       [&](const ExtraField& field) { return field.name == name; });
}

bool IsFieldOf(const Rule& rule, const std::string& name) {
    // The list is held in one named vector so that begin and end below belong to the same object,
    // even where ExtraFields returns a fresh one on each call.
    const std::vector<ExtraField> fields = rule.ExtraFields();
    return std::any_of(fields.begin(), fields.end(),
                       [&](const ExtraField& field) { return field.name == name; });
}

// The setting `index` traded on the series with the setup's positions and cost, as the study's
// literal scorer trades it.
RunResult TradeSetting(const Rule& rule, const StudySetup& setup, const std::vector<double>& prices,
                       int index) {
    // Steps lie between prices: 1051 prices give N = 1050. The slots still get one entry per price
    // and start at zero, that is, flat.
    const int N = static_cast<int>(prices.size()) - 1;
    const Trading trading = TradingOf(setup);
    std::vector<int> slots(prices.size(), 0);
    // Plain trading goes through the rule's signal and the ordinary run scorer. Anything else goes
    // through Positions, whose slots carry a sign for long or short, and has the cost charged in
    // both the income and the equity curve. The two branches must agree with the choice in
    // SettingIncomes, or the income shown would differ from the incomes written out.
    if (trading.Plain()) {
        const int m = rule.Signal(setup, index, prices.data(), N, slots.data());
        return ScoreRun(prices, slots, N, m);
    }
    const int m = rule.Positions(setup, index, prices.data(), N, slots.data());
    RunResult result;
    result.income = PositionProfit(prices.data(), slots.data(), N, m, trading.cost);
    result.equity.assign(prices.size(), 0.0);
    PositionEquity(prices.data(), slots.data(), N, m, trading.cost, result.equity.data());
    // The equity curve has to be filled first, since FindDrawdown only returns two points on it.
    // The size of the drawdown is then the equity at the start less that at the end: 12 at the
    // start and 7 at the end make 5.
    FindDrawdown(result.equity.data(), N, &result.drawdownStart, &result.drawdownEnd);
    result.drawdown = result.equity[static_cast<std::size_t>(result.drawdownStart)] -
                      result.equity[static_cast<std::size_t>(result.drawdownEnd)];
    // Every position opened, long or short, a reversal's too.
    int held = 0;
    // An entry is counted where the slot is not flat and differs from the one before. The slots 0,
    // 1, 1, -1, 0, 1 give 3: the first long, the reversal to short, and the long after the flat
    // step. Only the first N - m slots are looked at, m being the offset that Positions returned.
    for (int i = 0; i < N - m; ++i) {
        const int now = slots[static_cast<std::size_t>(i)];
        result.entries += now != 0 && now != held ? 1 : 0;
        held = now;
    }
    return result;
}

// The trading of a named run as the text and the JSON give it.
std::string PositionsWord(const StudySetup& setup) {
    return setup.Extra("positions", kLongPositions);
}

} // namespace

// Turns a parse error into a usage failure that carries the parser's own message, so callers need
// no check of their own. On success the parsed file is moved out, not copied.
PriceFile ReadPrices(std::string_view text, const std::string& name, const std::string& column) {
    Result<PriceFile> file = ParsePriceFile(text, name, column);
    if (!file) {
        throw Failure(kExitUsage, file.error());
    }
    return std::move(*file);
}

// True for a rule other than the default or as soon as any extra field is stored, whatever its
// value. Both outputs use it to decide whether the rule, positions, cost and grid are reported, so
// a run with the default rule and no extras keeps the shorter form.
bool BacktestRequest::Named() const {
    return setup.rule != kDefaultRuleName || !setup.extras.empty();
}

// Picks the study fields that become options of this command: the trading fields and the extra
// fields of every registered rule, not just of the chosen one. The rule is not known while options
// are declared, so a field of another rule is accepted here and refused later by BacktestProblem,
// which can name the rule's real options.
bool BacktestField(const StudyField& row) {
    if (!row.extra) {
        return false;
    }
    if (IsTradingField(row.name)) {
        return true;
    }
    const std::vector<const Rule*> rules = Rules();
    return std::any_of(rules.begin(), rules.end(),
                       [&](const Rule* rule) { return IsFieldOf(*rule, row.name); });
}

// Returns the first problem found, or an empty string if there is none. N = 0 means that the
// series has not been read. The order is fixed by what each check needs: the rule must exist
// before its fields can be judged, and the fields must parse before the rule and the trading are
// checked as a whole.
std::string BacktestProblem(const BacktestRequest& request, int N) {
    const Rule* rule = FindRule(request.setup.rule);
    if (rule == nullptr) {
        std::string names;
        const std::vector<std::string> all = RuleNames();
        for (std::size_t i = 0; i < all.size(); ++i) {
            // Three names come out as "a, b or c" and two as "a or b": the last name takes " or ",
            // those between take a comma.
            names += (i == 0 ? "" : (i + 1 == all.size() ? " or " : ", ")) + all[i];
        }
        return "--rule: choose " + names;
    }
    const bool trend = rule == &TrendRule();
    const std::string others = " (its options: " + OptionsOf(*rule) + ")";
    if (!trend && !request.gridOption.empty()) {
        return request.gridOption + ": not a field of rule " + request.setup.rule + others;
    }
    // Refusals name the option as typed on the command line; a name unknown to the study's fields
    // is shown as it stands.
    const auto optionOf = [](const std::string& name) {
        const StudyField* row = FindStudyField(name);
        return row != nullptr ? row->option : name;
    };
    const auto foreign = [&](const std::string& name) {
        return !IsTradingField(name) && !IsFieldOf(*rule, name);
    };
    // The fields given and the extras stored are separate lists in the request, so each is tested
    // for fields of other rules. The second loop also parses the values.
    for (const std::string& name : request.fieldsGiven) {
        if (foreign(name)) {
            return optionOf(name) + ": not a field of rule " + request.setup.rule + others;
        }
    }
    for (const auto& [name, text] : request.setup.extras) {
        const StudyField* row = FindStudyField(name);
        const std::string option = optionOf(name);
        if (foreign(name)) {
            return option + ": not a field of rule " + request.setup.rule + others;
        }
        // The canonical form is thrown away: parsing serves only as a check here, and the request
        // keeps its text unchanged.
        std::string canonical;
        if (row != nullptr && row->extra) {
            if (std::string problem = row->extra->parse(text, &canonical); !problem.empty()) {
                return option + ": " + problem;
            }
        }
    }
    StudySetup setup = request.setup;
    setup.sim.m_nLength = N > 0 ? N : kLongestSeries;
    if (trend) {
        // The grid options' own refusals came when they were read; its fit to the series is
        // refused as it always has been.
        if (N > 0) {
            if (std::string problem = GridLengthProblem(setup.grid, N); !problem.empty()) {
                return "--windows: " + problem;
            }
        }
    } else if (std::string problem = rule->Problem(setup); !problem.empty()) {
        return problem;
    }
    // Reached for the t-test rule and the others alike, after the rule's own check has passed.
    return TradingProblem(*rule, setup);
}

// Repeats the check that Run has made, so that a direct caller with a bad request gets an
// exception. The check also guarantees that FindRule below returns a rule, which is dereferenced
// without a test.
BacktestResult ComputeBacktest(const BacktestRequest& request, const std::vector<double>& prices) {
    const int N = static_cast<int>(prices.size()) - 1;
    if (std::string problem = BacktestProblem(request, N); !problem.empty()) {
        throw std::invalid_argument(problem);
    }
    StudySetup setup = request.setup;
    setup.sim.m_nLength = N;
    const Rule& rule = *FindRule(setup.rule);
    const Criterion criterion = CriterionOf(setup.sim.m_nOptimType);
    BacktestResult result;
    result.settings = rule.Settings(setup);
    // The index found by the search is passed on to EstimatePair and TradeSetting, so the search,
    // the deflated Sharpe ratio and the trade all speak of the same setting.
    result.chosen = SearchSeries(setup, prices).chosen;
    const research::CscvPlan plan(request.blocks);
    result.ways = plan.wayCount();
    result.estimate = research::EstimatePair(plan, prices.data(), N, criterion, result.chosen,
                                             setup, &request.tests);
    // With no choice the trade keeps its initial values, and readers must test chosen before they
    // use it. The estimate above is made either way.
    if (result.chosen >= 0) {
        result.trade = TradeSetting(rule, setup, prices, result.chosen);
    }
    return result;
}

// The length comes from the request, not from the result. ComputeBacktest sets it only on its own
// copy, so the caller must have stored N in the request's setup before this call.
Json BacktestJson(const BacktestRequest& request, const BacktestResult& result) {
    const StudySetup& setup = request.setup;
    const bool trend = setup.rule == kDefaultRuleName;
    const RuleSettings& settings = result.settings;
    Json json = Json::object();
    json["length"] = setup.sim.m_nLength;
    json["criterion"] = CriterionName(CriterionOf(setup.sim.m_nOptimType));
    // The grid bounds are written only when a grid option was given, so a run on the default grid
    // has no such keys.
    if (trend && !request.gridOption.empty()) {
        json["windows"] = {setup.grid.minWindow, setup.grid.maxWindow};
        json["levels"] = setup.grid.levels;
    }
    if (request.Named()) {
        json["rule"] = setup.rule;
        json["positions"] = PositionsWord(setup);
        json["cost"] = JsonNumber(TradingOf(setup).cost);
        Json grid = Json::object();
        for (const RuleAxis& axis : settings.axes) {
            Json values = Json::array();
            for (std::size_t v = 0; v < axis.values.size(); ++v) {
                values.push_back(AxisValueJson(axis, static_cast<int>(v)));
            }
            grid[axis.name] = std::move(values);
        }
        json["grid"] = std::move(grid);
    }
    const int chosen = result.chosen;
    // The default rule has its window and level at the top level, null when nothing was chosen. A
    // named run gets a "setting" object as well, keyed by axis name, so a default rule with an
    // extra field has both.
    if (trend) {
        json["window"] = chosen < 0 ? Json() : Json(setup.grid.WindowOf(chosen));
        json["level"] = chosen < 0 ? Json() : JsonNumber(setup.grid.LevelOf(chosen));
    }
    if (request.Named()) {
        Json found = Json::object();
        // The test of chosen sits in the loop condition so that ValueIndex is never asked about a
        // negative index.
        for (std::size_t a = 0; chosen >= 0 && a < settings.axes.size(); ++a) {
            const RuleAxis& axis = settings.axes[a];
            found[axis.name] =
                AxisValueJson(axis, settings.ValueIndex(chosen, static_cast<int>(a)));
        }
        json["setting"] = chosen < 0 ? Json() : std::move(found);
    }
    // Unlike the setting, which becomes null, the trade's keys are left out altogether when
    // nothing was chosen.
    if (chosen >= 0) {
        const RunResult& trade = result.trade;
        json["income"] = JsonNumber(trade.income);
        json["drawdown"] = JsonNumber(trade.drawdown);
        json["drawdown_start"] = trade.drawdownStart;
        json["drawdown_end"] = trade.drawdownEnd;
        json["entries"] = trade.entries;
    }
    json["estimators"] = SeriesEstimatesJson(result.estimate, request.blocks, result.ways);
    if (request.tests.Any()) {
        json["tests"] = SnoopingJson(result.estimate.tests, &settings);
    }
    return json;
}

// Gives one row per setting and one column per step, in the index order that SettingLabels also
// uses. An unregistered rule is refused by exception, as this may be called without
// BacktestProblem.
research::IncomeMatrix SettingIncomes(const StudySetup& setup, const std::vector<double>& prices) {
    const int N = static_cast<int>(prices.size()) - 1;
    const Rule* rule = FindRule(setup.rule);
    if (rule == nullptr) {
        throw std::invalid_argument("rule: not a registered rule: " + setup.rule);
    }
    const Trading trading = TradingOf(setup);
    research::IncomeMatrix out;
    // The quick pass takes only prices and the grid. It knows nothing of cost or short positions,
    // so it is limited to the t-test rule with plain trading.
    if (rule == &TrendRule() && trading.Plain()) {
        // The estimators' own pass over the grid, equal to the literal incomes to the bit.
        research::IncomeWorkspace incomes;
        incomes.GridIncome(prices.data(), N, out, setup.grid);
        return out;
    }
    out.settings = rule->Settings(setup).Size();
    out.steps = N;
    // Both factors are widened before the multiplication, since settings times steps could exceed
    // an int on a long series: 80 settings over 100000 steps already make 8 million values.
    out.values.assign(static_cast<std::size_t>(out.settings) * static_cast<std::size_t>(N), 0.0);
    std::vector<int> slots(prices.size());
    for (int k = 0; k < out.settings; ++k) {
        // One buffer serves all settings, so it is cleared each time. Otherwise positions of the
        // previous setting could remain in slots that the next one does not write.
        std::fill(slots.begin(), slots.end(), 0);
        double* row = out.Row(k).data();
        if (trading.Plain()) {
            const int m = rule->Signal(setup, k, prices.data(), N, slots.data());
            research::StepIncome(prices.data(), slots.data(), N, m, row);
        } else {
            const int m = rule->Positions(setup, k, prices.data(), N, slots.data());
            PositionStepIncome(prices.data(), slots.data(), N, m, trading.cost, row);
        }
    }
    return out;
}

// Builds one label per setting from its axes, each a symbol followed by the value and joined by
// underscores. Axes with the symbols A and B at 5 and 20 would give "A5_B20".
std::vector<std::string> SettingLabels(const RuleSettings& settings) {
    std::vector<std::string> labels;
    const int size = settings.Size();
    labels.reserve(static_cast<std::size_t>(size));
    for (int k = 0; k < size; ++k) {
        std::string label;
        for (std::size_t a = 0; a < settings.axes.size(); ++a) {
            const RuleAxis& axis = settings.axes[a];
            const auto v = static_cast<std::size_t>(settings.ValueIndex(k, static_cast<int>(a)));
            label += a == 0 ? "" : "_";
            label += axis.Symbol();
            // An axis may have values without numbers, and those are labelled by their text. Whole
            // numbers go through an integer so that 20 is written without a decimal part.
            if (v >= axis.numbers.size()) {
                label += axis.values[v];
            } else if (axis.whole) {
                label += std::to_string(static_cast<std::int64_t>(axis.numbers[v]));
            } else {
                label += RoundTrip(axis.numbers[v]);
            }
        }
        labels.push_back(std::move(label));
    }
    return labels;
}

// The matrix is stored by setting but the file is written by step, so the inner loop runs across
// the rows of the matrix. Two settings over three steps give a header and three lines of two
// fields. The settings must be those the incomes were computed from, since labels are looked up by
// the matrix's own count.
std::string IncomesCsv(const research::IncomeMatrix& income, const RuleSettings& settings) {
    const std::vector<std::string> labels = SettingLabels(settings);
    std::string out;
    for (int k = 0; k < income.settings; ++k) {
        if (k > 0) {
            out += ',';
        }
        out += labels[static_cast<std::size_t>(k)];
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

// Ties each option to a member that holds its text and whether it was given; Run reads those
// members, so parsing has to come between the two calls.
CommandDeclaration BacktestCommand::Declare() {
    CommandDeclaration command;
    command.name = "backtest";
    command.description =
        "Search a rule's settings on a price series of your own and estimate its over-fitting";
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
    rule_.Add(command);
    fields_.Add(command, BacktestField);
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

// Everything that can be refused without the prices is refused before they are read. Bad input
// throws a usage failure, while a failed write of the incomes returns the file error code.
int BacktestCommand::Run(const Context& context) {
    if (criterion_.text != "profit" && criterion_.text != "ratio") {
        throw Failure(kExitUsage, "--optimization: choose profit or ratio");
    }
    const Criterion criterion = criterion_.text == "ratio" ? Criterion::Ratio : Criterion::Income;
    BacktestRequest request;
    if (blocks_.given) {
        long long value = 0;
        // The range test does not exclude odd numbers, so 7 passes it and is stopped by the
        // remainder. The value is looked at only once parsing has succeeded.
        if (!ParseWhole(blocks_.text, research::kMinCscvBlocks, research::kMaxCscvBlocks, &value) ||
            value % 2 != 0) {
            throw Failure(kExitUsage, "--cscv-blocks: enter an even whole number from 2 to 20");
        }
        request.blocks = static_cast<int>(value);
    }
    StudySetup& setup = request.setup;
    setup.sim.m_nOptimType = OptimTypeOf(criterion);
    rule_.Resolve(setup);
    fields_.Resolve(setup);
    request.fieldsGiven = fields_.Given();
    grid_.Resolve(setup.grid);
    const OptionValue* given[] = {&grid_.windows, &grid_.levels, &grid_.levelList};
    // Stops at the first option given, in the order of kGridOptions: with both --levels and
    // --level-list, the request records --levels.
    for (std::size_t g = 0; g < std::size(given) && request.gridOption.empty(); ++g) {
        request.gridOption = given[g]->given ? kGridOptions[g] : "";
    }
    if (std::string problem = BacktestProblem(request, 0); !problem.empty()) {
        throw Failure(kExitUsage, problem);
    }
    const Output returnsOutput{"--returns-out", returnsOut_.text, true};
    if (returnsOut_.given) {
        // The incomes may go to standard output too, so the check is told which kind of summary
        // will be printed there.
        CheckOutputs({returnsOutput}, json_ ? Summary::Json : Summary::Text);
    }
    // The bootstrap draws of a series of one's own are keyed by seed 1, pair 0.
    request.tests = ReadTestOptions(tests_, blockLength_, bootstrap_);
    request.tests.seed = 1;
    // "-" is standard input (a file or a pipe); a named file must be a regular one.
    const bool standardInput = prices_.text == "-";
    // The printable form is for messages only; the file is opened by the text as given.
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
    // The second check, now with the true length, finds what depends on the series, such as grid
    // windows that do not fit it.
    if (std::string problem = BacktestProblem(request, N); !problem.empty()) {
        throw Failure(kExitUsage, problem);
    }
    // ComputeBacktest does not need this, but SettingIncomes and BacktestJson read the length from
    // the request, which this reference belongs to.
    setup.sim.m_nLength = N;

    const BacktestResult result = ComputeBacktest(request, prices);
    if (returnsOut_.given) {
        const std::string csv = IncomesCsv(SettingIncomes(setup, prices), result.settings);
        // The incomes are written before any summary, so a failed write ends the command with no
        // result printed.
        if (Result<> written = WriteOutput(returnsOutput, csv, context.out); !written) {
            context.err << written.error() << "\n";
            return kExitFileError;
        }
    }
    if (json_) {
        Json json = Json::object();
        json["prices"] = {{"file", prices_.text},
                          {"column", file.column.empty() ? Json() : Json(file.column)},
                          {"count", prices.size()}};
        Json body = BacktestJson(request, result);
        // The result's keys are lifted to the top level beside "prices" instead of being nested
        // under a key of their own.
        for (auto& [key, value] : body.items()) {
            json[key] = std::move(value);
        }
        context.out << DumpJson(json);
        return kExitOk;
    }

    const RuleSettings& settings = result.settings;
    std::ostringstream text;
    text << "prices " << PrintableText(prices_.text);
    if (!file.column.empty()) {
        text << ", column " << PrintableText(file.column);
    }
    text << ": " << prices.size() << " prices (length " << N << "), criterion "
         << CriterionName(criterion) << "\n";
    if (request.Named()) {
        text << "rule " << setup.rule << ", " << CountText(settings.Size(), "setting", "settings")
             << " (";
        for (std::size_t a = 0; a < settings.axes.size(); ++a) {
            text << (a == 0 ? "" : " x ") << settings.axes[a].name;
        }
        text << "), positions " << PositionsWord(setup) << ", cost "
             << RoundTrip(TradingOf(setup).cost) << "\n";
    }
    const int chosen = result.chosen;
    if (chosen < 0) {
        text << "setting found: none (no setting draws down)\n";
    } else {
        const RunResult& trade = result.trade;
        text << "setting found: ";
        for (std::size_t a = 0; a < settings.axes.size(); ++a) {
            const RuleAxis& axis = settings.axes[a];
            text << (a == 0 ? "" : ", ") << axis.name << " "
                 << AxisValueText(axis, settings.ValueIndex(chosen, static_cast<int>(a)));
        }
        text << "\n"
             << "income " << Fixed(trade.income, 2) << ", drawdown " << Fixed(trade.drawdown, 2)
             << " (points " << trade.drawdownStart << " to " << trade.drawdownEnd << "), "
             << trade.entries << (trade.entries == 1 ? " entry" : " entries") << "\n";
    }

    const research::PairEstimate& estimate = result.estimate;
    // No way with a choice (no setting trades): no estimate, as the ratio criterion's no-choice
    // case reads, rather than a figure of n/a.
    const bool noChoice = estimate.cscv.status == research::CscvStatus::kNoChoice;
    text << "CSCV estimate "
         << (noChoice ? std::string("no estimate") : Fixed(estimate.cscv.estimate, 4)) << " ("
         << request.blocks << " blocks, " << result.ways << " ways, " << estimate.cscv.chosen
         << " with an in-sample choice";
    // The reason is added only when it says something new: with no choice, the words "no estimate"
    // already stand in place of the figure.
    if (estimate.cscv.status != research::CscvStatus::kOk && !noChoice) {
        text << "; none: " << CscvStatusText(estimate.cscv.status);
    }
    text << ")\n";
    const research::DeflatedSharpe& d = estimate.dsr;
    text << "deflated Sharpe ratio " << Fixed(d.dsr, 4);
    // Without a defined Sharpe ratio for the chosen setting there are no moments worth showing, so
    // the parenthesis is dropped.
    if (d.chosen.defined) {
        text << " (SR " << Fixed(d.chosen.ratio, 4) << " per step against SR0 " << Fixed(d.sr0, 4)
             << ", skewness " << Fixed(d.chosen.skewness, 2) << ", kurtosis "
             << Fixed(d.chosen.kurtosis, 2) << ")";
    }
    text << "; settings with no SR " << d.withoutSharpe << "\n";
    if (request.tests.Any()) {
        text << SnoopingText(estimate.tests, settings);
    }
    context.out << text.str();
    return kExitOk;
}

} // namespace zorvane::cli

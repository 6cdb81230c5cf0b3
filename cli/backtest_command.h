// `zorvane-cli backtest --prices FILE`: the search of any rule's settings and the estimators on a
// user's own price series.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/json.h"
#include "cli/options.h"
#include "cli/row_command.h"
#include "core/grid.h"
#include "io/price_file.h"
#include "research/estimators.h"
#include "research/income.h"
#include "study/rule.h"
#include "study/study.h"

namespace zorvane::cli {

/// Reads prices from a whole file `text` by ParsePriceFile's rules for --prices and --column: 11
/// to 100001 prices (the batch tool's lengths 10 to 100000). Throws Failure (status 2) with its
/// refusal.
PriceFile ReadPrices(std::string_view text, const std::string& name, const std::string& column);

/// What backtest computes from besides the series.
struct BacktestRequest {
    /// The rule, its fields, --positions and --cost (setup.rule, setup.extras: the fields given
    /// away from their defaults), the t-test rule's grid and the criterion
    /// (setup.sim.m_nOptimType). The length is the series'.
    StudySetup setup;
    /// The first of --windows, --levels and --level-list given, empty for none.
    std::string gridOption;
    /// The names of the rules' fields and the trading fields given, at their defaults too.
    std::vector<std::string> fieldsGiven;
    int blocks = research::kDefaultCscvBlocks;
    /// The data-snooping tests (none by default), their draws keyed by seed 1, pair 0.
    research::SnoopingOptions tests;

    /// A rule other than the default, or a field of the rule or of its trading away from its
    /// default: the output then names the rule, its trading and its grid.
    bool Named() const;
};

/// Whether the row is one of backtest's study fields: a field of a registered rule, --positions
/// or --cost (the price models' fields are not).
bool BacktestField(const StudyField& row);

/// Empty when the request can search a series of length N, else the refusal, which names the
/// option: a field of another rule than the chosen one (the t-test rule's --windows, --levels
/// and --level-list among them), the rule's own refusal of its fields, a trading it does not
/// take, a grid too long for the series. With N 0 only what holds for any series is checked.
std::string BacktestProblem(const BacktestRequest& request, int N);

/// What backtest found on one series.
struct BacktestResult {
    RuleSettings settings; // the rule's axes
    int chosen = -1;       // the setting the search chose, -1 for none
    /// The chosen setting traded on the series with the setup's positions and cost: its income,
    /// equity, drawdown and entries (positions opened, a reversal one).
    RunResult trade;
    research::PairEstimate estimate;
    int ways = 0; // of the CSCV estimate's plan
};

/// Searches the series with the request's rule (SearchSeries), trades the setting found, and
/// estimates its over-fitting from every setting's per-step incomes. Throws
/// std::invalid_argument when BacktestProblem refuses the request.
BacktestResult ComputeBacktest(const BacktestRequest& request, const std::vector<double>& prices);

/// The JSON object of a backtest without its "prices": length, criterion, the grid options
/// given (t-test rule), when Named the rule, its trading and its grid, the setting found
/// (the t-test rule's "window" and "level"; when Named, "setting" by the rule's axes), its
/// income, drawdown and entries, the estimators and the tests asked for.
Json BacktestJson(const BacktestRequest& request, const BacktestResult& result);

/// The settings' per-step incomes on prices[0 .. N] as the estimators read them: the rule's
/// signals (or positions, with the setup's positions and cost) scored step by step, row k
/// setting k.
research::IncomeMatrix SettingIncomes(const StudySetup& setup, const std::vector<double>& prices);

/// Each setting's label in --returns-out's header: its value on each axis after the axis's
/// symbol, joined by "_" ("m5_p0.0171875" for the t-test rule, "fast5_slow20").
std::vector<std::string> SettingLabels(const RuleSettings& settings);

/// The settings' per-step incomes as CSV that `estimate --returns` reads: a header of the
/// settings' labels, then one line per step, oldest first.
std::string IncomesCsv(const research::IncomeMatrix& income, const RuleSettings& settings);

class BacktestCommand : public Command {
public:
    CommandDeclaration Declare() override;
    int Run(const Context& context) override;

private:
    OptionValue prices_;
    OptionValue column_;
    OptionValue criterion_{false, "profit"};
    OptionValue blocks_;
    OptionValue returnsOut_;
    StudyOption rule_{"rule"};
    ExtraOptions fields_; // the rules' fields, --positions and --cost
    GridOptions grid_;    // --windows, --levels, --level-list, as sample has them
    OptionValue tests_, blockLength_, bootstrap_; // --tests, --block-length, --bootstrap
    bool json_ = false;
};

} // namespace zorvane::cli

// `zorvane-cli backtest --prices FILE`: the grid search and the estimators on a user's own price
// series.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/options.h"
#include "core/grid.h"
#include "io/price_file.h"
#include "research/income.h"

namespace zorvane::cli {

/// Reads prices from a whole file `text` by ParsePriceFile's rules for --prices and --column: 11
/// to 100001 prices (the batch tool's lengths 10 to 100000). Throws Failure (status 2) with its
/// refusal.
PriceFile ReadPrices(std::string_view text, const std::string& name, const std::string& column);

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
    GridOptions grid_; // --windows, --levels, --level-list, as sample has them
    OptionValue tests_, blockLength_, bootstrap_; // --tests, --block-length, --bootstrap
    bool json_ = false;
};

/// A setting's label in --returns-out's header: "m5_p0.0171875" (window, level).
std::string SettingLabel(int window, double level);

/// The settings' per-step incomes as CSV that `estimate --returns` reads: a header of the
/// settings' labels, then one line per step, oldest first.
std::string IncomesCsv(const research::IncomeMatrix& income, const SettingGrid& grid);

} // namespace zorvane::cli

// `zorvane-cli backtest --prices FILE`: the grid search and the estimators on a user's own price
// series.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/options.h"
#include "core/grid.h"
#include "research/income.h"

namespace zorvane::cli {

/// A price series read from a file.
struct PriceFile {
    std::vector<double> prices; // N + 1
    std::string column;         // the header's name of the column read; empty for a plain list
    std::string note;           // for standard error, when the column was chosen by its name
};

/// Reads prices from a whole file `text` by the rules of io/number_table.h: CSV with a header
/// line, the column named `column`, the only one, or the only one named close, adj_close, price
/// or value (any case); or one number a line (no header; `column` must then be empty). Every
/// price must be a finite number of 0 or more, and there must be 11 to 100001 of them (the batch
/// tool's lengths 10 to 100000). Throws
/// Failure (status 2) naming the file (`name`, as messages show it), the line, the column and
/// what is wrong.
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

// A price series read from a file a user gives (backtest's --prices, the bootstrap model's
// --source): the rules of io/number_table.h, a choice of the column, and the count and range of
// the prices. Refusals are reasons that name the option, the file, the line and the column.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "io/result.h"

namespace zorvane {

/// At most this many prices (a series of length 100000, the batch tool's longest).
inline constexpr int kMaxFilePrices = 100001;
/// At most this many bytes of a price file: 100002 lines of about 640 characters (a date and a
/// few columns a line is never near it).
inline constexpr std::size_t kMaxPriceFileBytes = std::size_t{64} << 20;

/// What the refusals name and how many prices are wanted.
struct PriceFileRules {
    std::string fileOption = "--prices";   // the option that names the file
    std::string columnOption = "--column"; // the option that names the column
    int minPrices = 11;                    // from this many to kMaxFilePrices
};

/// A price series read from a file.
struct PriceFile {
    std::vector<double> prices; // N + 1
    std::string column;         // the header's name of the column read; empty for a plain list
    std::string note;           // for standard error, when the column was chosen by its name
};

/// Reads prices from a whole file `text`: CSV with a header line, the column named `column`, the
/// only one, or the only one named close, adj_close, price or value (any case); or one number a
/// line (no header; `column` must then be empty). Every price must be a finite number of 0 or
/// more, and there must be rules.minPrices to kMaxFilePrices of them. A refusal names the file
/// (`name`, as messages show it), the line, the column and what is wrong, after the option:
/// "--prices: f line 3, column 2 (close): ...".
Result<PriceFile> ParsePriceFile(std::string_view text, const std::string& name,
                                 const std::string& column, const PriceFileRules& rules = {});

/// Reads and parses the regular file at `path` (ReadInputFile, at most kMaxPriceFileBytes); a
/// file that cannot be read is refused as "--prices: NAME cannot be read: REASON".
Result<PriceFile> ReadPriceFile(const std::string& path, const std::string& column,
                                const PriceFileRules& rules = {});

} // namespace zorvane

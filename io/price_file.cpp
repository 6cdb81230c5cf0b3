/*
 * Reads one series of prices out of a CSV, with refusals that begin with an option name taken from
 * the caller's rules. ReadPriceFile fetches the bytes and passes them to ParsePriceFile, which
 * also works on text already in memory. There the text is split into cells, ChooseColumn settles
 * the column, and its cells become numbers. Values, the upper limit and the lower limit are then
 * checked in that order, so a file with several faults reports the first one met on this path.
 */
#include "io/price_file.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "io/number_table.h"
#include "io/read_file.h"

namespace zorvane {
namespace {

// The names a column of prices goes by, lower case; a file with several columns and exactly one
// of these is read there.
constexpr const char* kPriceNames[] = {"close", "adj_close", "price", "value"};

// Only tidies a cell quoted in a refusal; the number itself was parsed elsewhere.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Changes ASCII letters only, independent of the locale, so UTF-8 bytes in a name stay intact.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Compares the whole name: "Close" and "ADJ_CLOSE" match, "close price" does not.
bool IsPriceName(const std::string& name) {
    const std::string lower = Lower(name);
    return std::any_of(std::begin(kPriceNames), std::end(kPriceNames),
                       [&](const char* price) { return lower == price; });
}

std::string JoinNames(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) {
        // Header names are raw text from the file, so they are escaped before they enter a
        // message.
        joined += (joined.empty() ? "" : ", ") + PrintableText(name);
    }
    return joined;
}

// The column to read: the one `column` names, the only one, or the only one named like prices.
Result<std::size_t> ChooseColumn(const CsvCells& cells, const std::string& name,
                                 const std::string& column, const PriceFileRules& rules,
                                 std::string* note) {
    const std::string& columnOption = rules.columnOption;
    if (!cells.hasHeader()) {
        // A decimal comma ends up here: "100,00" splits into two cells, which is why the message
        // asks for a point.
        if (cells.columns > 1) {
            return Failed{rules.fileOption + ": " +
                          Locate(name, "line 1, column 2: a second number on a line and no "
                                       "header line; give one number a line (decimals with a "
                                       "point: 100.00), or a header line naming the columns")};
        }
        if (!column.empty()) {
            return Failed{columnOption + ": " + name +
                          " has no header line, only one number a line"};
        }
        return std::size_t{0};
    }
    if (!column.empty()) {
        const std::size_t k = cells.ColumnNamed(column);
        // ColumnNamed returns the column count for a miss. The match is exact, so asking for
        // "close" does not find "Close", although the search by usual names further down ignores
        // case.
        if (k == cells.columns) {
            return Failed{columnOption + ": " + name + " has no column \"" + PrintableText(column) +
                          "\"; its header names " + JoinNames(cells.names)};
        }
        return k;
    }
    // A single column is read whatever its name, and no note is written since there was nothing to
    // choose.
    if (cells.columns == 1) {
        return std::size_t{0};
    }
    std::vector<std::size_t> candidates;
    for (std::size_t k = 0; k < cells.columns; ++k) {
        if (IsPriceName(cells.names[k])) {
            candidates.push_back(k);
        }
    }
    // Two matches are as unclear as none: "date,close,adj_close" is refused with a count of 2
    // rather than read at the first.
    if (candidates.size() != 1) {
        return Failed{columnOption + ": " + name + " has " + std::to_string(cells.columns) +
                      " columns (" + JoinNames(cells.names) + ") and " +
                      (candidates.empty() ? "none" : std::to_string(candidates.size())) +
                      " of them named close, adj_close, price or value; name the column of "
                      "prices"};
    }
    *note = rules.fileOption + ": " + name + ": reading the column \"" +
            PrintableText(cells.names[candidates.front()]) + "\" (" + columnOption +
            " names another)";
    return candidates.front();
}

} // namespace

// `name` goes into messages as it is, so the caller passes it already printable.
Result<PriceFile> ParsePriceFile(std::string_view text, const std::string& name,
                                 const std::string& column, const PriceFileRules& rules) {
    const std::string where = rules.fileOption + ": ";
    CsvLimits limits;
    // Caps the cells held in memory; rows past it only set `moreRows`.
    limits.maxRows = kMaxFilePrices;
    Result<CsvCells> read = ReadCsvCells(text, limits);
    if (!read) {
        return Failed{where + Locate(name, read.error())};
    }
    const CsvCells& cells = *read;
    // Only text that is empty or all blank lines has no columns. A header without rows gets past
    // this and meets the minimum check with 0 prices.
    if (cells.columns == 0) {
        return Failed{where + name + ": the file holds no prices"};
    }
    PriceFile file;
    const Result<std::size_t> chosen = ChooseColumn(cells, name, column, rules, &file.note);
    if (!chosen) {
        // Passed on without `where`, because ChooseColumn already begins its messages with the
        // option concerned.
        return Failed{chosen.error()};
    }
    const std::size_t k = *chosen;
    if (cells.hasHeader()) {
        file.column = cells.names[k];
    }
    Result<std::vector<double>> prices = ReadNumberColumn(cells, k);
    if (!prices) {
        return Failed{where + Locate(name, prices.error())};
    }
    for (std::size_t row = 0; row < prices->size(); ++row) {
        const double price = (*prices)[row];
        // "inf" and "nan" get through the number parser, and NaN < 0 is false, so the finite test
        // is needed beside the sign test. Zero is accepted.
        if (!std::isfinite(price) || price < 0) {
            return Failed{where + Locate(name, "line " + std::to_string(cells.LineOf(row)) + ", " +
                                                   cells.ColumnLabel(k) +
                                                   ": a price must be a finite number of 0 or "
                                                   "more, not " +
                                                   PrintableText(Trim(cells.rows[row][k])))};
        }
    }
    // Comes after the cells are read, so a bad cell among the kept rows is reported before the
    // excess length.
    if (cells.moreRows) {
        return Failed{where + name + ": more than " + std::to_string(kMaxFilePrices) +
                      " prices (a series of length at most 100000)"};
    }
    file.prices = std::move(*prices);
    // A series of length N takes N + 1 prices, hence the minus one in the message: a minimum of 11
    // prices is a length of 10. The count is read from `file.prices` because the vector has been
    // moved there.
    if (file.prices.size() < static_cast<std::size_t>(rules.minPrices)) {
        return Failed{where + name + ": " + std::to_string(file.prices.size()) +
                      (file.prices.size() == 1 ? " price" : " prices") + "; give from " +
                      std::to_string(rules.minPrices) + " to " + std::to_string(kMaxFilePrices) +
                      " (a series of length " + std::to_string(rules.minPrices - 1) +
                      " to 100000)"};
    }
    return file;
}

Result<PriceFile> ReadPriceFile(const std::string& path, const std::string& column,
                                const PriceFileRules& rules) {
    // The escaped form is for messages only; the file is opened by the path as given.
    const std::string name = PrintableText(path);
    const Result<std::string> bytes = ReadInputFile(path, kMaxPriceFileBytes);
    if (!bytes) {
        return Failed{rules.fileOption + ": " + name + " cannot be read: " + bytes.error()};
    }
    // The parser gets a view of `bytes`, which stays alive until the call returns.
    return ParsePriceFile(*bytes, name, column, rules);
}

} // namespace zorvane

// The reading rules of every CSV of numbers a user gives (a price series, later a matrix of
// returns or the source of a bootstrap), so that no file is read one way here and another there.
//
// Nothing is guessed. A UTF-8 byte order mark at the start is skipped; lines end in LF or CR LF;
// blank lines at the end are ignored, a blank line inside is a row like any other. Cells are
// separated by commas (no quoting: a comma always separates). The first line is a header when one
// of its cells is a name, a cell that is neither empty nor a number and does not begin like one
// (a digit, a sign, a point) or with a control character; no other line may be a header. Names are
// taken without surrounding spaces, tabs and double quotes; no two may be the same, and a column
// without a name (as pandas writes for its index) can only be skipped, never read. Every line has
// as many cells as the first. A value is a decimal number that fills its cell, spaces aside, with
// an optional leading plus; one that is out of the range of a double (1e400), hexadecimal, empty
// or holds other characters is refused naming its line and column.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "io/result.h"

namespace zorvane {

/// How much of a file a reader looks at.
struct CsvLimits {
    std::size_t maxLineLength = 4096; // characters of a line, without its line feed
    std::size_t maxRows = 0;          // rows kept; `CsvCells::moreRows` tells there were more
};

/// A CSV file split into cells by the rules above.
struct CsvCells {
    std::vector<std::string> names; // the header's names, one a column; empty without a header
    std::size_t columns = 0;        // cells a line
    std::vector<std::vector<std::string>> rows;
    bool moreRows = false; // rows past `CsvLimits::maxRows` that are not blank

    bool hasHeader() const { return !names.empty(); }
    /// The line of the file (1 for the first) that holds `rows[row]`.
    std::size_t LineOf(std::size_t row) const { return row + (hasHeader() ? 2 : 1); }
    /// "column 2 (close)", or "column 1" without a header or a name.
    std::string ColumnLabel(std::size_t column) const;
    /// The index of the column named `name` exactly, or `columns` when there is none.
    std::size_t ColumnNamed(std::string_view name) const;
};

/// Splits `text` (a whole file) into a header and rows of cells; a file of blank lines has no
/// columns. A failure's reason begins with "line N" (see `Locate`).
Result<CsvCells> ReadCsvCells(std::string_view text, const CsvLimits& limits);

/// The numbers of column `column`, one a row.
Result<std::vector<double>> ReadNumberColumn(const CsvCells& cells, std::size_t column);

/// A message about a file from its name and a reason: "NAME line 3, column 2: what" for a
/// reason that begins with "line", else "NAME: what".
std::string Locate(const std::string& name, const std::string& reason);

/// Text from a file or an argument as a message shows it: control characters (C0, DEL, C1) and
/// bytes that are not UTF-8 as \xHH, everything else as it is.
std::string PrintableText(std::string_view text);

} // namespace zorvane

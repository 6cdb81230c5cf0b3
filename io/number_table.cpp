/*
 * Turns CSV text into cells, and one column of cells into doubles, giving up at the first refusal
 * with its place in the file. ReadCsvCells cuts the text into lines, decides from the first
 * whether there is a header, and splits the rest into rows of equal width. ReadNumberColumn then
 * parses a single column of that result, so words in the other columns do not matter to it. Cells
 * are kept as written, spaces included, and the helpers that interpret or quote one trim it
 * themselves.
 */
#include "io/number_table.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace zorvane {
namespace {

constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

// Returns a view into the caller's characters, so it lives no longer than they do. Only spaces and
// tabs go; a stray carriage return stays and makes a number cell fail.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A header cell without surrounding spaces and double quotes.
std::string HeaderName(std::string_view cell) {
    std::string_view name = Trim(cell);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        name = name.substr(1, name.size() - 2);
    }
    return std::string(name);
}

// Gives at least one cell: an empty line is one empty cell, "1,,2" is three cells and "1," is two.
// A blank line inside a one-column file therefore has the right width and is refused only when its
// cell is read as a number.
std::vector<std::string> SplitCells(std::string_view line) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        cells.emplace_back(
            line.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos) {
            return cells;
        }
        start = comma + 1;
    }
}

// Takes an unsigned char so that the bytes of UTF-8 names, 0x80 and up, do not compare as negative
// and pass for control characters.
bool IsControl(unsigned char c) {
    return (c < 0x20 && c != '\t') || c == 0x7f;
}

enum class Parsed { kNumber, kOutOfRange, kNotANumber };

// The number in `value` counts only with kNumber: for "12abc" the parser stores 12 before the
// trailing letters are noticed.
Parsed ParseNumber(std::string_view cell, double* value) {
    const std::string_view text = Trim(cell);
    if (text.empty()) {
        return Parsed::kNotANumber;
    }
    const char* begin = text.data();
    const char* end = begin + text.size();
    // std::from_chars accepts a leading minus but no plus.
    if (*begin == '+') {
        ++begin;
    }
    const auto [ptr, ec] = std::from_chars(begin, end, *value);
    // Tested before the error code, so "1e400x" is not a number while "1e400", consumed whole, is
    // out of range. "0x10" stops at the x and ends here too.
    if (ptr != end) {
        return Parsed::kNotANumber;
    }
    if (ec == std::errc::result_out_of_range) {
        return Parsed::kOutOfRange;
    }
    // A lone "+" leaves nothing to parse: the pointer equals the end, and only the error code
    // tells that no number was found.
    return ec == std::errc() ? Parsed::kNumber : Parsed::kNotANumber;
}

// A cell that names a column: not empty, not a number, and not begun like one.
bool IsName(std::string_view cell) {
    const std::string_view text = Trim(cell);
    if (text.empty()) {
        return false;
    }
    const unsigned char first = static_cast<unsigned char>(text.front());
    if ((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.' ||
        IsControl(first)) {
        return false;
    }
    double ignored = 0;
    // "nan" and "inf" are numbers to std::from_chars, so they do not make a header.
    return ParseNumber(text, &ignored) == Parsed::kNotANumber;
}

std::string LineText(std::size_t line) {
    return "line " + std::to_string(line);
}

// A cell as a refusal quotes it: printable and short, or described.
std::string QuotedCell(std::string_view cell) {
    const std::string_view text = Trim(cell);
    const bool printable = std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f;
    });
    if (!printable) {
        return "a cell with characters that are not printable";
    }
    std::string quoted = "\"";
    // Every character is ASCII by now, so the cut at 40 bytes cannot split a UTF-8 sequence.
    quoted.append(text.substr(0, 40));
    quoted.append(text.size() > 40 ? "...\"" : "\"");
    return quoted;
}

// The length of the UTF-8 sequence at `text[i]` when it is a valid one, else 0.
std::size_t Utf8Length(std::string_view text, std::size_t i, char32_t* code) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        *code = lead;
        // Leads 0xc0 and 0xc1 could only start overlong forms, and those above 0xf4 only codes
        // past 0x10ffff, so the ranges below leave them out.
        return 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, value = lead & 0x1f, least = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, value = lead & 0x0f, least = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which indexes the view without a bounds check.
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: c3 a9 starts as 3 and becomes 3 * 64 + 0x29 =
        // 0xe9.
        value = (value << 6) | (byte(i + k) & 0x3f);
    }
    // Refuses what the lead byte alone cannot: e0 80 80 is an overlong 0, ed a0 80 is the
    // surrogate 0xd800, and f4 90 80 80 is 0x110000.
    if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
        return 0;
    }
    *code = value;
    return length;
}

void AppendEscaped(std::string& out, unsigned char c) {
    constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0x0f];
}

} // namespace

std::string CsvCells::ColumnLabel(std::size_t column) const {
    std::string label = "column " + std::to_string(column + 1);
    if (column < names.size() && !names[column].empty()) {
        label += " (" + PrintableText(names[column]) + ")";
    }
    return label;
}

// The first match wins; ReadCsvCells refuses repeated names, so only empty ones can occur twice.
std::size_t CsvCells::ColumnNamed(std::string_view name) const {
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? columns : static_cast<std::size_t>(found - names.begin());
}

Result<CsvCells> ReadCsvCells(std::string_view text, const CsvLimits& limits) {
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }
    // The lines, without their line feeds; blank ones at the end dropped.
    std::vector<std::string_view> lines;
    bool more = false;
    const std::size_t maxLines = limits.maxRows + 1; // a header and the rows
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t feed = text.find('\n', start);
        const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
        std::string_view line = text.substr(start, end - start);
        // Without a last line feed this passes the end of the text and stops the loop; with one it
        // equals the size, so no empty line is added.
        start = end + 1;
        // Measured before the carriage return is removed, which therefore counts.
        if (line.size() > limits.maxLineLength) {
            return Failed{LineText(lines.size() + 1) + ": longer than " +
                          std::to_string(limits.maxLineLength) + " characters"};
        }
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (lines.size() == maxLines) {
            // Past what is kept: only whether anything but blank lines follows.
            if (!Trim(line).empty()) {
                more = true;
                break;
            }
            continue;
        }
        lines.push_back(line);
    }
    while (!lines.empty() && Trim(lines.back()).empty()) {
        lines.pop_back();
    }
    CsvCells cells;
    if (lines.empty()) {
        return cells;
    }

    std::vector<std::string> first = SplitCells(lines.front());
    cells.columns = first.size();
    std::size_t firstRow = 0;
    // One name is enough: in "date,100" the second cell becomes the name "100".
    if (std::any_of(first.begin(), first.end(), [](const std::string& c) { return IsName(c); })) {
        for (std::size_t k = 0; k < first.size(); ++k) {
            std::string name = HeaderName(first[k]);
            // `names` holds only the columns before k, and a miss returns `columns`, which is
            // larger than its size. For "a,b,a" the third cell finds index 0 and the refusal
            // points at column 1.
            const std::size_t same = cells.ColumnNamed(name);
            if (!name.empty() && same < cells.names.size()) {
                return Failed{LineText(1) + ", column " + std::to_string(k + 1) + ": the name \"" +
                              PrintableText(name) + "\" is also that of column " +
                              std::to_string(same + 1) + "; give every column its own name"};
            }
            cells.names.push_back(std::move(name));
        }
        firstRow = 1;
    }
    if (lines.size() - firstRow > limits.maxRows) {
        // Only the header pushed the last kept line past the rows.
        lines.pop_back();
        more = true;
    }
    for (std::size_t i = firstRow; i < lines.size(); ++i) {
        std::vector<std::string> row = i == 0 ? std::move(first) : SplitCells(lines[i]);
        // Equal width is what lets ReadNumberColumn index every row with the same column.
        if (row.size() != cells.columns) {
            return Failed{LineText(i + 1) + ": " + std::to_string(row.size()) +
                          (row.size() == 1 ? " cell where " : " cells where ") +
                          (cells.hasHeader() ? std::string("the header") : LineText(1)) + " has " +
                          std::to_string(cells.columns)};
        }
        cells.rows.push_back(std::move(row));
    }
    cells.moreRows = more;
    return cells;
}

// `column` must be below `cells.columns`; it is not checked here. Values keep the order of the
// rows, so values[i] comes from rows[i]. "inf" and "nan" pass as numbers, and a caller that needs
// finite values must test for them.
Result<std::vector<double>> ReadNumberColumn(const CsvCells& cells, std::size_t column) {
    std::vector<double> values;
    values.reserve(cells.rows.size());
    for (std::size_t row = 0; row < cells.rows.size(); ++row) {
        const std::string& cell = cells.rows[row][column];
        double value = 0;
        const Parsed parsed = ParseNumber(cell, &value);
        if (parsed != Parsed::kNumber) {
            return Failed{LineText(cells.LineOf(row)) + ", " + cells.ColumnLabel(column) + ": " +
                          QuotedCell(cell) +
                          (parsed == Parsed::kOutOfRange ? " is out of the range of a double"
                                                         : " is not a number")};
        }
        values.push_back(value);
    }
    return values;
}

std::string Locate(const std::string& name, const std::string& reason) {
    return name + (reason.rfind("line ", 0) == 0 ? " " : ": ") + reason;
}

std::string PrintableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const std::size_t length = Utf8Length(text, i, &code);
        if (length == 0) {
            // Only one byte is given up, so valid text right after it survives: c3 41 becomes \xc3
            // followed by A.
            AppendEscaped(out, static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        // Tabs and line feeds are escaped too, which keeps a message on one line. A C1 code takes
        // two bytes, so U+0085 shows as \xc2\x85.
        if (code < 0x20 || code == 0x7f || (code >= 0x80 && code <= 0x9f)) {
            for (std::size_t k = 0; k < length; ++k) {
                AppendEscaped(out, static_cast<unsigned char>(text[i + k]));
            }
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

} // namespace zorvane

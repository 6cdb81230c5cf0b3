// Sweep rows as CSV and JSON text, read back exactly, merged and compared with a sweep.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>

#include "research/cscv.h"
#include "research/sweep.h"

namespace zorvane {
namespace {

// Quotes a text just when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a,"b" is written as "a,""b""". SplitCsv undoes this.
std::string CsvCell(const SweepValue& value) {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return std::to_string(*integer);
    }
    if (const auto* real = std::get_if<double>(&value)) {
        return FormatShortest(*real);
    }
    const std::string& text = std::get<std::string>(value);
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

// Quotes, backslashes and control characters must be escaped in JSON. Bytes from 0x80 up are
// copied as they are, so UTF-8 text passes through unchanged.
std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Where char is signed, a UTF-8 byte is negative and would pass for a control
            // character without the cast.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string JsonCell(const SweepValue& value) {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return std::to_string(*integer);
    }
    if (const auto* real = std::get_if<double>(&value)) {
        // JSON has no literal for NaN or the infinities. They are written as null and as quoted
        // words, which JsonCellOf accepts in a Real column, so the row reads back with the same
        // meaning.
        if (std::isnan(*real)) {
            return "null";
        }
        if (std::isinf(*real)) {
            return *real < 0 ? "\"-inf\"" : "\"inf\"";
        }
        return FormatShortest(*real);
    }
    return JsonString(std::get<std::string>(value));
}

// The whole text has to be the number: "12x" and "1.5" stop the parser early and are refused, as
// are an empty text, a leading blank or plus sign, and a value outside 64 bits.
std::optional<std::int64_t> ParseInteger(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> ParseReal(std::string_view text) {
    // The sign of a NaN is dropped, in line with SameValue, which treats any two NaNs as equal.
    if (text == "nan" || text == "-nan") {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (text == "inf") {
        return std::numeric_limits<double>::infinity();
    }
    if (text == "-inf") {
        return -std::numeric_limits<double>::infinity();
    }
    double value = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // As in ParseInteger, characters left over after the number refuse the cell, so "0.5abc" is
    // not read as 0.5.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// A cell read as text into the column's kind.
std::optional<SweepValue> CellOf(const SweepColumn& column, std::string_view text) {
    switch (column.kind) {
    case ColumnKind::Integer:
        if (auto value = ParseInteger(text)) {
            return SweepValue(*value);
        }
        return std::nullopt;
    case ColumnKind::Real:
        if (auto value = ParseReal(text)) {
            return SweepValue(*value);
        }
        return std::nullopt;
    case ColumnKind::Text:
        break;
    }
    return SweepValue(std::string(text));
}

const char* KindWords(ColumnKind kind) {
    switch (kind) {
    case ColumnKind::Integer:
        return "a whole number";
    case ColumnKind::Real:
        return "a number";
    case ColumnKind::Text:
        break;
    }
    return "text";
}

std::string LineName(std::size_t line) {
    return "line " + std::to_string(line);
}

// A cell as text: as a message shows it, and as an axis holds a parameter's value.
std::string CellText(const SweepValue& value) {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return std::to_string(*integer);
    }
    if (const auto* real = std::get_if<double>(&value)) {
        return FormatShortest(*real);
    }
    return std::get<std::string>(value);
}

// The cells of one CSV line; false when a quote is left open.
bool SplitCsv(std::string_view line, std::vector<std::string>* cells) {
    // Callers reuse one vector for line after line, so the cells of the previous line have to go.
    cells->clear();
    std::string cell;
    bool quoted = false;
    bool wasQuoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"') {
                // Two quotes in a row inside a quoted cell stand for one; the second is skipped so
                // that it does not close the cell.
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    cell += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
        } else if (c == '"' && cell.empty() && !wasQuoted) {
            quoted = true;
            wasQuoted = true;
        } else if (c == ',') {
            cells->push_back(std::move(cell));
            cell.clear();
            wasQuoted = false;
        } else {
            cell += c;
        }
    }
    // The last cell has no comma after it. A line ending in a comma therefore gives a final empty
    // cell, and an empty line gives one empty cell.
    cells->push_back(std::move(cell));
    return !quoted;
}

// The position test is what later code leans on: RowIdOf and RowIndexOf take cells 0 and 1 by
// position and by type. error must not be null, which ParseTable sees to for both readers.
bool CheckColumns(const std::vector<SweepColumn>& columns, std::string* error) {
    // Text that is no sweep table is named so first, whatever its header repeats (",,").
    if (columns.size() < 2 || columns[0].name != "sweep_id" || columns[1].name != "row") {
        *error = "not a sweep table: its first columns are not sweep_id and row";
        return false;
    }
    // Names have to be unique because columns are looked up by name, for example in DesignOfRows,
    // where the first match wins.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (columns[j].name == columns[i].name) {
                *error = "the column " + columns[i].name + " appears twice";
                return false;
            }
        }
    }
    return true;
}

// A column that holds a parameter of the study (noise, windows, ...).
bool IsParameterColumn(std::string_view name) {
    const std::optional<std::string> column = SweepParameterName(name);
    return column && *column == name;
}

// A parameter is always a finite number: nan or an infinity is a hand edit, not a result.
bool BadParameter(const SweepColumn& column, const SweepValue& value) {
    const auto* real = std::get_if<double>(&value);
    return real != nullptr && !std::isfinite(*real) && IsParameterColumn(column.name);
}

// Splits the text into complete lines, takes the columns from the first and types every later cell
// by its column. Just an unfinished last line is forgiven, and reported through cutRow and
// cutLine; any other fault refuses the whole text, with the line named in the message.
std::optional<ParsedTable> ParseCsv(std::string_view text, std::string* error) {
    ParsedTable parsed;
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find('\n', begin);
        // The last line is dropped even when it has the right number of cells: a final cell 0.12
        // may be the beginning of 0.125, and nothing but the line end proves it whole.
        if (end == std::string_view::npos) {
            parsed.cutRow = true; // a last line without its line end was cut by a kill
            break;
        }
        std::string_view line = text.substr(begin, end - begin);
        // Accepts files whose lines end in a carriage return and a line feed; otherwise the last
        // cell of each row would carry the extra character.
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        begin = end + 1;
    }
    // The 1-based number of the line after the last complete one: with a header and two whole rows
    // it is 4. It is set whether or not a cut line is there, so cutRow has to be asked first.
    parsed.cutLine = lines.size() + 1;
    if (lines.empty()) {
        // An empty text is no fault: it gives a table without columns or rows, which MissingRows
        // takes as nothing done yet.
        if (text.empty()) {
            return parsed;
        }
        // The header is written whole before any row, so a file without one complete line was
        // not written by a sweep.
        std::vector<std::string> cells;
        // The result is not needed, since this branch ends in an error either way. The cells serve
        // to choose the message: not a sweep table at all, or a header that was cut.
        SplitCsv(text, &cells);
        std::vector<SweepColumn> columns;
        for (const std::string& name : cells) {
            columns.push_back({name, ColumnKindOf(name)});
        }
        *error = LineName(1) + ": " +
                 (CheckColumns(columns, error) ? std::string("the header line has no line end")
                                               : *error);
        return std::nullopt;
    }
    std::vector<std::string> cells;
    if (!SplitCsv(lines[0], &cells)) {
        *error = LineName(1) + ": a quote is not closed";
        return std::nullopt;
    }
    // A CSV file does not store the kinds, so they are found again from the names.
    for (const std::string& name : cells) {
        parsed.table.columns.push_back({name, ColumnKindOf(name)});
    }
    if (!CheckColumns(parsed.table.columns, error)) {
        *error = LineName(1) + ": " + *error;
        return std::nullopt;
    }
    const std::vector<SweepColumn>& columns = parsed.table.columns;
    for (std::size_t l = 1; l < lines.size(); ++l) {
        // Blank lines are passed over but still counted by l, so the line numbers in messages stay
        // those of the file.
        if (lines[l].empty()) {
            continue;
        }
        if (!SplitCsv(lines[l], &cells)) {
            *error = LineName(l + 1) + ": a quote is not closed";
            return std::nullopt;
        }
        if (cells.size() != columns.size()) {
            *error = LineName(l + 1) + ": " + std::to_string(cells.size()) +
                     (cells.size() == 1 ? " cell" : " cells") + ", the header has " +
                     std::to_string(columns.size());
            return std::nullopt;
        }
        SweepRow row;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            std::optional<SweepValue> value = CellOf(columns[c], cells[c]);
            // Both refusals share one message: a text that does not fit the kind, and a parameter
            // that is not finite.
            if (!value || BadParameter(columns[c], *value)) {
                *error = LineName(l + 1) + ": " + columns[c].name + " must be " +
                         KindWords(columns[c].kind) + ", not '" + cells[c] + "'";
                return std::nullopt;
            }
            row.values.push_back(std::move(*value));
        }
        parsed.table.rows.push_back(std::move(row));
        // lines runs parallel to rows. l counts from 0 with the header at 0, hence the 1 added.
        parsed.lines.push_back(l + 1);
    }
    return parsed;
}

// A reader of the JSON that tables are written in: a list of flat objects whose values are
// strings, numbers or null.
class JsonReader {
public:
    // The reader keeps a view, not a copy, so the text has to outlive it.
    explicit JsonReader(std::string_view text) : text_(text) {}

    // A number stays as text until the column's kind is known. Going through a double would damage
    // a 64-bit integer above 2^53, such as 9007199254740993. An Object is a list of pairs and not
    // a map, so that the order of the keys and repeated keys remain visible to ParseJson.
    struct Scalar {
        enum class Type { String, Number, Null } type = Type::Null;
        std::string text; // the string, or the number's own text
    };
    using Object = std::vector<std::pair<std::string, Scalar>>;

    // Reads the list; on a fault, *objects holds the objects read before it and AtEnd() tells
    // whether the fault is the text ending early (a cut write).
    bool ReadList(std::vector<Object>* objects) {
        SkipBlanks();
        if (!Expect('[')) {
            return false;
        }
        SkipBlanks();
        // The empty list needs a case of its own, because the loop below expects an object first.
        if (Peek() == ']') {
            ++pos_;
            return Finish();
        }
        for (;;) {
            Object object;
            SkipBlanks();
            // Noted before the read so that a failed object can be located by its beginning. On
            // success the position joins starts_, which keeps that list parallel to the objects.
            const std::size_t start = pos_;
            if (!ReadObject(&object)) {
                fragment_ = start;
                return false;
            }
            starts_.push_back(start);
            objects->push_back(std::move(object));
            SkipBlanks();
            if (Peek() == ',') {
                ++pos_;
                SkipBlanks();
                // Fail sets the flag by itself just when the text is used up. Here a bracket still
                // follows, so the flag is set by hand.
                if (Peek() == ']') {
                    // "...},]": a row's write stopped after its comma.
                    atEnd_ = true;
                    return Fail("a value is missing after ','");
                }
                continue;
            }
            if (Peek() == ']') {
                ++pos_;
                return Finish();
            }
            // When the text ends right after a whole object, Fail marks the end but fragment_
            // stays npos: every row read is complete and just the end of the list is lacking.
            return Fail("expected ',' or ']'");
        }
    }

    bool AtEnd() const { return atEnd_; }
    /// Where each object read starts, and where the one that failed does (npos: none failed).
    const std::vector<std::size_t>& Starts() const { return starts_; }
    std::size_t FragmentStart() const { return fragment_; }
    // Counts the line breaks before the current position, so it names the line where reading
    // stopped.
    std::size_t Line() const {
        return 1 + static_cast<std::size_t>(std::count(text_.begin(), text_.begin() + pos_, '\n'));
    }
    const std::string& Message() const { return message_; }

private:
    // Answers a zero character past the end, which equals none of the characters the callers look
    // for. They can test it without a bounds check of their own.
    char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    void SkipBlanks() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\n' || text_[pos_] == '\r')) {
            ++pos_;
        }
    }
    // Every failed read ends here, and here a cut text is told from a malformed one: if no
    // characters are left, the fault is the early end. Callers must therefore not move pos_ on
    // before failing, unless they mean the text to count as cut.
    bool Fail(const std::string& message) {
        if (pos_ >= text_.size()) {
            atEnd_ = true;
        }
        message_ = message;
        return false;
    }
    bool Expect(char c) {
        if (Peek() != c) {
            return Fail(std::string("expected '") + c + "'");
        }
        ++pos_;
        return true;
    }
    // Blanks may follow the closing bracket, such as the line end FormatTable writes, but nothing
    // else.
    bool Finish() {
        SkipBlanks();
        if (pos_ != text_.size()) {
            return Fail("text after the end of the list");
        }
        return true;
    }
    bool ReadObject(Object* object) {
        SkipBlanks();
        if (!Expect('{')) {
            return false;
        }
        SkipBlanks();
        if (Peek() == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            SkipBlanks();
            Scalar key;
            // Also reached after a comma, so {"a":1,} is refused for the missing key.
            if (Peek() != '"') {
                return Fail("expected a key");
            }
            if (!ReadString(&key.text)) {
                return false;
            }
            SkipBlanks();
            if (!Expect(':')) {
                return false;
            }
            SkipBlanks();
            Scalar value;
            if (!ReadScalar(&value)) {
                return false;
            }
            object->emplace_back(std::move(key.text), std::move(value));
            SkipBlanks();
            if (Peek() == ',') {
                ++pos_;
                continue;
            }
            return Expect('}');
        }
    }
    bool ReadScalar(Scalar* value) {
        const char c = Peek();
        if (c == '"') {
            value->type = Scalar::Type::String;
            return ReadString(&value->text);
        }
        // Looks at four characters only; whatever follows has to satisfy the caller, which expects
        // a comma or a closing brace next.
        if (text_.substr(pos_).starts_with("null")) {
            pos_ += 4;
            value->type = Scalar::Type::Null;
            return true;
        }
        const std::size_t start = pos_;
        // Gathers the characters a number can consist of without checking their order. A text such
        // as 1-2 gets through here and is refused by ParseInteger or ParseReal, which demand that
        // all of it is used.
        while (pos_ < text_.size() &&
               (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '-' ||
                text_[pos_] == '+' || text_[pos_] == '.' || text_[pos_] == 'e' ||
                text_[pos_] == 'E')) {
            ++pos_;
        }
        if (pos_ == start) {
            return Fail("expected a string, a number or null");
        }
        value->type = Scalar::Type::Number;
        value->text = std::string(text_.substr(start, pos_ - start));
        return true;
    }
    // Must be called with pos_ on the opening quote, as it steps over it unseen. On success pos_
    // is just past the closing quote; on failure the text may hold a part of the string.
    bool ReadString(std::string* out) {
        ++pos_; // the opening quote
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') {
                return true;
            }
            if (c != '\\') {
                *out += c;
                continue;
            }
            // A backslash as the last character leaves the loop for the failure below, where the
            // text counts as cut.
            if (pos_ >= text_.size()) {
                break;
            }
            const char e = text_[pos_++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                *out += e;
                break;
            case 'b':
                *out += '\b';
                break;
            case 'f':
                *out += '\f';
                break;
            case 'n':
                *out += '\n';
                break;
            case 'r':
                *out += '\r';
                break;
            case 't':
                *out += '\t';
                break;
            case 'u': {
                // Fewer than four characters remain, so the escape was cut. Moving to the end
                // first makes Fail record it as an early end and not as a bad escape.
                if (pos_ + 4 > text_.size()) {
                    pos_ = text_.size();
                    return Fail("a string is not closed");
                }
                unsigned code = 0;
                const auto [end, ec] =
                    std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, code, 16);
                // from_chars stops at the first character that is no hexadecimal digit, so a full
                // run of four is required.
                if (ec != std::errc() || end != text_.data() + pos_ + 4) {
                    return Fail("a \\u escape needs four hexadecimal digits");
                }
                pos_ += 4;
                // Writes the code as UTF-8 in one, two or three bytes. For 00e9 the two-byte case
                // applies: 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
                if (code < 0x80) {
                    *out += static_cast<char>(code);
                } else if (code < 0x800) {
                    *out += static_cast<char>(0xC0 | (code >> 6));
                    *out += static_cast<char>(0x80 | (code & 0x3F));
                } else {
                    *out += static_cast<char>(0xE0 | (code >> 12));
                    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    *out += static_cast<char>(0x80 | (code & 0x3F));
                }
                break;
            }
            default:
                return Fail(std::string("unknown escape \\") + e);
            }
        }
        return Fail("a string is not closed");
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    // Set when a read failed for want of more text; ParseJson then keeps the rows before the cut
    // and does not refuse the file.
    bool atEnd_ = false;
    std::vector<std::size_t> starts_;
    std::size_t fragment_ = std::string_view::npos;
    std::string message_;
};

// Stricter than the CSV reader, because JSON tells strings from numbers: a quoted "5" does not fit
// an Integer column, and a bare 5 does not fit a Text one.
std::optional<SweepValue> JsonCellOf(const SweepColumn& column, const JsonReader::Scalar& value) {
    using Type = JsonReader::Scalar::Type;
    switch (column.kind) {
    case ColumnKind::Integer:
        if (value.type == Type::Number) {
            if (auto integer = ParseInteger(value.text)) {
                return SweepValue(*integer);
            }
        }
        return std::nullopt;
    case ColumnKind::Real:
        // The counterpart of JsonCell, which writes NaN as null. An Integer or Text column refuses
        // null.
        if (value.type == Type::Null) {
            return SweepValue(std::numeric_limits<double>::quiet_NaN());
        }
        // Of the strings, just the three words for values without a JSON number are let in; "0.5"
        // in quotes is refused.
        if (value.type == Type::Number ||
            (value.type == Type::String &&
             (value.text == "inf" || value.text == "-inf" || value.text == "nan"))) {
            if (auto real = ParseReal(value.text)) {
                return SweepValue(*real);
            }
        }
        return std::nullopt;
    case ColumnKind::Text:
        break;
    }
    if (value.type == Type::String) {
        return SweepValue(value.text);
    }
    return std::nullopt;
}

// Whether the text from `start` on can be the beginning of a row a kill cut short: a row is
// written as {"sweep_id":..., so the cut text is a prefix of that (or starts with it).
bool CutRowStart(std::string_view text, std::size_t start) {
    // The text ended after a comma or at the blanks behind it: no part of the next row was
    // written, which is a cut as well.
    if (start >= text.size()) {
        return true;
    }
    if (text[start] != '{') {
        return false;
    }
    std::string_view rest = text.substr(start + 1);
    // find_first_not_of gives npos when only blanks remain; the minimum turns that into removing
    // them all.
    rest.remove_prefix(std::min(rest.find_first_not_of(" \t\r\n"), rest.size()));
    constexpr std::string_view key = "\"sweep_id\"";
    return rest.starts_with(key) || key.starts_with(rest);
}

// The line of each position (positions ascending), counted in one pass.
std::vector<std::size_t> LinesOf(std::string_view text, const std::vector<std::size_t>& positions) {
    std::vector<std::size_t> lines;
    std::size_t line = 1;
    std::size_t at = 0;
    for (const std::size_t position : positions) {
        line += static_cast<std::size_t>(
            std::count(text.begin() + static_cast<std::ptrdiff_t>(at),
                       text.begin() + static_cast<std::ptrdiff_t>(position), '\n'));
        at = position;
        lines.push_back(line);
    }
    return lines;
}

std::optional<ParsedTable> ParseJson(std::string_view text, std::string* error) {
    ParsedTable parsed;
    // Blank text is an empty table and no error, like the empty text in ParseCsv.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        return parsed;
    }
    JsonReader reader(text);
    std::vector<JsonReader::Object> objects;
    if (!reader.ReadList(&objects)) {
        // A fault with text still to come is no interrupted write, so the whole table is refused,
        // including the rows read before it.
        if (!reader.AtEnd()) {
            *error = LineName(reader.Line()) + ": " + reader.Message();
            return std::nullopt;
        }
        const std::size_t fragment = reader.FragmentStart();
        // Being cut is not proof of a sweep table. When no object failed, there is no fragment to
        // judge and the test is left out.
        if (fragment != std::string_view::npos && !CutRowStart(text, fragment)) {
            // Not a row of a sweep that a kill cut: an object of other keys, or other text.
            *error = LineName(LinesOf(text, {fragment}).front()) +
                     ": not a sweep table: its rows do not start with sweep_id";
            return std::nullopt;
        }
        parsed.cutRow = true; // the text ends inside the last row or before the list's end
        parsed.cutLine =
            LinesOf(text, {fragment == std::string_view::npos ? text.size() : fragment}).front();
    }
    // After a cut the objects read whole are still used; the two lists have the same length
    // because each object adds one start.
    const std::vector<std::size_t> lines = LinesOf(text, reader.Starts());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const JsonReader::Object& object = objects[i];
        const std::string where = LineName(lines[i]);
        // JSON has no header, so the keys of the first object become the columns. An empty list
        // gives a table without columns.
        if (i == 0) {
            for (const auto& [name, value] : object) {
                parsed.table.columns.push_back({name, ColumnKindOf(name)});
            }
            if (!CheckColumns(parsed.table.columns, error)) {
                *error = where + ": " + *error;
                return std::nullopt;
            }
        }
        const std::vector<SweepColumn>& columns = parsed.table.columns;
        if (object.size() != columns.size()) {
            *error = where + ": " + std::to_string(object.size()) + " keys, the first row has " +
                     std::to_string(columns.size());
            return std::nullopt;
        }
        SweepRow row;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            // The order of the keys counts, not just their set, because cells are stored by
            // position.
            if (object[c].first != columns[c].name) {
                *error = where + ": key " + object[c].first + " where the first row has " +
                         columns[c].name;
                return std::nullopt;
            }
            std::optional<SweepValue> value = JsonCellOf(columns[c], object[c].second);
            if (!value || BadParameter(columns[c], *value)) {
                const JsonReader::Scalar& given = object[c].second;
                *error =
                    where + ": " + columns[c].name + " must be " + KindWords(columns[c].kind) +
                    ", not " +
                    (given.type == JsonReader::Scalar::Type::Null     ? std::string("null")
                     : given.type == JsonReader::Scalar::Type::String ? "\"" + given.text + "\""
                                                                      : given.text);
                return std::nullopt;
            }
            row.values.push_back(std::move(*value));
        }
        parsed.table.rows.push_back(std::move(row));
        parsed.lines.push_back(lines[i]);
    }
    return parsed;
}

// Rows are compared bit for bit: NaN equals NaN, 0 and -0 differ.
bool SameValue(const SweepValue& a, const SweepValue& b) {
    // An integer 1 and a real 1.0 are different values here.
    if (a.index() != b.index()) {
        return false;
    }
    if (const auto* x = std::get_if<double>(&a)) {
        const double y = std::get<double>(b);
        return (std::isnan(*x) && std::isnan(y)) ||
               (*x == y && std::signbit(*x) == std::signbit(y));
    }
    return a == b;
}

bool SameRow(const SweepRow& a, const SweepRow& b) {
    // The sizes have to be compared first: std::equal takes the length from a and would read past
    // the end of a shorter b.
    return a.values.size() == b.values.size() &&
           std::equal(a.values.begin(), a.values.end(), b.values.begin(), SameValue);
}

std::string ColumnNames(const std::vector<SweepColumn>& columns) {
    std::string names;
    for (const SweepColumn& column : columns) {
        names += names.empty() ? "" : ",";
        names += column.name;
    }
    return names;
}

} // namespace

// Just the path's side is lowered, so RUNS.CSV is accepted and the suffixes passed in have to be
// lower case themselves.
std::optional<SweepFormat> SweepFormatOf(std::string_view path) {
    auto endsWith = [&](std::string_view suffix) {
        if (path.size() < suffix.size()) {
            return false;
        }
        const std::string_view tail = path.substr(path.size() - suffix.size());
        return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        });
    };
    if (endsWith(".csv")) {
        return SweepFormat::Csv;
    }
    if (endsWith(".json")) {
        return SweepFormat::Json;
    }
    return std::nullopt;
}

std::string CsvHeader(std::span<const SweepColumn> columns) {
    std::string line;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        line += c > 0 ? "," : "";
        // Names go through the same quoting as cells, so a name with a comma still reads back as
        // one column.
        line += CsvCell(SweepValue(columns[c].name));
    }
    return line + "\n";
}

// Pairs cells with columns by position and stops at the shorter of the two. The line end closes
// the row: ParseCsv discards a last line that lacks it.
std::string CsvLine(std::span<const SweepColumn> columns, const SweepRow& row) {
    std::string line;
    for (std::size_t c = 0; c < columns.size() && c < row.values.size(); ++c) {
        line += c > 0 ? "," : "";
        line += CsvCell(row.values[c]);
    }
    return line + "\n";
}

// Gives the bare object; commas and line breaks between rows are the caller's part. The keys
// follow the column order, which puts sweep_id first in a sweep's table, and CutRowStart
// recognises a cut row by that.
std::string JsonObject(std::span<const SweepColumn> columns, const SweepRow& row) {
    std::string object = "{";
    for (std::size_t c = 0; c < columns.size() && c < row.values.size(); ++c) {
        object += c > 0 ? "," : "";
        object += JsonString(columns[c].name);
        object += ':';
        object += JsonCell(row.values[c]);
    }
    return object + "}";
}

std::string FormatTable(const SweepTable& table, SweepFormat format) {
    if (format == SweepFormat::Csv) {
        // Without columns no header is written, so an empty table becomes an empty text, which
        // ParseCsv reads back as an empty table.
        std::string text = table.columns.empty() ? std::string() : CsvHeader(table.columns);
        for (const SweepRow& row : table.rows) {
            text += CsvLine(table.columns, row);
        }
        return text;
    }
    std::string text = "[\n";
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        text +=
            JsonObject(table.columns, table.rows[r]) + (r + 1 < table.rows.size() ? ",\n" : "\n");
    }
    return text + "]\n";
}

std::optional<ParsedTable> ParseTable(std::string_view text, SweepFormat format,
                                      std::string* error) {
    // Lets the code below and both readers write a message without asking whether the caller wants
    // one.
    std::string ignored;
    std::string& message = error ? *error : ignored;
    std::optional<ParsedTable> parsed =
        format == SweepFormat::Csv ? ParseCsv(text, &message) : ParseJson(text, &message);
    if (!parsed) {
        return parsed;
    }
    // One row per index: a copy of a row is dropped, two different rows are a hand edit (or two
    // runs that wrote one file) and cannot both be right.
    std::map<std::int64_t, std::size_t> seen; // index -> position in the rows kept
    SweepTable& table = parsed->table;
    // The rows are compacted in place: kept is the next free slot and never passes r. For indices
    // 0, 1, 1, 2 the second 1 is dropped, the row at position 3 moves to slot 2, and kept ends at
    // 3.
    std::size_t kept = 0;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const std::int64_t index = RowIndexOf(table.rows[r]);
        // emplace leaves an existing entry alone, so place points to the first row with this
        // index, at its position after compaction.
        const auto [place, inserted] = seen.emplace(index, kept);
        if (!inserted) {
            if (!SameRow(table.rows[place->second], table.rows[r])) {
                message = LineName(parsed->lines[r]) + ": row " + std::to_string(index) +
                          " differs from row " + std::to_string(index) + " on " +
                          LineName(parsed->lines[place->second]);
                return std::nullopt;
            }
            continue;
        }
        // Without this test a row already in its slot would be moved onto itself.
        if (kept != r) {
            table.rows[kept] = std::move(table.rows[r]);
            // The line numbers move with their rows, or later messages would name the wrong lines.
            parsed->lines[kept] = parsed->lines[r];
        }
        ++kept;
    }
    table.rows.resize(kept);
    parsed->lines.resize(kept);
    return parsed;
}

// Rows with the same index keep the order they had.
void SortRows(SweepTable& table) {
    std::stable_sort(
        table.rows.begin(), table.rows.end(),
        [](const SweepRow& a, const SweepRow& b) { return RowIndexOf(a) < RowIndexOf(b); });
}

std::optional<SweepTable> MergeTables(std::span<const SweepTable> tables,
                                      std::span<const std::string> names, std::string* error) {
    std::string ignored;
    std::string& message = error ? *error : ignored;
    SweepTable merged;
    std::string id;
    std::map<std::int64_t, const SweepRow*> byIndex;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const SweepTable& table = tables[t];
        const std::string which =
            t < names.size() ? "\"" + names[t] + "\"" : "table " + std::to_string(t + 1);
        // A table without rows is passed over before its columns are looked at, so an empty or
        // just started file does not hinder a merge.
        if (table.rows.empty()) {
            continue;
        }
        if (merged.columns.empty()) {
            merged.columns = table.columns;
        } else if (table.columns != merged.columns) {
            // Columns must agree in name, kind and order, because the cells of all tables end up
            // under one header.
            message =
                which + " has other columns than the first table: " + ColumnNames(table.columns);
            return std::nullopt;
        }
        for (const SweepRow& row : table.rows) {
            const std::string rowId = RowIdOf(row);
            if (id.empty()) {
                id = rowId;
            } else if (rowId != id) {
                message = which + " holds rows of another sweep (sweep id " + rowId +
                          "; the first table's is " + id + ")";
                return std::nullopt;
            }
            const std::int64_t index = RowIndexOf(row);
            // Holds pointers into the tables of the caller, which stay unchanged until the rows
            // are copied below. Of equal rows the first is kept.
            const auto [place, inserted] = byIndex.emplace(index, &row);
            if (!inserted && !SameRow(*place->second, row)) {
                message = which + ": row " + std::to_string(index) +
                          " differs from the same row in an earlier table";
                return std::nullopt;
            }
        }
    }
    // The map runs in ascending index, so the merged rows come out sorted without a call to
    // SortRows.
    for (const auto& [index, row] : byIndex) {
        merged.rows.push_back(*row);
    }
    return merged;
}

// Checks that an existing table belongs to this sweep and answers which rows of the shard are
// still to run. Rows of other shards are accepted and checked as well, but never asked for. A null
// result means the table does not fit; an empty list means the shard is complete.
std::optional<std::vector<std::int64_t>> MissingRows(const SweepDesign& design,
                                                     const SweepShard& shard,
                                                     const SweepTable& existing, std::string* error,
                                                     std::span<const std::size_t> lines) {
    std::string ignored;
    std::string& message = error ? *error : ignored;
    const std::string id = SweepId(design);
    const std::int64_t count = RowCount(design);
    std::vector<bool> present(static_cast<std::size_t>(count), false);
    const std::vector<SweepColumn> columns = SweepColumns(design);
    // A header without rows is checked too: the columns of another sweep are not this one's file.
    if (!existing.columns.empty() && existing.columns != columns) {
        message = "its columns are not this sweep's";
        // A table of the same sweep written before the columns settings and null_pbo were
        // added: the rows cannot be appended to it, and it is left as it is.
        std::vector<SweepColumn> older = SweepColumns(design);
        // Taking the two columns out of today's list gives the earlier layout. An exact match with
        // it changes the message, not the outcome.
        std::erase_if(older, [](const SweepColumn& column) {
            return column.name == "settings" || column.name == "null_pbo";
        });
        if (existing.columns == older) {
            message = "it was written by an earlier zorvane-cli, without the columns settings "
                      "and null_pbo (its rows stay as they are)";
        }
        return std::nullopt;
    }
    for (std::size_t r = 0; r < existing.rows.size(); ++r) {
        const SweepRow& row = existing.rows[r];
        if (RowIdOf(row) != id) {
            message = "it holds rows of another sweep (sweep id " + RowIdOf(row) +
                      "; this sweep's is " + id + ")";
            return std::nullopt;
        }
        const std::int64_t index = RowIndexOf(row);
        // lines is optional: if the caller passes the parsed line numbers, the message names the
        // line, otherwise the row's index.
        const std::string where =
            r < lines.size() ? LineName(lines[r]) : "row " + std::to_string(index);
        // Has to come before the index is used, as both DesignValues and present rely on it being
        // in range.
        if (index < 0 || index >= count) {
            message = where + ": row " + std::to_string(index) + " is not a row of this sweep";
            return std::nullopt;
        }
        // The parameters and the seed are the design's for this index, else the row was edited
        // and its figures belong to another study.
        const std::vector<SweepValue> expected = DesignValues(design, index);
        // expected ends with the replicate, so the figures behind it are taken as they stand;
        // checking them would mean running the study again.
        for (std::size_t c = 0; c < expected.size() && c < row.values.size(); ++c) {
            if (!SameValue(row.values[c], expected[c])) {
                message = where + ": " + columns[c].name + " is " + CellText(row.values[c]) +
                          ", but row " + std::to_string(index) + " of this sweep has " +
                          CellText(expected[c]);
                return std::nullopt;
            }
        }
        present[static_cast<std::size_t>(index)] = true;
    }
    std::vector<std::int64_t> missing;
    // The result keeps the order in which ShardRows lists the shard.
    for (const std::int64_t row : ShardRows(design, shard)) {
        if (!present[static_cast<std::size_t>(row)]) {
            missing.push_back(row);
        }
    }
    return missing;
}

namespace {

// A column's value in the design's base: the first row's, or for a field that rows of other
// rules or models leave empty, the first row's that has one.
std::string BaseText(const std::vector<const SweepRow*>& rows, std::size_t column) {
    for (const SweepRow* row : rows) {
        std::string text = CellText(row->values[column]);
        if (!text.empty()) {
            return text;
        }
    }
    return CellText(rows.front()->values[column]);
}

} // namespace

// Rebuilds the design that produced a table from its cells alone. It gathers what every candidate
// shares, the replicates and the seed, then tries each possible number of axes until the rebuilt
// design has the sweep id that the rows carry.
std::optional<SweepDesign> DesignOfRows(const SweepTable& table) {
    const std::vector<SweepColumn>& columns = table.columns;
    if (table.rows.empty() || columns.size() < 2) {
        return std::nullopt;
    }
    auto position = [&](std::string_view name) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (columns[c].name == name) {
                return c;
            }
        }
        // The number of columns stands for not found, as no real position reaches it.
        return columns.size();
    };
    const std::size_t seedColumn = position("seed");
    const std::size_t replicateColumn = position("replicate");
    if (seedColumn >= columns.size() || replicateColumn >= columns.size()) {
        return std::nullopt;
    }
    // Between row and seed a sweep's table holds parameters alone; any other column there means
    // another layout.
    for (std::size_t c = 2; c < seedColumn; ++c) {
        if (!IsParameterColumn(columns[c].name)) {
            return std::nullopt;
        }
    }
    std::vector<const SweepRow*> rows;
    for (const SweepRow& row : table.rows) {
        // Cells are taken by column position from here on, so each row needs one for every column.
        if (row.values.size() != columns.size()) {
            return std::nullopt;
        }
        rows.push_back(&row);
    }
    // Sorts pointers and leaves the table as it is. The order matters twice: for the first row
    // BaseText picks, and for the order in which axis values are collected.
    std::sort(rows.begin(), rows.end(),
              [](const SweepRow* a, const SweepRow* b) { return RowIndexOf(*a) < RowIndexOf(*b); });
    const std::string id = RowIdOf(*rows.front());
    std::int64_t replicates = 0;
    const SweepRow* firstOfReplicate0 = nullptr;
    for (const SweepRow* row : rows) {
        const auto* replicate = std::get_if<std::int64_t>(&row->values[replicateColumn]);
        if (replicate == nullptr || *replicate < 0 || *replicate >= kMaxReplicates) {
            return std::nullopt;
        }
        // Replicates count from 0, so the highest number plus one is the count: 0, 1, 2 give 3.
        replicates = std::max(replicates, *replicate + 1);
        if (*replicate == 0 && firstOfReplicate0 == nullptr) {
            firstOfReplicate0 = row;
        }
    }
    // The seed of the lowest row with replicate 0 is taken as the design's own. Without such a row
    // there is no seed to start from.
    const auto* seed = firstOfReplicate0
                           ? std::get_if<std::int64_t>(&firstOfReplicate0->values[seedColumn])
                           : nullptr;
    if (seed == nullptr) {
        return std::nullopt;
    }
    // The varied parameters come first, in axis order; which of the leading parameter columns
    // are axes the columns alone do not always tell (varying length alone keeps the order), so
    // each count is tried and the sweep id decides.
    for (std::size_t axes = 0; 2 + axes <= seedColumn; ++axes) {
        SweepDesign design;
        design.replicates = static_cast<int>(replicates);
        bool valid = true;
        for (std::size_t a = 0; a < axes; ++a) {
            design.axes.push_back({columns[2 + a].name, {}});
            // RowWants asks for the estimators' columns just when the base has a block count above
            // 0. When the block count is an axis it is not set in the base from the rows, so a
            // default stands in; otherwise the columns would not match below.
            if (columns[2 + a].name == "cscv_blocks") {
                design.base.cscvBlocks = research::kDefaultCscvBlocks;
            }
        }
        // Stops at the first value the setup refuses; this number of axes is then given up.
        for (std::size_t c = 2 + axes; c < seedColumn && valid; ++c) {
            valid = SetStudyParameter(design.base, columns[c].name, BaseText(rows, c), nullptr);
        }
        design.base.seed = *seed;
        // The columns depend on the axes' names alone: most counts end here, before the values.
        if (!valid || SweepColumns(design) != columns) {
            continue;
        }
        for (std::size_t a = 0; a < axes; ++a) {
            // Each distinct text becomes one axis value at its first appearance, so the values
            // come in the order the rows first use them.
            std::set<std::string> seen;
            for (const SweepRow* row : rows) {
                std::string text = CellText(row->values[2 + a]);
                // Empty: a field the row does not have, not one of the axis's values.
                if (!text.empty() && seen.insert(text).second) {
                    design.axes[a].values.push_back(std::move(text));
                }
            }
        }
        // Matching columns alone can fit more than one number of axes, so the id computed from the
        // rebuilt design has to equal the one in the rows, and the design has to pass the sweep's
        // own check.
        if (SweepId(design) == id && CheckSweep(design).empty()) {
            return design;
        }
    }
    return std::nullopt;
}

} // namespace zorvane

/*
 * Turns a CSV or .npy file into a ReturnsMatrix, or throws an error that tells what is wrong with
 * the input. ReadReturns opens the path and picks a parser by the extension. The CSV path reads
 * chunks and feeds them to CsvReader, a state machine that keeps its place between chunks, stores
 * numbers as their fields end and settles each row at the line's end; Finish must follow the last
 * chunk, as it closes an open row and sets the matrix's size. The .npy path checks the header
 * first, then reads the values in one block and keeps their layout.
 */
#include "research/matrix_file.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <limits>
#include <stdexcept>

namespace zorvane::research {

namespace {

std::string Lower(std::string s) {
    for (char& c : s) {
        // The cast matters: tolower is undefined for a negative char, which a byte above 127 is
        // where char is signed.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// Only spaces and tabs go. A string of blanks alone ends with a equal to b and gives an empty
// string, which the callers test for.
std::string Trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) {
        ++a;
    }
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) {
        --b;
    }
    return s.substr(a, b - a);
}

// A field as a finite number: surrounding blanks and one leading + allowed.
enum class Number { kOk, kNotNumber, kNotFinite };
// The whole field must be used up: "2020-01-02" stops from_chars at the first dash and is
// kNotNumber, so a date is not read as 2020. Blanks and the plus sign are taken off first because
// from_chars accepts neither before a number. Use out only when the result is kOk.
Number ParseNumber(const char* begin, const char* end, double& out) {
    while (begin < end && (*begin == ' ' || *begin == '\t')) {
        ++begin;
    }
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) {
        --end;
    }
    if (begin < end && *begin == '+') {
        ++begin;
    }
    if (begin == end) {
        return Number::kNotNumber;
    }
    const auto [at, error] = std::from_chars(begin, end, out);
    if (error != std::errc() || at != end) {
        // Out of range (1e999) reads as infinite.
        if (error == std::errc::result_out_of_range && at == end) {
            return Number::kNotFinite;
        }
        return Number::kNotNumber;
    }
    return std::isfinite(out) ? Number::kOk : Number::kNotFinite;
}

std::string Quoted(const std::string& s) {
    const std::string shown = s.size() > 40 ? s.substr(0, 40) + "..." : s;
    return "\"" + shown + "\"";
}

// The CSV reader: fields handed over as they end, a row at a time.
class CsvReader {
public:
    explicit CsvReader(ReturnsMatrix& out) : out_(out) {}

    // May be called with the next piece cut at any byte: state_, field_ and the counters carry
    // over, so a field, a doubled quote or a row can be split between two calls.
    void Feed(const char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            const char c = data[i];
            if (state_ == State::kQuoted) {
                if (c == '"') {
                    state_ = State::kQuoteInQuoted;
                } else {
                    line_ += c == '\n' ? 1 : 0;
                    field_ += c;
                }
                continue;
            }
            // A quote inside a quoted field is either the first of a doubled pair or the closing
            // one, and only the next character tells. A second quote adds one quote to the field
            // and goes back to the quoted state; anything else ends the quoting and falls to the
            // switch below, so a comma there still ends the field.
            if (state_ == State::kQuoteInQuoted) {
                if (c == '"') {
                    field_ += '"';
                    state_ = State::kQuoted;
                    continue;
                }
                state_ = State::kPlain;
            }
            switch (c) {
            case ',':
                EndField();
                break;
            case '\n':
                EndField();
                EndRow();
                ++line_;
                break;
            case '\r':
                break; // CRLF; a lone CR is not a field's content either
            case '"':
                // A quote opens quoting only as a field's first character; in 5"x it is kept as
                // text. quoted_ stays set after the closing quote, so an empty quoted field is not
                // mistaken for a blank line.
                if (field_.empty() && !quoted_) {
                    state_ = State::kQuoted;
                    quoted_ = true;
                    break;
                }
                field_ += c;
                break;
            default:
                field_ += c;
            }
        }
    }

    void Finish() {
        if (state_ == State::kQuoted) {
            throw MatrixError("line " + std::to_string(line_) + ": a quoted field is not closed");
        }
        // The last line may lack its newline. fields_ > 0 catches a line ending in a comma, whose
        // last field is empty but still counts.
        if (!field_.empty() || quoted_ || fields_ > 0) {
            EndField();
            EndRow();
        }
        if (!headerDone_) {
            throw MatrixError("the file is empty; a header line naming the columns comes first");
        }
        // Still undecided means that no first value was seen, so nothing points to a label column
        // and all the header's names are kept.
        if (labels_ == Labels::kUndecided) {
            labels_ = Labels::kNo; // the header alone
            Names();
        }
        out_.rows = rows_;
        out_.columns = static_cast<int>(out_.names.size());
    }

private:
    enum class State { kPlain, kQuoted, kQuoteInQuoted };

    std::string Where(int column) const {
        return "row " + std::to_string(rows_ + 1) + " (line " + std::to_string(rowLine_) +
               "), column " + std::to_string(column + 1);
    }

    // An empty, unquoted first field is ambiguous: it may be a blank line or the start of a row
    // such as ,0.1,0.2. It is held back in deferred_ and handed to Value only when a second field
    // ends, ahead of that field, so the values keep their order. EndRow drops it if nothing
    // follows.
    void EndField() {
        if (fields_ == 0) {
            rowLine_ = line_;
        }
        lastBlank_ = field_.empty() && !quoted_;
        if (!headerDone_) {
            header_.push_back(field_);
        } else if (fields_ == 0 && lastBlank_) {
            deferred_ = true; // a blank line, unless more fields follow
        } else {
            if (deferred_) {
                deferred_ = false;
                Value(std::string(), 0);
            }
            Value(field_, fields_);
        }
        ++fields_;
        field_.clear();
        quoted_ = false;
    }

    // Settles what the first column is on the first value it sees, then stores the field or
    // throws. Values go into out_ before the row's width is known; this works because a wrong
    // width makes EndRow throw, and the matrix is then not returned.
    void Value(const std::string& field, int f) {
        if (f >= static_cast<int>(header_.size())) {
            return; // counted; refused at the row's end
        }
        // Only kNotNumber makes a label column. A first value of nan or 1e999 counts as a bad
        // number, so the column is data and the value is refused below. 20240102 parses as a
        // number, so dates written like that are labels only under a name IsLabelName knows.
        if (f == 0 && labels_ == Labels::kUndecided) {
            double x = 0;
            labels_ =
                ParseNumber(field.data(), field.data() + field.size(), x) == Number::kNotNumber
                    ? Labels::kYes
                    : Labels::kNo;
            Names();
        }
        if (f == 0 && labels_ == Labels::kYes) {
            return;
        }
        double x = 0;
        switch (ParseNumber(field.data(), field.data() + field.size(), x)) {
        case Number::kOk:
            out_.values.push_back(x);
            return;
        case Number::kNotFinite:
            throw MatrixError(Where(f) + " " + Quoted(header_[static_cast<std::size_t>(f)]) + ": " +
                              Quoted(Trim(field)) +
                              " is not finite; every value must be a finite number");
        case Number::kNotNumber:
            break;
        }
        throw MatrixError(Where(f) + " " + Quoted(header_[static_cast<std::size_t>(f)]) + ": " +
                          (Trim(field).empty() ? std::string("empty")
                                               : Quoted(Trim(field)) + " is not a number") +
                          "; every value must be a finite number");
    }

    // The columns' names once it is known whether the first is a label column.
    void Names() {
        // Needs labels_ settled and must run only once, as it appends to out_.names. With a label
        // column the checks start at the second name, so the label's own name may be empty or
        // repeat another.
        const std::size_t first = labels_ == Labels::kYes ? 1 : 0;
        out_.labelColumn = first == 1;
        for (std::size_t c = first; c < header_.size(); ++c) {
            const std::string name = Trim(header_[c]);
            if (name.empty()) {
                throw MatrixError("header, column " + std::to_string(c + 1) +
                                  ": the name is empty; every column needs a name");
            }
            for (std::size_t d = first; d < c; ++d) {
                if (Trim(header_[d]) == name) {
                    throw MatrixError("header, column " + std::to_string(c + 1) + ": " +
                                      Quoted(name) + " names column " + std::to_string(d + 1) +
                                      " as well; names must differ");
                }
            }
            out_.names.push_back(name);
        }
    }

    void EndRow() {
        const int count = fields_;
        fields_ = 0;
        deferred_ = false;
        if (!headerDone_) {
            headerDone_ = true;
            if (count == 1 && Trim(header_[0]).empty()) {
                throw MatrixError("line 1: the header is empty; it names the columns");
            }
            if (IsLabelName(Lower(Trim(header_.front())))) {
                labels_ = Labels::kYes;
                Names();
            }
            return;
        }
        // A blank line holds one empty field: accepted at the end of the file only.
        if (count == 1 && lastBlank_) {
            // Becomes an error only once a full row follows, so its place is kept for the message
            // thrown below; the first of several blank lines is the one named.
            if (blankLine_ == 0) {
                blankLine_ = rowLine_;
            }
            return;
        }
        if (count != static_cast<int>(header_.size())) {
            throw MatrixError("row " + std::to_string(rows_ + 1) + " (line " +
                              std::to_string(rowLine_) + "): " + std::to_string(count) +
                              (count == 1 ? " field" : " fields") + ", the header has " +
                              std::to_string(header_.size()));
        }
        if (blankLine_ != 0) {
            throw MatrixError("line " + std::to_string(blankLine_) +
                              ": an empty line between rows; every row needs a value in every "
                              "column");
        }
        ++rows_;
    }

    ReturnsMatrix& out_;
    State state_ = State::kPlain;
    enum class Labels { kUndecided, kYes, kNo } labels_ = Labels::kUndecided;
    std::string field_;
    bool quoted_ = false;
    bool headerDone_ = false;
    bool lastBlank_ = false;
    bool deferred_ = false;
    std::vector<std::string> header_;
    int fields_ = 0;
    int rows_ = 0;
    int line_ = 1;
    int rowLine_ = 1;
    int blankLine_ = 0;
};

std::uint64_t ReadLittle(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// The value after 'key': in a .npy header dictionary, up to the next top-level comma.
std::string DictValue(const std::string& header, const std::string& key) {
    std::size_t at = header.find("'" + key + "'");
    if (at == std::string::npos) {
        at = header.find("\"" + key + "\"");
    }
    if (at == std::string::npos) {
        throw MatrixError(".npy header: no '" + key + "'");
    }
    at = header.find(':', at);
    if (at == std::string::npos) {
        throw MatrixError(".npy header: no value for '" + key + "'");
    }
    ++at;
    // Brackets are counted so that a comma inside a tuple does not end the value: from (3, 2), }
    // the result is (3, 2). A closing bracket with none open ends it too.
    int depth = 0;
    std::size_t end = at;
    for (; end < header.size(); ++end) {
        const char c = header[end];
        if (c == '(' || c == '[') {
            ++depth;
        } else if (c == ')' || c == ']') {
            if (depth == 0) {
                break;
            }
            --depth;
        } else if ((c == ',' || c == '}') && depth == 0) {
            break;
        }
    }
    return Trim(header.substr(at, end - at));
}

} // namespace

// Case is ignored but blanks are not: the name must come trimmed, as EndRow passes it.
bool IsLabelName(const std::string& name) {
    const std::string n = Lower(name);
    return n == "date" || n == "time" || n == "timestamp" || n == "index";
}

MatrixView ReturnsMatrix::View() const {
    return columnMajor ? MatrixView::ColumnMajor(values.data(), rows, columns)
                       : MatrixView::RowMajor(values.data(), rows, columns);
}

ReturnsMatrix ParseReturnsCsv(std::istream& in) {
    ReturnsMatrix out;
    CsvReader reader(out);
    std::vector<char> buffer(1 << 20);
    bool first = true;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) {
            break;
        }
        std::size_t skip = 0;
        // A byte order mark counts only at the very start, so it is looked for in the first chunk
        // alone. Left in, it would become part of the first column's name and hide a name such as
        // date.
        if (first && got >= 3 && static_cast<unsigned char>(buffer[0]) == 0xEF &&
            static_cast<unsigned char>(buffer[1]) == 0xBB &&
            static_cast<unsigned char>(buffer[2]) == 0xBF) {
            skip = 3;
        }
        first = false;
        reader.Feed(buffer.data() + skip, got - skip);
    }
    reader.Finish();
    return out;
}

ReturnsMatrix ParseReturnsNpy(std::istream& in) {
    unsigned char head[10];
    in.read(reinterpret_cast<char*>(head), 10);
    if (in.gcount() < 10 || std::memcmp(head, "\x93NUMPY", 6) != 0) {
        throw MatrixError("not a .npy file (no \\x93NUMPY at its start)");
    }
    // The ten bytes are the magic (6), the version (2) and the first two bytes of the header's
    // length. Version 1 has a two-byte length; versions 2 and 3 have four bytes, so two more are
    // read.
    const int major = head[6];
    std::uint64_t length = 0;
    if (major == 1) {
        length = ReadLittle(head + 8, 2);
    } else if (major == 2 || major == 3) {
        unsigned char more[2];
        in.read(reinterpret_cast<char*>(more), 2);
        if (in.gcount() < 2) {
            throw MatrixError(".npy file cut short in its header");
        }
        const unsigned char four[4] = {head[8], head[9], more[0], more[1]};
        length = ReadLittle(four, 4);
    } else {
        throw MatrixError(".npy format version " + std::to_string(major) +
                          " is not known; versions 1 to 3 are read");
    }
    // Checked before the string is allocated, as a damaged four-byte length could ask for nearly 4
    // GiB.
    if (length > (1u << 24)) {
        throw MatrixError(".npy header of " + std::to_string(length) + " bytes; too long");
    }
    std::string header(length, '\0');
    in.read(header.data(), static_cast<std::streamsize>(length));
    if (static_cast<std::uint64_t>(in.gcount()) < length) {
        throw MatrixError(".npy file cut short in its header");
    }
    std::string descr = DictValue(header, "descr");
    if (descr.size() >= 2 && (descr.front() == '\'' || descr.front() == '"')) {
        descr = descr.substr(1, descr.size() - 2);
    }
    bool swap = false;
    if (descr == "<f8" || (descr == "=f8" && std::endian::native == std::endian::little)) {
        swap = std::endian::native != std::endian::little;
    } else if (descr == ">f8") {
        swap = std::endian::native == std::endian::little;
    } else {
        throw MatrixError(".npy data type " + descr + ": float64 (<f8) is read, nothing else");
    }
    const std::string order = DictValue(header, "fortran_order");
    if (order != "True" && order != "False") {
        throw MatrixError(".npy header: fortran_order is " + order + ", not True or False");
    }
    std::string shape = DictValue(header, "shape");
    if (shape.size() < 2 || shape.front() != '(' || shape.back() != ')') {
        throw MatrixError(".npy header: shape " + shape + " is not a tuple");
    }
    shape = shape.substr(1, shape.size() - 2);
    std::vector<std::uint64_t> dims;
    std::size_t at = 0;
    // An empty part is skipped, so the trailing comma of (5,) leaves one dimension, not two, and
    // the count check below refuses it.
    while (at < shape.size()) {
        std::size_t comma = shape.find(',', at);
        if (comma == std::string::npos) {
            comma = shape.size();
        }
        const std::string part = Trim(shape.substr(at, comma - at));
        if (!part.empty()) {
            std::uint64_t d = 0;
            const auto [p, e] = std::from_chars(part.data(), part.data() + part.size(), d);
            if (e != std::errc() || p != part.data() + part.size()) {
                throw MatrixError(".npy header: shape entry " + part + " is not a count");
            }
            dims.push_back(d);
        }
        at = comma + 1;
    }
    if (dims.size() != 2) {
        throw MatrixError(".npy array of " + std::to_string(dims.size()) +
                          " dimensions; a 2-D array (steps x strategies) is read");
    }
    constexpr std::uint64_t kMax = std::numeric_limits<int>::max();
    // The division tests the product without overflow: for 2^31 - 1 each way, 2^40 / dims[1] is
    // 512, far less than dims[0]. The test for zero columns comes first, so nothing is divided by
    // 0.
    if (dims[0] > kMax || dims[1] > kMax ||
        (dims[1] > 0 && dims[0] > (std::uint64_t{1} << 40) / dims[1])) {
        throw MatrixError(".npy array of " + std::to_string(dims[0]) + " x " +
                          std::to_string(dims[1]) + " values is too large");
    }
    ReturnsMatrix out;
    out.rows = static_cast<int>(dims[0]);
    out.columns = static_cast<int>(dims[1]);
    out.columnMajor = order == "True";
    const std::size_t count = static_cast<std::size_t>(dims[0] * dims[1]);
    out.values.resize(count);
    // Read straight into the doubles, in the file's own order. Unlike in the CSV reader, NaN and
    // infinity are not refused here.
    in.read(reinterpret_cast<char*>(out.values.data()),
            static_cast<std::streamsize>(count * sizeof(double)));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got < count * sizeof(double)) {
        throw MatrixError(".npy file cut short: it holds " + std::to_string(got / sizeof(double)) +
                          " of the " + std::to_string(count) + " values of its " +
                          std::to_string(dims[0]) + " x " + std::to_string(dims[1]) + " array");
    }
    if (swap) {
        for (double& x : out.values) {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &x, sizeof bits);
            bits = __builtin_bswap64(bits);
            std::memcpy(&x, &bits, sizeof bits);
        }
    }
    for (int j = 0; j < out.columns; ++j) {
        out.names.push_back(std::to_string(j));
    }
    return out;
}

ReturnsMatrix ReadReturns(const std::string& path) {
    // Only a regular file: a folder, a FIFO or a device could block or stream for ever.
    std::error_code error;
    // status follows links, so a link to a regular file is accepted. If it fails or finds nothing,
    // the open below gives the reason.
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        throw std::runtime_error("it is not a regular file");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error(std::strerror(errno));
    }
    // A failed read (a disk error, /proc/self/mem) is its reason, not the end of a short file.
    in.exceptions(std::ios::badbit);
    // Only badbit throws: reaching the end of the file sets eofbit and failbit, which the parsers
    // expect on a short read and judge by gcount.
    try {
        const std::string lower = Lower(path);
        if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".npy") == 0) {
            return ParseReturnsNpy(in);
        }
        return ParseReturnsCsv(in);
    } catch (const std::ios_base::failure& failure) {
        throw std::runtime_error(failure.code().message());
    }
}

} // namespace zorvane::research

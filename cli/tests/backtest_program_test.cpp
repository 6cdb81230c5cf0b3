// `zorvane-cli backtest --prices` as a process, on inputs a user or an attacker gives: files that
// are not regular, standard input in its forms, files that break the reading rules, bytes that
// are not UTF-8 and control characters in names, and the files it reads as it always did (their
// outputs pinned in cli/tests/data).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/tests/cli_test_support.h"

namespace zorvane::cli {
namespace {

using Json = nlohmann::ordered_json;
using test::ReadFile;
using test::TempDir;

const std::string kData = ZORVANE_CLI_TEST_DATA;

/// What the program's standard input is.
struct Input {
    enum class Kind { kNull, kFile, kPipe, kTerminal, kClosed } kind = Kind::kNull;
    std::string text; // the file's path, or what the pipe carries
};

struct Ended {
    int status = -1; // the exit status, or 128 + the signal that ended it
    std::string out, err;
};

void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Runs zorvane-cli with `args` in the folder `folder`, its standard output and error into files
// of `scratch`, and waits for its end.
Ended Start(const std::vector<std::string>& args, const Input& input, const TempDir& scratch,
            const std::string& folder = ".") {
    Ended ended;
    const char* program = std::getenv("ZORVANE_CLI");
    if (program == nullptr) {
        ADD_FAILURE() << "ZORVANE_CLI is not set";
        return ended;
    }
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const std::string outPath = scratch / "stdout", errPath = scratch / "stderr";

    int pipeEnds[2] = {-1, -1};
    int terminal = -1, terminalMain = -1;
    if (input.kind == Input::Kind::kPipe) {
        // Small enough for the pipe's buffer: written whole before the program starts.
        EXPECT_LT(input.text.size(), 60000u);
        EXPECT_EQ(::pipe(pipeEnds), 0);
        EXPECT_EQ(::write(pipeEnds[1], input.text.data(), input.text.size()),
                  static_cast<ssize_t>(input.text.size()));
        ::close(pipeEnds[1]);
    } else if (input.kind == Input::Kind::kTerminal) {
        terminalMain = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(terminalMain, 0) << std::strerror(errno);
        EXPECT_EQ(::grantpt(terminalMain), 0);
        EXPECT_EQ(::unlockpt(terminalMain), 0);
        terminal = ::open(::ptsname(terminalMain), O_RDWR | O_NOCTTY);
        EXPECT_GE(terminal, 0) << std::strerror(errno);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0) {
            ::_exit(126);
        }
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = -1;
        switch (input.kind) {
        case Input::Kind::kNull:
            in = ::open("/dev/null", O_RDONLY);
            break;
        case Input::Kind::kFile:
            in = ::open(input.text.c_str(), O_RDONLY);
            break;
        case Input::Kind::kPipe:
            in = pipeEnds[0];
            break;
        case Input::Kind::kTerminal:
            in = terminal;
            break;
        case Input::Kind::kClosed:
            break;
        }
        if (out < 0 || err < 0 || (in < 0 && input.kind != Input::Kind::kClosed)) {
            ::_exit(126);
        }
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (in >= 0) {
            ::dup2(in, 0);
        } else {
            ::close(0);
        }
        ::execv(program, argv.data());
        ::_exit(127);
    }
    for (const int fd : {pipeEnds[0], terminal, terminalMain}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ended.out = ReadFile(outPath);
    ended.err = ReadFile(errPath);
    return ended;
}

// `count` prices a line each, from 10 up.
std::string PriceLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += std::to_string(10 + i % 7) + "." + std::to_string(i % 10) + "\n";
    }
    return text;
}

// Every line of `text` prefixed: a column of other cells before the prices.
std::string WithCells(const std::string& header, const std::string& prices,
                      const std::string& before) {
    std::string text = header + "\n";
    for (std::size_t start = 0; start < prices.size();) {
        const std::size_t end = prices.find('\n', start);
        text += before + prices.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return text;
}

// The prices with a comma for the decimal point.
std::string DecimalCommas(std::string text) {
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

Json ParseJson(const std::string& text) {
    return Json::parse(text, nullptr, false);
}

// The JSON result without the file's name and column, for comparing the same prices read from
// differently written files.
Json WithoutSource(Json json) {
    json["prices"].erase("file");
    json["prices"].erase("column");
    return json;
}

// Files that are not regular, cannot be read or are too large: status 2 at once, a message that
// names --prices, the file and why, and nothing on standard output.
TEST(BacktestProgram, RefusesInputsThatAreNotRegularReadableFiles) {
    TempDir dir;
    const std::string fifo = dir / "prices.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = dir / "large.csv";
    {
        // Sparse: 65 MiB of size without 65 MiB on the disk.
        const int fd = ::open(large.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, (65 << 20)), 0);
        ::close(fd);
    }
    const std::string locked = dir / "locked.csv";
    Write(locked, PriceLines(20));
    ::chmod(locked.c_str(), 0);
    struct Case {
        std::string path;
        std::string reason;
    };
    std::vector<Case> cases = {
        {dir / "", "it is a folder, not a file"},
        {"/proc/self/mem", "Input/output error"},
        {fifo, "it is a FIFO, not a regular file (- reads standard input)"},
        {"/dev/zero", "it is a device, not a regular file (- reads standard input)"},
        {large, "it is larger than 64 MiB"},
        {dir / "missing.csv", "No such file or directory"},
        {dir / "missing/prices.csv", "No such file or directory"},
    };
    if (::geteuid() != 0) { // root reads a file whatever its mode
        cases.push_back({locked, "Permission denied"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Ended ended = Start({"backtest", "--prices", c.path, "--json"}, {}, dir);
        EXPECT_EQ(ended.status, 2);
        EXPECT_EQ(ended.err, "--prices: " + c.path + " cannot be read: " + c.reason + "\n");
        EXPECT_EQ(ended.out, "");
    }
}

// `--prices -` reads standard input when it is a file or a pipe, as it reads the same file by
// name; a terminal, a closed or an empty input is refused with the reason.
TEST(BacktestProgram, StandardInput) {
    TempDir dir;
    const std::string file = kData + "/backtest-close.csv";
    const Ended named = Start({"backtest", "--prices", file, "--json"}, {}, dir);
    ASSERT_EQ(named.status, 0) << named.err;
    const std::string note =
        "--prices: standard input: reading the column \"close\" (--column names another)\n";
    for (const Input& input :
         {Input{Input::Kind::kFile, file}, Input{Input::Kind::kPipe, ReadFile(file)}}) {
        SCOPED_TRACE(static_cast<int>(input.kind));
        const Ended ended = Start({"backtest", "--prices", "-", "--json"}, input, dir);
        EXPECT_EQ(ended.status, 0) << ended.err;
        EXPECT_EQ(ended.err, note);
        const Json json = ParseJson(ended.out);
        EXPECT_EQ(json["prices"]["file"], "-");
        EXPECT_EQ(WithoutSource(json), WithoutSource(ParseJson(named.out)));
        const Ended text = Start({"backtest", "--prices", "-"}, input, dir);
        // The first line names the file: "prices backtest-close.csv, ..." becomes "prices -, ...".
        const std::string pinned = ReadFile(kData + "/backtest-close.out.txt");
        const std::size_t comma = pinned.find(',');
        ASSERT_NE(comma, std::string::npos);
        EXPECT_EQ(text.out, "prices -" + pinned.substr(comma));
    }
    const struct {
        Input::Kind kind;
        std::string message;
    } refused[] = {
        {Input::Kind::kTerminal, "--prices: standard input cannot be read: it is a terminal; "
                                 "redirect a file or a pipe into it\n"},
        {Input::Kind::kClosed, "--prices: standard input cannot be read: it is closed\n"},
        {Input::Kind::kNull, "--prices: standard input: the file holds no prices\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.message);
        const Ended ended = Start({"backtest", "--prices", "-"}, {c.kind, ""}, dir);
        EXPECT_EQ(ended.status, 2);
        EXPECT_EQ(ended.err, c.message);
        EXPECT_EQ(ended.out, "");
    }
}

// Nothing is guessed: a value that is not a number, a second header, two columns without a
// header or a column chosen by nothing is refused, naming the line and the column.
TEST(BacktestProgram, RefusesWhatWouldBeGuessed) {
    const std::string prices = PriceLines(20);
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> extra;
        std::string message;
    } cases[] = {
        {"out of range on line 1",
         "1e400\n" + prices,
         {},
         "f line 1, column 1: \"1e400\" is out of the range of a double"},
        {"hexadecimal on line 1",
         "0x10\n" + prices,
         {},
         "f line 1, column 1: \"0x10\" is not a number"},
        {"NUL on line 1",
         std::string("\0\n", 2) + prices,
         {},
         "f line 1, column 1: a cell with characters that are not printable is not a number"},
        {"a byte order mark and NUL",
         "\xef\xbb\xbf" + std::string("\0\n", 2) + prices,
         {},
         "f line 1, column 1: a cell with characters that are not printable is not a number"},
        {"out of range later",
         "close\n" + prices + "1e400\n",
         {},
         "f line 22, column 1 (close): \"1e400\" is out of the range of a double"},
        {"too small for a double",
         "close\n1e-400\n" + prices,
         {},
         "f line 2, column 1 (close): \"1e-400\" is out of the range of a double"},
        {"decimal commas",
         DecimalCommas(prices),
         {},
         "f line 1, column 2: a second number on a line and no header line; give one number a "
         "line (decimals with a point: 100.00), or a header line naming the columns"},
        {"decimal commas under a header",
         "price\n100,00\n101,50\n",
         {},
         "f line 2: 2 cells where the header has 1"},
        {"a second header",
         "close\n10\n11\nclose\n" + prices,
         {},
         "f line 4, column 1 (close): \"close\" is not a number"},
        {"a header after numbers",
         "10\nclose\n" + prices,
         {},
         "f line 2, column 1: \"close\" is not a number"},
        {"the same name twice",
         WithCells("close,close", prices, "1,"),
         {},
         "f line 1, column 2: the name \"close\" is also that of column 1; give every column its "
         "own name"},
        {"the same name twice, another column read",
         WithCells("day,x,day", prices, "1,2,"),
         {"--column", "x"},
         "f line 1, column 3: the name \"day\" is also that of column 1; give every column its "
         "own name"},
        {"no column named like prices",
         WithCells("day,Volume", prices, "1,"),
         {},
         "f has 2 columns (day, Volume) and none of them named close, adj_close, price or value; "
         "name the column of prices"},
        {"two columns named like prices",
         WithCells("Close,price", prices, "1,"),
         {},
         "f has 2 columns (Close, price) and 2 of them named close, adj_close, price or value; "
         "name the column of prices"},
        {"a column the header lacks",
         WithCells("day,close", prices, "1,"),
         {"--column", "Close"},
         "f has no column \"Close\"; its header names day, close"},
        {"a column of a plain list",
         prices,
         {"--column", "close"},
         "f has no header line, only one number a line"},
    };
    TempDir dir;
    const std::string path = dir / "f";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write(path, c.text);
        std::vector<std::string> args = {"backtest", "--prices", "f"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Ended ended = Start(args, {}, dir, dir / "");
        EXPECT_EQ(ended.status, 2);
        const std::string option = ended.err.substr(0, ended.err.find(' ') + 1);
        EXPECT_TRUE(option == "--prices: " || option == "--column: ") << ended.err;
        EXPECT_EQ(ended.err.substr(option.size()), c.message + "\n");
        EXPECT_EQ(ended.out, "");
    }
}

// The same prices, written in ways that are read without guessing, give the same result; a
// column chosen by its name is said on standard error.
TEST(BacktestProgram, ReadsWhatIsWrittenPlainly) {
    const std::string prices = PriceLines(30);
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> extra;
        std::string note; // on standard error
    } cases[] = {
        {"one number a line", prices, {}, ""},
        {"after a byte order mark", "\xef\xbb\xbf" + prices, {}, ""},
        {"a header after a byte order mark",
         "\xef\xbb\xbf"
         "close\n" +
             prices,
         {},
         ""},
        {"one named column", "Volume\n" + prices, {}, ""},
        {"with CR LF and blank lines at the end",
         WithCells("price", prices, " ") + "\r\n \n\n",
         {},
         ""},
        {"the column named close",
         WithCells("Date,Open,Adj Close,Close", prices, "2024-01-02,1,2,"),
         {},
         "reading the column \"Close\""},
        {"adj_close in capitals",
         WithCells("date,volume,ADJ_CLOSE", prices, "x,5,"),
         {},
         "reading the column \"ADJ_CLOSE\""},
        {"value, quoted",
         WithCells("t,\"value\"", prices, "1,"),
         {},
         "reading the column \"value\""},
        {"a pandas index without a name",
         WithCells(",close", prices, "0,"),
         {},
         "reading the column \"close\""},
        {"the column given", WithCells("close,Close,mid", prices, "1,2,"), {"--column", "mid"}, ""},
    };
    TempDir dir;
    const std::string path = dir / "f";
    std::optional<Json> first;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write(path, c.text);
        std::vector<std::string> args = {"backtest", "--prices", "f", "--json"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Ended ended = Start(args, {}, dir, dir / "");
        ASSERT_EQ(ended.status, 0) << ended.err;
        EXPECT_EQ(ended.err,
                  c.note.empty() ? "" : "--prices: f: " + c.note + " (--column names another)\n");
        const Json json = ParseJson(ended.out);
        EXPECT_EQ(json["prices"]["count"], 30);
        if (!first) {
            first = WithoutSource(json);
        }
        EXPECT_EQ(WithoutSource(json), *first);
    }
}

// Files read correctly before are read as before: the outputs are pinned, byte for byte.
TEST(BacktestProgram, OutputsOfFilesReadBeforeStayTheSame) {
    TempDir dir;
    const struct {
        const char* file;
        const char* note;
    } files[] = {
        {"backtest-close.csv", "close"},
        {"backtest-list.txt", nullptr},
        {"backtest-single.csv", nullptr},
        {"backtest-ohlc.csv", "Close"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        const std::string stem = std::string(f.file).substr(0, std::string(f.file).find('.'));
        const std::string note = f.note ? "--prices: " + std::string(f.file) +
                                              ": reading the column \"" + f.note +
                                              "\" (--column names another)\n"
                                        : "";
        const Ended text = Start({"backtest", "--prices", f.file}, {}, dir, kData);
        EXPECT_EQ(text.status, 0);
        EXPECT_EQ(text.out, ReadFile(kData + "/" + stem + ".out.txt"));
        EXPECT_EQ(text.err, note);
        const Ended json = Start(
            {"backtest", "--prices", f.file, "--optimization", "ratio", "--json"}, {}, dir, kData);
        EXPECT_EQ(json.status, 0);
        EXPECT_EQ(json.out, ReadFile(kData + "/" + stem + ".out.json"));
        EXPECT_EQ(json.err, note);
    }
}

// Whether `text` holds only printable ASCII and line ends: what the tool makes of names with
// control characters and bytes that are not UTF-8, when those are its only other bytes.
bool PlainAscii(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\n' && (byte < 0x20 || byte >= 0x7f)) {
            return false;
        }
    }
    return true;
}

// Names from the file and the file's own name go out valid: JSON with U+FFFD for a byte that is
// not UTF-8, text and messages with such bytes and control characters as \xHH.
TEST(BacktestProgram, NamesWithControlCharactersAndBytesThatAreNotUtf8) {
    const std::string prices = PriceLines(20);
    const struct {
        const char* name;
        std::string file;
        std::string header;
        std::string column; // for --column; empty to let the file choose
        std::string jsonColumn;
        std::string textColumn;
    } cases[] = {
        {"a byte that is not UTF-8 in the name read", "prices.csv", "day,cl\xffose", "cl\xffose",
         "cl\xef\xbf\xbdose", "cl\\xffose"},
        {"an escape sequence in the name read", "prices.csv", "day,close\x1b[2J", "close\x1b[2J",
         "close\x1b[2J", "close\\x1b[2J"},
        {"a byte that is not UTF-8 in another name", "prices.csv", "d\xfe\xff,close", "", "close",
         "close"},
        {"both in the file's name", "p\x1b]0;x\x07\xff.csv", "day,close", "", "close", "close"},
        {"a C1 control in the file's name",
         "p\xc2\x9b"
         "31m.csv",
         "day,close", "", "close", "close"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write(dir / c.file, WithCells(c.header, prices, "1,"));
        std::vector<std::string> args = {"backtest", "--prices", c.file};
        if (!c.column.empty()) {
            args.insert(args.end(), {"--column", c.column});
        }
        const Ended text = Start(args, {}, dir, dir / "");
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_TRUE(PlainAscii(text.out)) << text.out;
        EXPECT_TRUE(PlainAscii(text.err)) << text.err;
        EXPECT_NE(text.out.find(", column " + c.textColumn + ": 20 prices"), std::string::npos)
            << text.out;
        args.push_back("--json");
        const Ended json = Start(args, {}, dir, dir / "");
        ASSERT_EQ(json.status, 0) << json.err;
        const Json parsed = ParseJson(json.out);
        ASSERT_FALSE(parsed.is_discarded()) << json.out;
        EXPECT_EQ(parsed["prices"]["column"], c.jsonColumn);
        EXPECT_EQ(parsed["prices"]["count"], 20);
        // A refusal that quotes the names escapes them too.
        const Ended refused =
            Start({"backtest", "--prices", c.file, "--column", "none"}, {}, dir, dir / "");
        EXPECT_EQ(refused.status, 2);
        EXPECT_TRUE(PlainAscii(refused.err)) << refused.err;
    }
    // A file's name with such bytes in the message about a file that is not there.
    const Ended missing = Start({"backtest", "--prices", "no\x1b[2J\xff.csv"}, {}, dir, dir / "");
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err,
              "--prices: no\\x1b[2J\\xff.csv cannot be read: No such file or directory\n");
}

// The other commands' texts and every refusal escape what they quote from files and arguments
// as backtest does: estimate's column names, a sweep id from a hand-made part, an argument's
// value (each went out raw, an escape sequence reaching the terminal).
TEST(BacktestProgram, OtherTextsAndRefusalsEscapeNamesToo) {
    TempDir dir;
    std::string returns = "a\x1b[2J,b\xff\n";
    for (int t = 0; t < 40; ++t) {
        returns += std::to_string(t % 3) + "," + std::to_string(t % 5) + "\n";
    }
    Write(dir / "returns.csv", returns);
    Write(dir / "twice.csv", "\x1b[2J,\x1b[2J\n1,2\n");
    const Ended sweep = Start({"sweep", "--vary", "noise=0.1,0.2", "--sample-volume", "2",
                               "--length", "40", "--out", "part.csv"},
                              {}, dir, dir / "");
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    std::string part = ReadFile(dir / "part.csv");
    const std::size_t row = part.find('\n') + 1;
    part.replace(row, part.find(',', row) - row, "id\x1b]0;x\x07\xfe");
    Write(dir / "other.csv", part);
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string says; // in standard output for a run, standard error for a refusal
    } cases[] = {
        {"estimate's text", {"estimate", "--returns", "returns.csv"}, 0, "b\\xff"},
        {"estimate's refusal", {"estimate", "--returns", "twice.csv"}, 2, "\\x1b[2J"},
        {"a part's sweep id",
         {"sweep", "--merge", "part.csv", "other.csv", "--out", "m.csv"},
         2,
         "id\\x1b]0;x\\x07\\xfe"},
        {"an argument's value",
         {"sweep", "--vary", "generator=\x1b[2J\xff", "--out", "g.csv"},
         2,
         "\\x1b[2J\\xff is not accepted"},
        {"a command's name", {"\x1b[2J"}, 2, "'\\x1b[2J' is not a command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Ended ended = Start(c.args, {}, dir, dir / "");
        EXPECT_EQ(ended.status, c.status) << ended.err;
        EXPECT_TRUE(PlainAscii(ended.out)) << ended.out;
        EXPECT_TRUE(PlainAscii(ended.err)) << ended.err;
        EXPECT_NE((c.status == 0 ? ended.out : ended.err).find(c.says), std::string::npos)
            << ended.out << ended.err;
    }
    // The JSON keeps the names, bytes that are not UTF-8 replaced.
    const Ended json = Start({"estimate", "--returns", "returns.csv", "--json"}, {}, dir, dir / "");
    ASSERT_EQ(json.status, 0) << json.err;
    const Json parsed = ParseJson(json.out);
    ASSERT_FALSE(parsed.is_discarded()) << json.out;
    EXPECT_EQ(parsed["names"], Json::array({"a\x1b[2J", "b\xef\xbf\xbd"}));
}

} // namespace
} // namespace zorvane::cli

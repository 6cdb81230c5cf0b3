// The reading rules of CSV files of numbers on their own, beyond what the price series uses: a
// table of files with what each is split into or why it is refused, the numbers of a column, the
// whole input files (regular, bounded, never blocking) and text as messages show it.
#include "io/number_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/read_file.h"

namespace zorvane {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Accepted files are compared in full and refused ones only by how the reason starts. Each case
// sets its own row limit, so the limit is tested together with blank lines and with and without a
// header.
TEST(NumberTable, SplitsFilesByTheRules) {
    const struct {
        const char* name;
        std::string text;
        std::size_t maxRows;
        std::vector<std::string> names;
        Rows rows;
        // True only when a row with content follows the rows kept: with a limit of 2, "1\n2\n\n
        // \n" gives false, because blank lines are no rows, and "h\n1\n2\n3\n\n" gives true.
        bool moreRows;
    } accepted[] = {
        {"numbers only, several a line", "1,2\n3,4\n", 10, {}, {{"1", "2"}, {"3", "4"}}, false},
        {"a byte order mark and CR LF",
         "\xef\xbb\xbf"
         "a, \"b\" \r\n1,2\r\n",
         10,
         {"a", "b"},
         {{"1", "2"}},
         false},
        {"a header of names and empty cells",
         ",x,\n1,2,3\n",
         10,
         {"", "x", ""},
         {{"1", "2", "3"}},
         false},
        {"a name after numbers makes a header", "1,n\n2,3\n", 10, {"1", "n"}, {{"2", "3"}}, false},
        {"blank lines only", "\n \n\t\n", 10, {}, {}, false},
        {"blank lines at the end past the rows kept", "1\n2\n\n \n", 2, {}, {{"1"}, {"2"}}, false},
        {"a row past those kept", "h\n1\n2\n3\n\n", 2, {"h"}, {{"1"}, {"2"}}, true},
        {"a row past those kept, no header", "1\n2\n3\n", 2, {}, {{"1"}, {"2"}}, true},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.name);
        CsvLimits limits;
        limits.maxRows = c.maxRows;
        const Result<CsvCells> cells = ReadCsvCells(c.text, limits);
        // This must be an ASSERT: the lines below read through the Result, which asserts that it
        // holds a value.
        ASSERT_TRUE(cells) << cells.error();
        EXPECT_EQ(cells->names, c.names);
        EXPECT_EQ(cells->rows, c.rows);
        EXPECT_EQ(cells->moreRows, c.moreRows);
        // The width is that of the rows, and 0 when there are none, as for the file of blank
        // lines.
        EXPECT_EQ(cells->columns, c.rows.empty() ? 0u : c.rows.front().size());
    }
    const struct {
        const char* name;
        std::string text;
        // The start of the reason. In the last case 4096 digits and the CR make 4097 bytes, so a
        // CR before the line feed counts towards the length of a line.
        std::string reason;
    } refused[] = {
        {"the same name twice", "a,b,a\n1,2,3\n",
         "line 1, column 3: the name \"a\" is also that of column 1; give every column its own "
         "name"},
        {"the same name, quoted once", "a,\"a\"\n1,2\n", "line 1, column 2: the name \"a\""},
        {"a short row", "a,b\n1,2\n3\n", "line 3: 1 cell where the header has 2"},
        {"a long row without a header", "1\n2,3\n", "line 2: 2 cells where line 1 has 1"},
        {"a line too long", "a\n" + std::string(4097, '1') + "\n", "line 2: longer than 4096"},
        {"a line too long but for its CR", "a\n" + std::string(4096, '1') + "\r\n",
         "line 2: longer than 4096"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        CsvLimits limits;
        limits.maxRows = 10;
        const Result<CsvCells> cells = ReadCsvCells(c.text, limits);
        ASSERT_FALSE(cells);
        // rfind with position 0 can match only at the very start, so this is a test for a prefix.
        EXPECT_EQ(cells.error().rfind(c.reason, 0), 0u) << cells.error();
    }
}

TEST(NumberTable, NumbersOfAColumn) {
    CsvLimits limits;
    limits.maxRows = 10;
    // Spaces around a number, a leading plus and an exponent are all taken. The values are
    // compared exactly with ==, for which -0.0 and 0.0 are equal.
    const Result<CsvCells> cells = ReadCsvCells("t,v\nx, +1.5 \ny,1e-3\nz,-0\n", limits);
    ASSERT_TRUE(cells);
    const Result<std::vector<double>> values = ReadNumberColumn(*cells, 1);
    ASSERT_TRUE(values);
    EXPECT_EQ(*values, (std::vector<double>{1.5, 0.001, -0.0}));
    EXPECT_EQ(ReadNumberColumn(*cells, 0).error(), "line 2, column 1 (t): \"x\" is not a number");
    // Cells that the splitting lets through and the number reading refuses. Quotes are removed
    // from a name in the header but stay part of a cell below it, so "1" in quotes is no number. A
    // long cell is shown cut short, and one with a control character is not shown at all.
    for (const auto& [cell, reason] : std::vector<std::pair<std::string, std::string>>{
             {"1e400", "\"1e400\" is out of the range of a double"},
             {"-1e400", "\"-1e400\" is out of the range of a double"},
             {"0x10", "\"0x10\" is not a number"},
             {"1.5.2", "\"1.5.2\" is not a number"},
             {"++1", "\"++1\" is not a number"},
             {"1 2", "\"1 2\" is not a number"},
             {"\"1\"", "\"\"1\"\" is not a number"},
             {std::string(50, '7') + "x",
              "\"7777777777777777777777777777777777777777...\" is not a number"},
             {"1\x7f", "a cell with characters that are not printable is not a number"},
         }) {
        SCOPED_TRACE(cell);
        const Result<CsvCells> one = ReadCsvCells("v\n" + cell + "\n", limits);
        ASSERT_TRUE(one);
        EXPECT_EQ(ReadNumberColumn(*one, 0).error(), "line 2, column 1 (v): " + reason);
    }
    // A reason that starts with a line number follows the file name after a space; another one
    // follows after a colon.
    EXPECT_EQ(Locate("f", "line 2, column 1: x"), "f line 2, column 1: x");
    EXPECT_EQ(Locate("f", "no prices"), "f: no prices");
}

// Valid UTF-8 that can be printed stays as it is, and other bytes become \xNN one by one. U+009B
// is valid UTF-8 (c2 9b) but a control character, so both its bytes are escaped. A backslash is
// not doubled, so the result cannot be turned back into the original without doubt.
TEST(NumberTable, PrintableText) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"close", "close"},
        {"Schlusskurs \xc3\xbc \xe6\x94\xb6 \xf0\x9f\x93\x88",
         "Schlusskurs \xc3\xbc \xe6\x94\xb6 \xf0\x9f\x93\x88"},
        {"a\x1b[2Jb", "a\\x1b[2Jb"},
        {std::string("n\0l", 3), "n\\x00l"},
        {"tab\there", "tab\\x09here"},
        {"del\x7f", "del\\x7f"},
        {"c1 \xc2\x9b", "c1 \\xc2\\x9b"},
        {"bad \xff\xfe", "bad \\xff\\xfe"},
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
        {"past U+10FFFF \xf4\x90\x80\x80", "past U+10FFFF \\xf4\\x90\\x80\\x80"},
        {"cut short \xe6\x94", "cut short \\xe6\\x94"},
        {"back\\slash", "back\\slash"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PrintableText(c.text), c.shown);
    }
}

// A new folder under the system's temporary one for each object, removed with its contents at the
// end of the scope.
class Folder {
public:
    Folder() {
        // mkdtemp writes the final name over the X's in place, so it needs a string of its own
        // that can be changed.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zorvane-read-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~Folder() {
        // With an error code remove_all reports a failure instead of throwing it; an exception
        // leaving a destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(ReadInputFile, ReadsRegularFilesUpToTheLimit) {
    Folder folder;
    const std::string file = folder / "f";
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before it is read.
    std::ofstream(file, std::ios::binary) << std::string(100, 'x');
    // The limit is inclusive: 100 bytes pass at 100 and are refused at 99.
    EXPECT_EQ(*ReadInputFile(file, 100), std::string(100, 'x'));
    EXPECT_EQ(ReadInputFile(file, 99).error(), "it is larger than 99 bytes");
    EXPECT_EQ(ReadInputFile(file, std::size_t{1} << 20).value().size(), 100u);
    // A file whose size the system gives as 0 is bounded by what is read.
    const Result<std::string> status = ReadInputFile("/proc/self/status", 1 << 20);
    ASSERT_TRUE(status) << status.error();
    EXPECT_NE(status->find("Pid:"), std::string::npos);
    // The size of 0 passes the check made after the open, so this refusal comes from ReadBounded,
    // once its first read has brought more than 10 bytes.
    EXPECT_EQ(ReadInputFile("/proc/self/status", 10).error(), "it is larger than 10 bytes");

    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        // A folder can be opened for reading, so its reason comes from the check of the type.
        // /proc/self/mem passes as a regular file of size 0 and fails only when read at address 0,
        // which covers a read that fails after a good open.
        std::string path, reason;
    } refused[] = {
        {folder.path(), "it is a folder, not a file"},
        {fifo, "it is a FIFO, not a regular file"}, // refused at once, with no writer
        {"/dev/null", "it is a device, not a regular file"},
        {folder / "none", "No such file or directory"},
        {"", "the name is empty"},
        {"/proc/self/mem", "Input/output error"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        const Result<std::string> read = ReadInputFile(c.path, 1 << 20);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.reason);
    }
}

} // namespace
} // namespace zorvane

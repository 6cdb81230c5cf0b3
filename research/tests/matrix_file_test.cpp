/*
 * Feeds small in-memory CSV and .npy texts to the two returns parsers and checks both what they
 * accept and how they word a refusal. Accepted inputs are parsed directly, so an unexpected
 * MatrixError fails the test; refused ones go through a helper that turns the exception into a
 * string to search. The .npy inputs are built byte by byte, which lets a test declare a type or
 * shape that disagrees with the data, or cut the file at a chosen byte.
 */
#include "research/matrix_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace zorvane::research {
namespace {

// Only MatrixError is caught: another exception type escapes and fails the calling test.
std::string Error(const std::string& text, bool npy = false) {
    std::istringstream in(text);
    try {
        npy ? ParseReturnsNpy(in) : ParseReturnsCsv(in);
    } catch (const MatrixError& e) {
        return e.what();
    }
    // Contains none of the phrases searched for, so wrongly accepted text fails the check and
    // shows up as such in the CSV failure output.
    return "(accepted)";
}

TEST(ReturnsCsvTest, AcceptedForms) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> names;
        std::vector<double> values;
        bool labels;
    };
    // The byte-order mark has a literal of its own because a hex escape takes every hex digit
    // after it, and the "a" of the header is one. Where a label column is found, its heading is
    // absent from the names and its cells from the values.
    const Case cases[] = {
        {"plain", "a,b\n1,2\n3,4\n", {"a", "b"}, {1, 2, 3, 4}, false},
        {"no final line end", "a,b\n1,2\n3,4", {"a", "b"}, {1, 2, 3, 4}, false},
        {"CRLF and a BOM",
         "\xEF\xBB\xBF"
         "a,b\r\n1,2\r\n3,4\r\n",
         {"a", "b"},
         {1, 2, 3, 4},
         false},
        {"date column",
         "Date,a,b\n2024-01-02,1,2\n2024-01-03,3,4\n",
         {"a", "b"},
         {1, 2, 3, 4},
         true},
        {"index column of numbers", "index,a,b\n0,1,2\n1,3,4\n", {"a", "b"}, {1, 2, 3, 4}, true},
        {"first column of words", "day,a,b\nmon,1,2\ntue,3,4\n", {"a", "b"}, {1, 2, 3, 4}, true},
        {"quoted fields",
         "\"x, y\",\"say \"\"b\"\"\"\n\"1.5\", -2e-3\n+3,4\n",
         {"x, y", "say \"b\""},
         {1.5, -2e-3, 3, 4},
         false},
        {"quoted name across lines", "\"a\nb\",c\n1,2\n", {"a\nb", "c"}, {1, 2}, false},
        {"trailing blank lines", "a,b\n1,2\n\n\r\n", {"a", "b"}, {1, 2}, false},
        {"blanks around names and values", " a ,b \n 1 ,\t2\n", {"a", "b"}, {1, 2}, false},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        const ReturnsMatrix m = ParseReturnsCsv(in);
        EXPECT_EQ(m.names, c.names) << c.what;
        EXPECT_EQ(m.values, c.values) << c.what;
        EXPECT_EQ(m.labelColumn, c.labels) << c.what;
        EXPECT_EQ(m.columns, static_cast<int>(c.names.size())) << c.what;
        // With the columns already checked, this fixes the row count: 4 values under 2 names means
        // 2 rows.
        EXPECT_EQ(m.rows * m.columns, static_cast<int>(c.values.size())) << c.what;
    }
}

TEST(ReturnsCsvTest, RefusalsNameRowAndColumn) {
    struct Case {
        std::string text;
        std::string says;
    };
    const Case cases[] = {
        {"a,b\n1,2\n3\n", "row 2 (line 3): 1 field, the header has 2"},
        {"a,b\n1,2\n3,4,5\n", "row 2 (line 3): 3 fields, the header has 2"},
        {"a,b\n1,2\n3,x\n", "row 2 (line 3), column 2 \"b\": \"x\" is not a number"},
        {"a,b\n1,2\n3,\n", "row 2 (line 3), column 2 \"b\": empty"},
        {"a,b\n1,2\n,3\n", "row 2 (line 3), column 1 \"a\": empty"},
        {"a,b\n1,nan\n", "row 1 (line 2), column 2 \"b\": \"nan\" is not finite"},
        {"a,b\n1,-inf\n", "\"-inf\" is not finite"},
        {"a,b\n1,1e999\n", "\"1e999\" is not finite"},
        {"d,a,b\nx,1,2\ny,1,z\n", "row 2 (line 3), column 3 \"b\": \"z\" is not a number"},
        {"a,a\n1,2\n", "header, column 2: \"a\" names column 1 as well"},
        {"a,\n1,2\n", "header, column 2: the name is empty"},
        {"a,b\n1,2\n\n3,4\n", "line 3: an empty line between rows"},
        {"a,\"b\n1,2\n", "a quoted field is not closed"},
        {"", "the file is empty"},
        {"\r\n1,2\n", "line 1: the header is empty"},
    };
    for (const Case& c : cases) {
        const std::string e = Error(c.text);
        EXPECT_NE(e.find(c.says), std::string::npos) << c.text << " -> " << e;
    }
}

// A .npy file: version 1 header padded to 64 bytes, then the data.
std::string Npy(const std::string& descr, bool fortran, const std::string& shape,
                const std::vector<double>& data, std::size_t keepBytes = SIZE_MAX,
                bool bigEndian = false) {
    std::string header = "{'descr': '" + descr +
                         "', 'fortran_order': " + (fortran ? "True" : "False") +
                         ", 'shape': " + shape + ", }";
    // The 10 bytes are the magic string, version and length field; the 1 is the newline still to
    // come. For '<f8', False and (3, 2) the text is 59 characters, so 58 spaces bring the total to
    // 128.
    while ((10 + header.size() + 1) % 64 != 0) {
        header += ' ';
    }
    header += '\n';
    std::string out = "\x93NUMPY";
    out += '\x01';
    // Appended as a char, since a string literal holding only a zero byte would add nothing.
    out += '\x00';
    // The length is little-endian, low byte first, and counts the padding and newline.
    out += static_cast<char>(header.size() & 0xff);
    out += static_cast<char>(header.size() >> 8);
    out += header;
    for (double x : data) {
        std::uint64_t bits = 0;
        // Copies the host's byte order, so "<f8" is truthful on a little-endian host and the swap
        // below gives ">f8".
        std::memcpy(&bits, &x, sizeof bits);
        if (bigEndian) {
            bits = __builtin_bswap64(bits);
        }
        out.append(reinterpret_cast<const char*>(&bits), sizeof bits);
    }
    // Keeps the whole header and at most keepBytes of data. The inner minimum also stops the
    // SIZE_MAX default from overflowing the sum.
    return out.substr(0, std::min(out.size(), out.size() - data.size() * 8 +
                                                  std::min(keepBytes, data.size() * 8)));
}

TEST(ReturnsNpyTest, BothOrdersAndEndiannesses) {
    const std::vector<double> rowMajor = {1, 2, 3, 4, 5, 6}; // 3 x 2
    // The same matrix stored column by column: 1, 3, 5 and then 2, 4, 6.
    const std::vector<double> columnMajor = {1, 3, 5, 2, 4, 6};
    for (int form = 0; form < 3; ++form) {
        const std::string file = form == 0 ? Npy("<f8", false, "(3, 2)", rowMajor)
                                 : form == 1
                                     ? Npy("<f8", true, "(3, 2)", columnMajor)
                                     : Npy(">f8", false, "(3, 2)", rowMajor, SIZE_MAX, true);
        std::istringstream in(file);
        const ReturnsMatrix m = ParseReturnsNpy(in);
        // Fatal checks, because the loops below index by these sizes.
        ASSERT_EQ(m.rows, 3);
        ASSERT_EQ(m.columns, 2);
        // The format carries no column names, so positions from 0 stand in.
        EXPECT_EQ(m.names, (std::vector<std::string>{"0", "1"}));
        const MatrixView v = m.View();
        for (int t = 0; t < 3; ++t) {
            for (int j = 0; j < 2; ++j) {
                EXPECT_EQ(v.At(t, j), rowMajor[static_cast<std::size_t>(t * 2 + j)]) << form;
            }
        }
    }
}

TEST(ReturnsNpyTest, Refusals) {
    const std::vector<double> six = {1, 2, 3, 4, 5, 6};
    // 40 of the 48 data bytes are kept, which is 5 whole doubles.
    EXPECT_NE(
        Error(Npy("<f8", false, "(3, 2)", six, 40), true).find("cut short: it holds 5 of the 6"),
        std::string::npos);
    // The data are still doubles here; only the declared type differs.
    EXPECT_NE(Error(Npy("<i8", false, "(3, 2)", six), true).find("data type <i8"),
              std::string::npos);
    EXPECT_NE(Error(Npy("<f4", false, "(3, 2)", six), true).find("float64"), std::string::npos);
    EXPECT_NE(Error(Npy("<f8", false, "(6,)", six), true).find("1 dimensions; a 2-D array"),
              std::string::npos);
    EXPECT_NE(Error(Npy("<f8", false, "(1, 3, 2)", six), true).find("3 dimensions"),
              std::string::npos);
    EXPECT_NE(Error("a,b\n1,2\n", true).find("not a .npy file"), std::string::npos);
    // 30 bytes end 20 characters into the header text, before the shape.
    EXPECT_NE(
        Error(Npy("<f8", false, "(3, 2)", six).substr(0, 30), true).find("cut short in its header"),
        std::string::npos);
}

} // namespace
} // namespace zorvane::research

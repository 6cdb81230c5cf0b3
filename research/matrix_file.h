// Reading a matrix of per-step returns (T rows, oldest first, by N columns) for the matrix
// estimate, from a CSV file or a NumPy .npy file.
//
// CSV: one header line naming the columns, then one line per step. A first column whose name is
// date, time, timestamp or index (any case), or whose first value is not a number, is a label
// column and is not read. Fields may be quoted ("a, b" and "" for a quote, also across lines); a
// byte order mark is skipped and CRLF line ends are accepted. Refused, naming the row and the
// column: a row with more or fewer fields than the header, a value that is not a number, NaN or
// infinity, an empty or repeated column name.
//
// .npy: a 2-D array of float64 (little or big endian, C or Fortran order), read without
// converting; refused when it is not 2-D float64 or is cut short. Its columns are named 0 ..
// N-1.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "research/matrix_estimate.h"

namespace zorvane::research {

struct ReturnsMatrix {
    int rows = 0;
    int columns = 0;
    std::vector<double> values; // rows x columns, row by row unless columnMajor
    bool columnMajor = false;
    std::vector<std::string> names; // per column
    bool labelColumn = false;       // a CSV's first column was taken as labels

    MatrixView View() const;
};

/// Reads `path`: .npy by its extension (any case), else CSV. Throws MatrixError naming the
/// problem (the caller adds the file), std::runtime_error with the reason ("it is not a regular
/// file", "No such file or directory", "Input/output error") when it cannot be opened or read.
ReturnsMatrix ReadReturns(const std::string& path);
ReturnsMatrix ParseReturnsCsv(std::istream& in);
ReturnsMatrix ParseReturnsNpy(std::istream& in);

/// The names a CSV header may give a label column.
bool IsLabelName(const std::string& name);

} // namespace zorvane::research

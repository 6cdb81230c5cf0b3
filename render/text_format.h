// printf-style formatting into a std::string, for the labels and figures of the charts.
#pragma once

#include <string>

namespace zorvane {

/// The text printf would write for `format` and the arguments, of any length.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// A count and its noun, the singular for one: "1 pair", "2 pairs", "0 pairs".
std::string CountText(long long count, const char* one, const char* many);

/// One number by a printf conversion ("%5.2f"); a value that is not a number reads "n/a",
/// right-aligned in the conversion's width.
std::string FormatNumber(const char* format, double value);

} // namespace zorvane

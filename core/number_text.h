// Numbers as text, as every field and option reads and writes them: the blanks around a text,
// strict whole and decimal numbers, and the shortest and plain forms of a value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvane {

/// Plain decimal display of a value, as the dialogs show it: 100, 0.1, 10.3, 0.09, 0, 0.01.
/// Shortest text that reads back to the same double.
std::string FormatPlain(double value);

/// The text without the blanks (space, tab, CR, LF, form feed, vertical tab) around it.
std::string_view TrimBlanks(std::string_view text);

/// Shortest text that reads back to the same double, with an exponent where that is shorter:
/// "nan" for any value that is not a number (whatever its sign bit), "inf" and "-inf".
std::string FormatShortest(double value);

// The strict readers of the field table (core/params.cpp); each reads the text as given, the
// caller having trimmed its blanks.
namespace number_text {

/// Optional sign and digits only; the value must fit a 64-bit signed integer.
std::optional<std::int64_t> ParseInteger(std::string_view text);
/// Optional sign and digits only; the value must fit a 32-bit signed integer.
std::optional<double> ParseWhole(std::string_view text);
/// A decimal number in general notation; a single leading '+' is allowed as for whole numbers.
std::optional<double> ParseDouble(std::string_view text);
/// A number too near 0 for a double ("1e-400"): from_chars refuses it as out of range like one
/// too large, told apart by a negative exponent or a zero whole part.
bool Underflows(std::string_view text);

} // namespace number_text

} // namespace zorvane

// Numbers as text: the blanks around a field's text, whole and decimal numbers read strictly,
// and the shortest and plain forms a value is written in.
#include "core/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace zorvane {

std::string_view TrimBlanks(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

namespace number_text {

// Optional sign and digits only; the value must fit a 64-bit signed integer.
std::optional<std::int64_t> ParseInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    for (const char ch : text) {
        if (ch < '0' || ch > '9') {
            return std::nullopt;
        }
    }
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    constexpr std::uint64_t kMost = std::numeric_limits<std::int64_t>::max();
    if (magnitude > (negative ? kMost + 1 : kMost)) {
        return std::nullopt;
    }
    // -2^63 has no positive counterpart: negate in unsigned arithmetic.
    return negative ? static_cast<std::int64_t>(0 - magnitude)
                    : static_cast<std::int64_t>(magnitude);
}

// Optional sign and digits only; the value must fit a 32-bit signed integer.
std::optional<double> ParseWhole(std::string_view text) {
    const std::optional<std::int64_t> value = ParseInteger(text);
    if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<double>(*value);
}

// A decimal number in general notation; a single leading '+' is allowed as for whole numbers.
std::optional<double> ParseDouble(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    double value = 0.0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// A number too near 0 for a double ("1e-400"): from_chars refuses it as out of range like one
// too large, told apart by a negative exponent or a zero whole part.
bool Underflows(std::string_view text) {
    double ignored = 0.0;
    const char* first = text.data() + (!text.empty() && (text[0] == '+' || text[0] == '-'));
    const auto [end, ec] =
        std::from_chars(first, text.data() + text.size(), ignored, std::chars_format::general);
    if (ec != std::errc::result_out_of_range || end != text.data() + text.size()) {
        return false;
    }
    const auto exponent = text.find_first_of("eE");
    if (exponent != std::string_view::npos && exponent + 1 < text.size() &&
        text[exponent + 1] == '-') {
        return true;
    }
    const std::string_view whole = text.substr(0, text.find_first_of(".eE"));
    return whole.find_first_of("123456789") == std::string_view::npos;
}

} // namespace number_text

std::string FormatShortest(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string FormatPlain(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    char buffer[400];
    const double magnitude = std::fabs(value);
    // Fixed notation for ordinary magnitudes; the shortest form (maybe with exponent) otherwise.
    const bool fixed = value == 0.0 || (magnitude >= 1e-6 && magnitude < 1e16);
    const auto result =
        fixed ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
              : std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace zorvane

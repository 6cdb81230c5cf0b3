#include "core/params.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace zorvane {

namespace {

constexpr FieldSpec kFields[] = {
    {Record::Sim,
     "m_nLength",
     "length",
     "Length row",
     1000,
     FieldKind::Long,
     true,
     10,
     1050,
     {nullptr, nullptr}},
    {Record::Sim,
     "m_dNoise",
     "noise",
     "Noise variation",
     1007,
     FieldKind::Double,
     true,
     -1,
     10000,
     {nullptr, nullptr}},
    {Record::Sim,
     "m_dSeedPrice",
     "seed_price",
     "Seed price",
     1008,
     FieldKind::Double,
     false,
     0,
     0,
     {nullptr, nullptr}},
    {Record::Sim,
     "m_dLambda",
     "lambda",
     "Lambda",
     1003,
     FieldKind::Double,
     false,
     0,
     0,
     {nullptr, nullptr}},
    {Record::Sim,
     "m_dAngleAverage",
     "angle_average",
     "Angle average",
     1006,
     FieldKind::Double,
     false,
     0,
     0,
     {nullptr, nullptr}},
    {Record::Sim,
     "m_dAngleVariation",
     "angle_variation",
     "Angle variation",
     1005,
     FieldKind::Double,
     false,
     0,
     0,
     {nullptr, nullptr}},
    {Record::Sim,
     "m_nOptimType",
     "optimization",
     "Type of optimization",
     1011,
     FieldKind::Radio,
     true,
     0,
     1,
     {"profit", "profit/drawndown"}},
    {Record::Sim, "m_nShow", "show", "Show", 1018, FieldKind::Radio, true, 0, 1, {"base", "test"}},
    {Record::Hist,
     "m_nSampleVolume",
     "sample_volume",
     "Sample volume",
     1022,
     FieldKind::Long,
     true,
     1,
     2006,
     {nullptr, nullptr}},
    {Record::Hist,
     "m_nHistSize",
     "hist_size",
     "Histogram size",
     1023,
     FieldKind::Int,
     true,
     1,
     113,
     {nullptr, nullptr}},
};
constexpr std::size_t kSimCount = 8;

bool IsWhole(FieldKind kind) {
    return kind == FieldKind::Long || kind == FieldKind::Int;
}

std::string_view Trim(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// Optional sign and digits only; the value must fit a 32-bit signed integer.
std::optional<double> ParseWhole(std::string_view text) {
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
    const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
    if (magnitude > limit) {
        return std::nullopt;
    }
    const double value = static_cast<double>(magnitude);
    return negative ? -value : value;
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

std::optional<double> ParseRadio(const FieldSpec& field, std::string_view text) {
    for (int index = 0; index < 2; ++index) {
        if (text == field.choices[index]) {
            return index;
        }
    }
    return ParseWhole(text);
}

std::string FormatBound(double value) {
    return FormatPlain(value);
}

} // namespace

std::span<const FieldSpec> Fields() {
    return kFields;
}

std::span<const FieldSpec> Fields(Record record) {
    const std::span<const FieldSpec> all = kFields;
    return record == Record::Sim ? all.first(kSimCount) : all.subspan(kSimCount);
}

const FieldSpec* FindField(std::string_view memberOrKey) {
    for (const FieldSpec& field : kFields) {
        if (memberOrKey == field.member || memberOrKey == field.key) {
            return &field;
        }
    }
    return nullptr;
}

std::string AcceptsMessage(const FieldSpec& field) {
    std::string message = std::string(field.label) + ": ";
    switch (field.kind) {
    case FieldKind::Long:
    case FieldKind::Int:
        message += "enter a whole number";
        break;
    case FieldKind::Double:
        message += "enter a number";
        break;
    case FieldKind::Radio:
        return message + "choose " + field.choices[0] + " or " + field.choices[1];
    }
    if (field.ranged) {
        message += " from " + FormatBound(field.min) + " to " + FormatBound(field.max);
    }
    return message;
}

std::optional<double> ParseField(const FieldSpec& field, std::string_view text,
                                 std::string* error) {
    text = Trim(text);
    std::optional<double> value;
    switch (field.kind) {
    case FieldKind::Long:
    case FieldKind::Int:
        value = ParseWhole(text);
        break;
    case FieldKind::Double:
        value = ParseDouble(text);
        break;
    case FieldKind::Radio:
        value = ParseRadio(field, text);
        break;
    }
    if (!value || !CheckField(field, *value)) {
        if (error != nullptr) {
            *error = AcceptsMessage(field);
        }
        return std::nullopt;
    }
    return value;
}

bool CheckField(const FieldSpec& field, double value) {
    if (!std::isfinite(value)) {
        return false;
    }
    if ((IsWhole(field.kind) || field.kind == FieldKind::Radio) && std::trunc(value) != value) {
        return false;
    }
    if (IsWhole(field.kind) && (value < -2147483648.0 || value > 2147483647.0)) {
        return false;
    }
    return !field.ranged || (value >= field.min && value <= field.max);
}

namespace {

// Saturating conversion: NaN gives 0, values beyond 32 bits the nearest bound.
std::int32_t ToInt32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value <= -2147483648.0) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (value >= 2147483647.0) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

template <class Sim, class Hist, class Visit>
void WithMember(Sim& sim, Hist& hist, const FieldSpec& field, Visit&& visit) {
    const std::string_view member = field.member;
    if (member == "m_nLength") {
        visit(sim.m_nLength);
    } else if (member == "m_dNoise") {
        visit(sim.m_dNoise);
    } else if (member == "m_dSeedPrice") {
        visit(sim.m_dSeedPrice);
    } else if (member == "m_dLambda") {
        visit(sim.m_dLambda);
    } else if (member == "m_dAngleAverage") {
        visit(sim.m_dAngleAverage);
    } else if (member == "m_dAngleVariation") {
        visit(sim.m_dAngleVariation);
    } else if (member == "m_nOptimType") {
        visit(sim.m_nOptimType);
    } else if (member == "m_nShow") {
        visit(sim.m_nShow);
    } else if (member == "m_nSampleVolume") {
        visit(hist.m_nSampleVolume);
    } else if (member == "m_nHistSize") {
        visit(hist.m_nHistSize);
    }
}

} // namespace

double GetField(const SimParams& sim, const HistParams& hist, const FieldSpec& field) {
    double result = 0.0;
    WithMember(sim, hist, field, [&](const auto& member) { result = member; });
    return result;
}

void SetField(SimParams& sim, HistParams& hist, const FieldSpec& field, double value) {
    WithMember(sim, hist, field, [&](auto& member) {
        if constexpr (std::is_same_v<std::decay_t<decltype(member)>, double>) {
            member = value;
        } else {
            member = ToInt32(value);
        }
    });
}

const FieldSpec* FirstInvalid(const SimParams& sim, const HistParams& hist) {
    for (const FieldSpec& field : kFields) {
        if (!CheckField(field, GetField(sim, hist, field))) {
            return &field;
        }
    }
    return nullptr;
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

// What a figure is without the table it is read by: its kind, a value of that kind, and its
// head (name, kind and unit). Apart from study/figures.h, so that the study's own header can name
// them without the tables.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace zorvane {

enum class FigureKind { Integer, Real };

/// An Integer figure holds int64, a Real one a double (NaN and infinities included).
using FigureValue = std::variant<std::int64_t, double>;

/// A figure without its getter: what an output needs to head a column or a key before any
/// value is known (a study observer declares its figures so).
struct FigureHead {
    std::string name;
    FigureKind kind = FigureKind::Real;
    std::string unit;
    friend bool operator==(const FigureHead&, const FigureHead&) = default;
};

} // namespace zorvane

// The two parameter records, their defaults, and the one table of fields, kinds and ranges that
// the dialogs and the batch tool both validate with.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zorvane {

/// Simulation record: one price series and the strategy search run on it.
struct SimParams {
    std::int32_t m_nLength = 100;    // series length N, 10..1050
    double m_dNoise = 0.1;           // random-walk scale, -1..10000
    double m_dSeedPrice = 10.3;      // start price of the single run
    double m_dLambda = 0.09;         // break intensity of the trend
    double m_dAngleAverage = 0.0;    // mean slope of a trend segment
    double m_dAngleVariation = 0.01; // spread of the slope
    int m_nOptimType = 0;            // 0 income, 1 income per drawdown
    int m_nShow = 0;                 // 0 base, 1 test

    friend bool operator==(const SimParams&, const SimParams&) = default;
};

/// Sample record: the Monte Carlo study.
struct HistParams {
    std::int32_t m_nSampleVolume = 80; // pairs, 1..2006
    int m_nHistSize = 10;              // bins, 1..113

    friend bool operator==(const HistParams&, const HistParams&) = default;
};

enum class FieldKind { Long, Int, Double, Radio };
enum class Record { Sim, Hist };

/// One edited field: where it lives, how it is shown and what it accepts.
struct FieldSpec {
    Record record;
    const char* member; // "m_nLength"
    const char* key;    // batch-tool and file name: "length"
    const char* label;  // dialog label without the colon: "Length row"
    int controlId;      // dialog control (first button of a radio group)
    FieldKind kind;
    bool ranged; // min/max apply
    double min;
    double max;
    const char* choices[2]; // radio: the two button texts, index 0 and 1
};

/// All fields in exchange order: the simulation record, then the sample record.
std::span<const FieldSpec> Fields();
std::span<const FieldSpec> Fields(Record record);
/// The field with this member or key name, or nullptr.
const FieldSpec* FindField(std::string_view memberOrKey);

/// What the field accepts, as a message: "Length row: enter a whole number from 10 to 1050".
std::string AcceptsMessage(const FieldSpec& field);

/// Parses the text of a numeric field (Long, Int, Double). Refuses text that is not a plain
/// number of the field's kind, "nan", "inf", overflow, and values outside the range.
/// On success returns the value (whole for Long and Int); on failure std::nullopt and, when
/// given, sets *error to AcceptsMessage(field). Blanks around the text are ignored; a radio
/// field takes one of its button texts or the index 0 or 1.
std::optional<double> ParseField(const FieldSpec& field, std::string_view text,
                                 std::string* error = nullptr);

/// Checks a value already held (range and, for whole kinds, wholeness and finiteness).
bool CheckField(const FieldSpec& field, double value);

/// Reads and writes a record's member by its field.
double GetField(const SimParams& sim, const HistParams& hist, const FieldSpec& field);
void SetField(SimParams& sim, HistParams& hist, const FieldSpec& field, double value);

/// First refused field of the records in exchange order, or nullptr when all pass.
const FieldSpec* FirstInvalid(const SimParams& sim, const HistParams& hist);

/// Plain decimal display of a value, as the dialogs show it: 100, 0.1, 10.3, 0.09, 0, 0.01.
/// Shortest text that reads back to the same double.
std::string FormatPlain(double value);

} // namespace zorvane

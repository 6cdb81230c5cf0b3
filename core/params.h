// The two parameter records, their defaults, and the one table of fields, kinds and ranges that
// the dialogs and the batch tool both validate with.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/number_text.h"

namespace zorvane {

/// Simulation record: one price series and the strategy search run on it.
struct SimParams {
    std::int32_t m_nLength = 100;    // series length N, 10..1050 (batch tool 10..100000)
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
    std::int32_t m_nSampleVolume = 80; // pairs, 1..2006 (batch tool 1..10000000)
    int m_nHistSize = 10;              // bins, 1..113

    friend bool operator==(const HistParams&, const HistParams&) = default;
};

enum class FieldKind { Long, Int, Double, Radio };
enum class Record { Sim, Hist };

/// Who reads a field: the dialogs (and the document file, which holds what they accept), or the
/// batch tool. Each has its own range column and, for radio fields, its own words.
enum class Front { Dialog, BatchTool };

/// An inclusive range of values; an unbounded field takes any finite value of its kind.
struct FieldRange {
    bool bounded = false;
    double min = 0;
    double max = 0;
};

/// The record member a field edits: exactly one of the three is set.
struct FieldMember {
    int SimParams::*simWhole = nullptr;
    double SimParams::*simNumber = nullptr;
    int HistParams::*histWhole = nullptr;
};

/// One field of the two records: its member and kind, its names in the batch tool, the batch
/// tool's JSON, the document file and the dialog, its radio words and its two ranges.
struct FieldEntry {
    Record record;
    FieldMember member;
    FieldKind kind;
    const char* option;          // batch-tool option: "--length"
    const char* jsonKey;         // batch-tool JSON key: "length"
    const char* key;             // document file key: "length"
    const char* label;           // dialog label without the colon: "Length row"
    const char* meaning;         // what it is in the model, with units, for the batch tool's help
    int controlId;               // dialog control (first button of a radio group)
    const char* choices[2] = {}; // radio: the dialog's button texts, index 0 and 1
    const char* words[2] = {};   // radio: the batch tool's words, index 0 and 1
    FieldRange dialogRange;
    FieldRange batchRange;
};

/// All fields in exchange order: the simulation record, then the sample record.
std::span<const FieldEntry> Fields();
std::span<const FieldEntry> Fields(Record record);
/// The field with this document key, or nullptr.
const FieldEntry* FindField(std::string_view key);
/// The field of a member.
const FieldEntry& FieldOf(int SimParams::*member);
const FieldEntry& FieldOf(double SimParams::*member);
const FieldEntry& FieldOf(int HistParams::*member);

/// The range a front end accepts for the field.
const FieldRange& RangeOf(const FieldEntry& field, Front front);
/// A radio field's two words as a front end shows them (the dialog's are its button texts).
const char* ChoiceOf(const FieldEntry& field, Front front, int index);

/// What a numeric field accepts, as a noun phrase: "a whole number from 10 to 1050", "a number".
std::string AcceptedValues(const FieldEntry& field, Front front = Front::Dialog);
/// What the field accepts, as a message: "Length row: enter a whole number from 10 to 1050",
/// "Show: choose base or test".
std::string AcceptsMessage(const FieldEntry& field, Front front = Front::Dialog);

/// Parses the text of a field. Refuses text that is not a plain number of the field's kind,
/// "nan", "inf", overflow, and values outside the front end's range. On success returns the
/// value (whole for Long and Int); on failure std::nullopt and, when given, sets *error to
/// AcceptsMessage(field, front). Blanks around the text are ignored. In the dialog a radio
/// field takes one of its button texts or the index 0 or 1; in the batch tool exactly one of its
/// words.
std::optional<double> ParseField(const FieldEntry& field, std::string_view text,
                                 std::string* error = nullptr, Front front = Front::Dialog);

/// Checks a value already held (range and, for whole kinds, wholeness and finiteness).
bool CheckField(const FieldEntry& field, double value, Front front = Front::Dialog);

/// Reads and writes a record's member by its field; the field must belong to that record.
double GetField(const SimParams& sim, const FieldEntry& field);
double GetField(const HistParams& hist, const FieldEntry& field);
void SetField(SimParams& sim, const FieldEntry& field, double value);
void SetField(HistParams& hist, const FieldEntry& field, double value);
/// The same for a field of either record.
double GetField(const SimParams& sim, const HistParams& hist, const FieldEntry& field);
void SetField(SimParams& sim, HistParams& hist, const FieldEntry& field, double value);

/// First refused field of the records in exchange order, or nullptr when all pass.
const FieldEntry* FirstInvalid(const SimParams& sim, const HistParams& hist,
                               Front front = Front::Dialog);

/// The seed of the random stream as the dialogs' "Seed" field takes it: the range of the batch
/// tool's --seed, or nothing, which means "from the clock".
inline constexpr const char* kSeedLabel = "Seed";
struct SeedEntry {
    bool valid = false;
    std::optional<std::int32_t> seed; // none: from the clock
};
/// "Seed: enter a whole number from -2147483648 to 2147483647, or nothing for the clock".
std::string SeedAcceptsMessage();
/// Parses the text of a "Seed" field: blanks around it are ignored; empty text is a valid entry
/// without a seed. On failure sets *error, when given, to SeedAcceptsMessage().
SeedEntry ParseSeed(std::string_view text, std::string* error = nullptr);
/// The field's text for a seed: the number, or empty for the clock.
std::string FormatSeed(const std::optional<std::int32_t>& seed);

} // namespace zorvane

/*
 * Describes the fields of the simulation and sample records in one compile-time table, and parses,
 * checks, words, reads and writes them through its rows. Text enters at ParseField, which converts
 * it by the field's kind and passes the number to CheckField; SetField then stores it. Between
 * those steps a value travels as a double, which holds each 32-bit integer exactly, so one path
 * serves whole numbers, decimals and radio indexes. SetField tests no range, so checking comes
 * first, or afterwards on both records with FirstInvalid. The Front argument chooses between the
 * dialogs' and the batch tool's ranges and radio words. The seed has no row and its own functions,
 * because it may be absent.
 */
#include "core/params.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <iterator>
#include <limits>
#include <type_traits>

namespace zorvane {

namespace {

// A field with this range must still be finite: CheckField refuses infinities and NaN before it
// looks at the range.
constexpr FieldRange kAny{};

// One row per field, in exchange order. The batch tool's ranges are a column of their own so that
// it can accept more than the dialogs: series of up to 100000 steps and studies of up to
// 10000000 pairs, where the window keeps 1050 and 2006.
constexpr FieldEntry kFields[] = {
    {.record = Record::Sim,
     .member = {.simWhole = &SimParams::m_nLength},
     .kind = FieldKind::Long,
     .option = "--length",
     .jsonKey = "length",
     .key = "length",
     .label = "Length row",
     .meaning = "Steps of each series (a series has N + 1 prices)",
     .controlId = 1000,
     .dialogRange = {true, 10, 1050},
     .batchRange = {true, 10, 100000}},
    {.record = Record::Sim,
     .member = {.simNumber = &SimParams::m_dNoise},
     .kind = FieldKind::Double,
     .option = "--noise",
     .jsonKey = "noise",
     .key = "noise",
     .label = "Noise variation",
     .meaning = "Standard deviation of each step of the random walk, in price units",
     .controlId = 1007,
     .dialogRange = {true, -1, 10000},
     .batchRange = {true, -1, 10000}},
    {.record = Record::Sim,
     .member = {.simNumber = &SimParams::m_dSeedPrice},
     .kind = FieldKind::Double,
     .option = "--seed-price",
     .jsonKey = "seed_price",
     .key = "seed_price",
     .label = "Seed price",
     .meaning = "Start price of the single run, in currency units",
     .controlId = 1008,
     .dialogRange = kAny,
     .batchRange = kAny},
    {.record = Record::Sim,
     .member = {.simNumber = &SimParams::m_dLambda},
     .kind = FieldKind::Double,
     .option = "--lambda",
     .jsonKey = "lambda",
     .key = "lambda",
     .label = "Lambda",
     .meaning = "Rate of the exponential gaps between trend breaks, per step (mean gap 1 / lambda)",
     .controlId = 1003,
     .dialogRange = kAny,
     .batchRange = kAny},
    {.record = Record::Sim,
     .member = {.simNumber = &SimParams::m_dAngleAverage},
     .kind = FieldKind::Double,
     .option = "--angle-average",
     .jsonKey = "angle_average",
     .key = "angle_average",
     .label = "Angle average",
     .meaning = "Mean slope of a trend segment, in price units per step",
     .controlId = 1006,
     .dialogRange = kAny,
     .batchRange = kAny},
    {.record = Record::Sim,
     .member = {.simNumber = &SimParams::m_dAngleVariation},
     .kind = FieldKind::Double,
     .option = "--angle-variation",
     .jsonKey = "angle_variation",
     .key = "angle_variation",
     .label = "Angle variation",
     .meaning = "Standard deviation of the slope of a trend segment, in price units per step",
     .controlId = 1005,
     .dialogRange = kAny,
     .batchRange = kAny},
    {.record = Record::Sim,
     .member = {.simWhole = &SimParams::m_nOptimType},
     .kind = FieldKind::Radio,
     .option = "--optimization",
     .jsonKey = "optimization",
     .key = "optimization",
     .label = "Type of optimization",
     .meaning = "What the search on the base series maximises: its income (profit) or income per "
                "unit of drawdown (ratio)",
     .controlId = 1011,
     .choices = {"profit", "profit/drawndown"},
     .words = {"profit", "ratio"},
     .dialogRange = {true, 0, 1},
     .batchRange = {true, 0, 1}},
    {.record = Record::Sim,
     .member = {.simWhole = &SimParams::m_nShow},
     .kind = FieldKind::Radio,
     .option = "--show",
     .jsonKey = "show",
     .key = "show",
     .label = "Show",
     .meaning = "The series the pictures draw: the base or the test series",
     .controlId = 1018,
     .choices = {"base", "test"},
     .words = {"base", "test"},
     .dialogRange = {true, 0, 1},
     .batchRange = {true, 0, 1}},
    {.record = Record::Hist,
     .member = {.histWhole = &HistParams::m_nSampleVolume},
     .kind = FieldKind::Long,
     .option = "--sample-volume",
     .jsonKey = "sample_volume",
     .key = "sample_volume",
     .label = "Sample volume",
     .meaning = "Base/test pairs in the sample",
     .controlId = 1022,
     .dialogRange = {true, 1, 2006},
     .batchRange = {true, 1, 10000000}},
    {.record = Record::Hist,
     .member = {.histWhole = &HistParams::m_nHistSize},
     .kind = FieldKind::Int,
     .option = "--hist-size",
     .jsonKey = "hist_size",
     .key = "hist_size",
     .label = "Histogram size",
     .meaning = "Bins of every histogram",
     .controlId = 1023,
     .dialogRange = {true, 1, 113},
     .batchRange = {true, 1, 113}},
};

// The simulation record's fields come first, then the sample record's.
// Iterator algorithms rather than std::ranges: clang 14's concepts reject libstdc++ 12's ranges.
constexpr bool IsHist(const FieldEntry& field) {
    return field.record == Record::Hist;
}
// The index of the first sample row is also the number of simulation rows before it, 8 with the
// table above. Fields(Record) cuts the table there.
constexpr std::size_t kSimCount = static_cast<std::size_t>(
    std::find_if(std::begin(kFields), std::end(kFields), IsHist) - std::begin(kFields));
// The search above stops at the first sample row, so a simulation row placed after it would land
// in the sample record's span. This stops the build instead.
static_assert(std::all_of(std::begin(kFields) + kSimCount, std::end(kFields), IsHist),
              "the sample record's fields follow the simulation record's");
// WithMember relies on this rule: it tests simNumber alone and otherwise goes through simWhole, or
// through histWhole for the sample record, and using a null member pointer is undefined. The kind
// has to agree too: a Radio row naming a double member makes number true while the kind is not
// Double, and fails.
constexpr bool NamesOneMemberOfItsOwn(const FieldEntry& field) {
    const FieldMember& member = field.member;
    const int set = (member.simWhole != nullptr) + (member.simNumber != nullptr) +
                    (member.histWhole != nullptr);
    const bool inSim = member.histWhole == nullptr;
    const bool number = member.simNumber != nullptr;
    return set == 1 && inSim == (field.record == Record::Sim) &&
           number == (field.kind == FieldKind::Double);
}
static_assert(std::all_of(std::begin(kFields), std::end(kFields), NamesOneMemberOfItsOwn),
              "every field names one member of its own record, of its own kind");

// Radio is left out although its value is an index: it has its own wording in AcceptsMessage, and
// CheckField names it separately where it needs a whole value.
bool IsWhole(FieldKind kind) {
    return kind == FieldKind::Long || kind == FieldKind::Int;
}

using number_text::ParseDouble;
using number_text::ParseWhole;
using number_text::Underflows;

// The dialog's button texts or the index; the batch tool's words only.
std::optional<double> ParseRadio(const FieldEntry& field, std::string_view text, Front front) {
    // The match is exact, including case, and the index of the matching text becomes the field's
    // value: "ratio" from the batch tool gives 1.
    for (int index = 0; index < 2; ++index) {
        if (text == ChoiceOf(field, front, index)) {
            return index;
        }
    }
    // A bare index is refused here, so "1" is no answer to --show while "test" is.
    if (front == Front::BatchTool) {
        return std::nullopt;
    }
    // Any whole number gets through at this point; an index such as 7 is refused later by
    // CheckField, as the radio rows range from 0 to 1.
    return ParseWhole(text);
}

} // namespace

std::span<const FieldEntry> Fields() {
    return kFields;
}

// The bounds in this text are the ones ParseWhole enforces for ParseSeed, so the two have to
// change together.
std::string SeedAcceptsMessage() {
    return std::string(kSeedLabel) +
           ": enter a whole number from -2147483648 to 2147483647, or nothing for the clock";
}

// Blank text is a valid entry that carries no seed, which differs from refused text. *error is
// written only on refusal and may be null.
SeedEntry ParseSeed(std::string_view text, std::string* error) {
    text = TrimBlanks(text);
    if (text.empty()) {
        return {true, std::nullopt};
    }
    if (const std::optional<double> value = ParseWhole(text)) {
        // The cast cannot overflow, since ParseWhole yields only values that fit a 32-bit signed
        // integer.
        return {true, static_cast<std::int32_t>(*value)};
    }
    if (error != nullptr) {
        *error = SeedAcceptsMessage();
    }
    return {};
}

// No seed becomes empty text, which ParseSeed reads back as no seed.
std::string FormatSeed(const std::optional<std::int32_t>& seed) {
    return seed ? std::to_string(*seed) : std::string();
}

std::span<const FieldEntry> Fields(Record record) {
    const std::span<const FieldEntry> all = kFields;
    return record == Record::Sim ? all.first(kSimCount) : all.subspan(kSimCount);
}

// Compares with the key column only, not with the option or the JSON key, and gives null for an
// unknown key. The pointer leads into the static table and stays valid.
const FieldEntry* FindField(std::string_view key) {
    for (const FieldEntry& field : kFields) {
        if (key == field.key) {
            return &field;
        }
    }
    return nullptr;
}

namespace {

// Pick takes the pointer of the matching type from each row. Rows that name another kind of member
// hold null there, which never equals a real member.
template <class Member, class Pick> const FieldEntry& FieldWith(Member member, Pick pick) {
    const auto* found =
        std::find_if(std::begin(kFields), std::end(kFields),
                     [&](const FieldEntry& field) { return pick(field.member) == member; });
    // The return below needs a match, so a new record member must get its row before FieldOf is
    // asked for it.
    assert(found != std::end(kFields) && "every member of the records has a field");
    return *found;
}

} // namespace

const FieldEntry& FieldOf(int SimParams::*member) {
    return FieldWith(member, [](const FieldMember& m) { return m.simWhole; });
}
const FieldEntry& FieldOf(double SimParams::*member) {
    return FieldWith(member, [](const FieldMember& m) { return m.simNumber; });
}
const FieldEntry& FieldOf(int HistParams::*member) {
    return FieldWith(member, [](const FieldMember& m) { return m.histWhole; });
}

const FieldRange& RangeOf(const FieldEntry& field, Front front) {
    return front == Front::BatchTool ? field.batchRange : field.dialogRange;
}

// Any index other than 0 gives the second text. Only Radio rows fill these columns.
const char* ChoiceOf(const FieldEntry& field, Front front, int index) {
    const int which = index == 0 ? 0 : 1;
    return front == Front::BatchTool ? field.words[which] : field.choices[which];
}

// For the length in the dialogs this gives "a whole number from 10 to 1050".
std::string AcceptedValues(const FieldEntry& field, Front front) {
    std::string text = IsWhole(field.kind) ? "a whole number" : "a number";
    const FieldRange& range = RangeOf(field, front);
    if (range.bounded) {
        text += " from " + FormatPlain(range.min) + " to " + FormatPlain(range.max);
    }
    return text;
}

std::string AcceptsMessage(const FieldEntry& field, Front front) {
    const std::string label = std::string(field.label) + ": ";
    if (field.kind == FieldKind::Radio) {
        return label + "choose " + ChoiceOf(field, front, 0) + " or " + ChoiceOf(field, front, 1);
    }
    return label + "enter " + AcceptedValues(field, front);
}

std::optional<double> ParseField(const FieldEntry& field, std::string_view text, std::string* error,
                                 Front front) {
    // The batch tool's words are taken exactly as given; everything else without its blanks.
    if (field.kind != FieldKind::Radio || front != Front::BatchTool) {
        text = TrimBlanks(text);
    }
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
        value = ParseRadio(field, text, front);
        break;
    }
    // Text that does not parse and a number outside the range are refused alike, with the same
    // message.
    if (!value || !CheckField(field, *value, front)) {
        if (error != nullptr) {
            *error = AcceptsMessage(field, front);
            // The range alone would not explain this refusal: 1e-400 lies between the noise's
            // bounds of -1 and 10000, yet ParseDouble gives no value for it.
            if (field.kind == FieldKind::Double && front == Front::BatchTool && Underflows(text)) {
                *error += " (" + std::string(text) + " underflows: it is nearer 0 than any double)";
            }
        }
        return std::nullopt;
    }
    return value;
}

// Finiteness comes first because the later tests would miss it: truncating an infinity leaves it
// unchanged, and on an unbounded Double field NaN would meet no other test.
bool CheckField(const FieldEntry& field, double value, Front front) {
    if (!std::isfinite(value)) {
        return false;
    }
    // The range cannot replace this test: 0.5 lies within a radio's 0 to 1 but is no index.
    if ((IsWhole(field.kind) || field.kind == FieldKind::Radio) && std::trunc(value) != value) {
        return false;
    }
    // The whole fields in the table have narrower ranges; this keeps a row without bounds within
    // what an int member can hold.
    if (IsWhole(field.kind) && (value < -2147483648.0 || value > 2147483647.0)) {
        return false;
    }
    const FieldRange& range = RangeOf(field, front);
    // Both ends are accepted: a length of 1050 passes in the dialogs and 1051 does not.
    return !range.bounded || (value >= range.min && value <= range.max);
}

namespace {

// Saturating conversion: NaN gives 0, values beyond 32 bits the nearest bound.
std::int32_t ToInt32(double value) {
    // Casting NaN or a value beyond the target's range to an integer is undefined, so these cases
    // are settled before the cast at the end.
    if (std::isnan(value)) {
        return 0;
    }
    if (value <= -2147483648.0) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (value >= 2147483647.0) {
        return std::numeric_limits<std::int32_t>::max();
    }
    // The cast drops the fraction towards zero: 10.9 gives 10 and -0.5 gives 0.
    return static_cast<std::int32_t>(value);
}

// The member of the field in its record, for reading or writing.
template <class Params, class Visit>
void WithMember(Params& record, const FieldEntry& field, Visit&& visit) {
    // The record type is chosen at compile time, with const removed so that Get and Set share this
    // function. For SimParams both calls below are compiled, so visit has to accept an int as well
    // as a double.
    if constexpr (std::is_same_v<std::remove_const_t<Params>, SimParams>) {
        assert(field.record == Record::Sim);
        if (field.member.simNumber != nullptr) {
            visit(record.*field.member.simNumber);
        } else {
            visit(record.*field.member.simWhole);
        }
    } else {
        assert(field.record == Record::Hist);
        visit(record.*field.member.histWhole);
    }
}

template <class Params> double Get(const Params& record, const FieldEntry& field) {
    double result = 0.0;
    WithMember(record, field, [&](const auto& member) { result = member; });
    return result;
}

// Stores without checking: a noise of 20000 goes in as it is, and a whole member takes the
// truncated, saturated value.
template <class Params> void Set(Params& record, const FieldEntry& field, double value) {
    WithMember(record, field, [&](auto& member) {
        // The member's own type decides, not the field's kind; the static check on the table keeps
        // the two in agreement.
        if constexpr (std::is_same_v<std::decay_t<decltype(member)>, double>) {
            member = value;
        } else {
            member = ToInt32(value);
        }
    });
}

} // namespace

double GetField(const SimParams& sim, const FieldEntry& field) {
    return Get(sim, field);
}
double GetField(const HistParams& hist, const FieldEntry& field) {
    return Get(hist, field);
}
void SetField(SimParams& sim, const FieldEntry& field, double value) {
    Set(sim, field, value);
}
void SetField(HistParams& hist, const FieldEntry& field, double value) {
    Set(hist, field, value);
}

// Picks the record from the row, so a caller can walk the whole table without sorting fields by
// record, as FirstInvalid does. The overloads with one record assert that the field belongs to it.
double GetField(const SimParams& sim, const HistParams& hist, const FieldEntry& field) {
    return field.record == Record::Sim ? Get(sim, field) : Get(hist, field);
}

void SetField(SimParams& sim, HistParams& hist, const FieldEntry& field, double value) {
    if (field.record == Record::Sim) {
        Set(sim, field, value);
    } else {
        Set(hist, field, value);
    }
}

// With several bad values the earliest row in the table is reported, and null means that all pass.
// The front matters: a length of 5000 is valid for the batch tool but not for the dialogs.
const FieldEntry* FirstInvalid(const SimParams& sim, const HistParams& hist, Front front) {
    for (const FieldEntry& field : kFields) {
        if (!CheckField(field, GetField(sim, hist, field), front)) {
            return &field;
        }
    }
    return nullptr;
}

} // namespace zorvane

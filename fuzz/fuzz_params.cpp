// Parameter validation on any text and any value: a field accepts exactly the values of its kind
// and range, an accepted text reads back from its plain display unchanged, and every refusal
// carries the field's own message.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/params.h"
#include "fuzz/fuzz_support.h"

using zorvane::FieldEntry;
using zorvane::FieldKind;

namespace {

void CheckAccepted(const FieldEntry& field, double value) {
    ZORVANE_FUZZ_CHECK(std::isfinite(value));
    ZORVANE_FUZZ_CHECK(zorvane::CheckField(field, value));
    const zorvane::FieldRange& range = zorvane::RangeOf(field, zorvane::Front::Dialog);
    if (range.bounded) {
        ZORVANE_FUZZ_CHECK(value >= range.min && value <= range.max);
    }
    if (field.kind != FieldKind::Double) {
        ZORVANE_FUZZ_CHECK(std::trunc(value) == value);
    }
    // The record holds exactly what was accepted.
    zorvane::SimParams sim;
    zorvane::HistParams hist;
    zorvane::SetField(sim, hist, field, value);
    ZORVANE_FUZZ_CHECK(zorvane::GetField(sim, hist, field) == value);
    ZORVANE_FUZZ_CHECK(zorvane::FirstInvalid(sim, hist) == nullptr);
    // What a dialog shows reads back to the same value.
    if (field.kind != FieldKind::Radio) {
        const std::string shown = zorvane::FormatPlain(value);
        const std::optional<double> again = zorvane::ParseField(field, shown);
        ZORVANE_FUZZ_CHECK(again.has_value());
        ZORVANE_FUZZ_CHECK(*again == value);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto fields = zorvane::Fields();
    zorvane::fuzz::ByteReader bytes(data, size);
    const FieldEntry& field = fields[bytes.Byte() % fields.size()];

    // A value as held: CheckField never misbehaves on any double.
    const double raw = bytes.RawDouble();
    if (zorvane::CheckField(field, raw)) {
        CheckAccepted(field, raw);
    }

    // A whole record of held values, refused ones included (storing them must be harmless:
    // whole kinds saturate): the first refused field is the first whose held value CheckField
    // refuses, in exchange order.
    zorvane::SimParams sim;
    zorvane::HistParams hist;
    const std::uint8_t mask = bytes.Byte();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if ((mask >> (i % 8) & 1) != 0) {
            zorvane::SetField(sim, hist, fields[i], bytes.RawDouble());
        }
    }
    const FieldEntry* expected = nullptr;
    for (const FieldEntry& each : fields) {
        if (!zorvane::CheckField(each, zorvane::GetField(sim, hist, each))) {
            expected = &each;
            break;
        }
    }
    ZORVANE_FUZZ_CHECK(zorvane::FirstInvalid(sim, hist) == expected);

    // Text as typed.
    const std::string text = bytes.Rest();
    std::string error;
    const std::optional<double> value = zorvane::ParseField(field, text, &error);
    if (value) {
        CheckAccepted(field, *value);
    } else {
        ZORVANE_FUZZ_CHECK(!error.empty());
        ZORVANE_FUZZ_CHECK(error == zorvane::AcceptsMessage(field));
        ZORVANE_FUZZ_CHECK(error.rfind(std::string(field.label) + ": ", 0) == 0);
    }
    return 0;
}

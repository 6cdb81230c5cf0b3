/*
 * Pins down the table of parameter fields behind the dialogs and the batch tool: its order,
 * defaults, accepted text, refusal messages and number formatting. Most tests look up a row by key
 * with FindField and pass it to ParseField, SetField or AcceptsMessage, so a renamed key leads to
 * a null dereference, not to a failed expectation. The Front argument picks the words and ranges;
 * calls without it expect the dialog's. Every test builds its own records, so the tests can run in
 * any order. The last test covers the integer readers, which take bare digits and a sign without
 * the trimming that ParseField allows.
 */
#include "core/params.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace zorvane {
namespace {

TEST(Params, DefaultsAndExchangeOrder) {
    const SimParams sim;
    const HistParams hist;
    std::vector<std::string> keys;
    std::vector<std::string> shown;
    for (const FieldEntry& field : Fields()) {
        keys.push_back(field.key);
        // A radio field holds an index into its choices, so it is shown through that list: a
        // stored 0 in optimization reads "profit".
        shown.push_back(field.kind == FieldKind::Radio
                            ? field.choices[static_cast<int>(GetField(sim, hist, field))]
                            : FormatPlain(GetField(sim, hist, field)));
    }
    // The order matters beyond display, because FirstInvalid reports the earliest bad row in this
    // same sequence.
    EXPECT_EQ(keys, (std::vector<std::string>{"length", "noise", "seed_price", "lambda",
                                              "angle_average", "angle_variation", "optimization",
                                              "show", "sample_volume", "hist_size"}));
    EXPECT_EQ(shown, (std::vector<std::string>{"100", "0.1", "10.3", "0.09", "0", "0.01", "profit",
                                               "base", "80", "10"}));
    // The eight SimParams rows come first and the two HistParams rows follow, which together make
    // the ten keys above.
    EXPECT_EQ(Fields(Record::Sim).size(), 8u);
    EXPECT_EQ(Fields(Record::Hist).front().key, std::string("sample_volume"));
    // Comparing addresses shows that a lookup by member pointer and one by key reach the same
    // table entry, not equal copies.
    EXPECT_EQ(&FieldOf(&HistParams::m_nHistSize), FindField("hist_size"));
    EXPECT_EQ(&FieldOf(&SimParams::m_dAngleAverage), FindField("angle_average"));
    EXPECT_EQ(&FieldOf(&SimParams::m_nShow), &Fields(Record::Sim).back());
    EXPECT_EQ(FindField("nope"), nullptr);
    // Keys are the short names; a member's own name finds nothing.
    EXPECT_EQ(FindField("m_nHistSize"), nullptr);
    EXPECT_EQ(FirstInvalid(sim, hist), nullptr);
}

TEST(Params, Messages) {
    // The wording follows the kind of row: whole or real number, with a range only where the row
    // has one, and the listed choices for radio rows.
    const std::pair<const char*, const char*> cases[] = {
        {"length", "Length row: enter a whole number from 10 to 1050"},
        {"noise", "Noise variation: enter a number from -1 to 10000"},
        {"seed_price", "Seed price: enter a number"},
        {"angle_variation", "Angle variation: enter a number"},
        {"show", "Show: choose base or test"},
        {"optimization", "Type of optimization: choose profit or profit/drawndown"},
        {"sample_volume", "Sample volume: enter a whole number from 1 to 2006"},
        {"hist_size", "Histogram size: enter a whole number from 1 to 113"},
    };
    for (const auto& [key, message] : cases) {
        EXPECT_EQ(AcceptsMessage(*FindField(key)), message);
    }
}

// The batch tool reads the same rows with its own words for the radio fields and its own range
// column; its refusals name what it accepts in those terms.
TEST(Params, BatchToolFront) {
    // An empty optional means the text must be refused. Radio rows take only the exact word here,
    // so the index "1" and the padded " profit" fail, while numbers may still carry spaces, as "
    // 1050 " does.
    const std::tuple<const char*, const char*, std::optional<double>> cases[] = {
        {"optimization", "ratio", 1},
        {"optimization", "profit", 0},
        {"optimization", "profit/drawndown", std::nullopt},
        {"optimization", "1", std::nullopt},
        {"optimization", " profit", std::nullopt},
        {"show", "test", 1},
        {"show", "0", std::nullopt},
        {"length", " 1050 ", 1050},
        {"length", "1051", 1051}, // the batch tool's range is wider than the dialog's
        {"length", "100000", 100000},
        {"length", "100001", std::nullopt},
        {"sample_volume", "2007", 2007},
        {"sample_volume", "10000000", 10000000},
        {"sample_volume", "10000001", std::nullopt},
        {"noise", "nan", std::nullopt},
    };
    for (const auto& [key, text, expected] : cases) {
        const FieldEntry& field = *FindField(key);
        std::string error;
        EXPECT_EQ(ParseField(field, text, &error, Front::BatchTool), expected)
            << key << " '" << text << "'";
        // The string starts empty and must stay so on success; on refusal it has to match the
        // message for the same front.
        EXPECT_EQ(error, expected ? "" : AcceptsMessage(field, Front::BatchTool)) << key;
    }
    EXPECT_EQ(AcceptsMessage(FieldOf(&SimParams::m_nOptimType), Front::BatchTool),
              "Type of optimization: choose profit or ratio");
    EXPECT_EQ(AcceptsMessage(FieldOf(&SimParams::m_nLength), Front::BatchTool),
              "Length row: enter a whole number from 10 to 100000");
    // The dialogs keep theirs.
    EXPECT_EQ(AcceptsMessage(FieldOf(&SimParams::m_nLength), Front::Dialog),
              "Length row: enter a whole number from 10 to 1050");
    // A caller that needs no message may pass a null error pointer.
    EXPECT_EQ(ParseField(FieldOf(&HistParams::m_nSampleVolume), "2007", nullptr, Front::Dialog),
              std::nullopt);
    EXPECT_EQ(AcceptedValues(FieldOf(&SimParams::m_dLambda), Front::BatchTool), "a number");
}

TEST(Params, ParseField) {
    struct Case {
        const char* key;
        const char* text;
        std::optional<double> value;
    };
    const std::optional<double> no;
    // Both ends of a range are accepted, and whole rows refuse any fraction or exponent, even
    // "100.0". 4294967306 is 2^32 + 10, so a reader that wrapped to 32 bits would see a valid
    // length of 10. "-0" is refused for hist_size because zero is below its minimum of 1. Unlike
    // the batch tool, the dialog's radio rows also take the index as text.
    const Case cases[] = {
        {"length", "10", 10},
        {"length", "1050", 1050},
        {"length", " +100\t", 100},
        {"length", "9", no},
        {"length", "1051", no},
        {"length", "100.0", no},
        {"length", "1e2", no},
        {"length", "", no},
        {"length", "  ", no},
        {"length", "+-5", no},
        {"length", "-", no},
        {"length", "4294967306", no},
        {"length", "99999999999999999999999", no},
        {"length", "0x10", no},
        {"sample_volume", "1", 1},
        {"sample_volume", "2006", 2006},
        {"sample_volume", "0", no},
        {"sample_volume", "2007", no},
        {"hist_size", "113", 113},
        {"hist_size", "114", no},
        {"hist_size", "-0", no},
        {"noise", "-1", -1},
        {"noise", "10000", 10000},
        {"noise", "-1.5", no},
        {"noise", "1e4", 10000},
        {"noise", "10000.000001", no},
        {"seed_price", " 2.5 ", 2.5},
        {"seed_price", "-3", -3},
        {"seed_price", ".5", 0.5},
        {"seed_price", "+1e-5", 1e-5},
        {"seed_price", "abc", no},
        {"seed_price", "2.5x", no},
        {"seed_price", "nan", no},
        {"seed_price", "inf", no},
        {"seed_price", "-infinity", no},
        {"seed_price", "1e400", no},
        {"seed_price", "--1", no},
        {"seed_price", "+-1", no},
        {"seed_price", "1 2", no},
        {"seed_price", "0x1p3", no},
        {"lambda", "0", 0},
        {"lambda", "-0.5", -0.5},
        {"show", "test", 1},
        {"show", "1", 1},
        {"show", "2", no},
        {"show", "Test", no},
        {"optimization", "profit/drawndown", 1},
        {"optimization", "0", 0},
    };
    for (const Case& c : cases) {
        const FieldEntry& field = *FindField(c.key);
        // The marker shows that a successful parse leaves the caller's string alone instead of
        // clearing it.
        std::string error = "unset";
        const auto value = ParseField(field, c.text, &error);
        EXPECT_EQ(value, c.value) << c.key << " '" << c.text << "'";
        EXPECT_EQ(error, value ? "unset" : AcceptsMessage(field)) << c.key << " " << c.text;
    }
}

TEST(Params, FirstInvalidFollowsExchangeOrder) {
    SimParams sim;
    HistParams hist;
    // Three rows are bad at once, and each is then repaired in turn so that the next one surfaces.
    // The repairs use the limits 1050 and -1, which must count as valid.
    sim.m_nLength = 5000;
    sim.m_dNoise = -3;
    hist.m_nHistSize = 114;
    EXPECT_EQ(FirstInvalid(sim, hist), FindField("length"));
    sim.m_nLength = 1050;
    EXPECT_EQ(FirstInvalid(sim, hist), FindField("noise"));
    sim.m_dNoise = -1;
    // Lambda has no range, yet it must still be a number, so NaN is invalid.
    sim.m_dLambda = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(FirstInvalid(sim, hist), FindField("lambda"));
    sim.m_dLambda = 0;
    // Show has two choices, indexed 0 and 1, so 2 points past the list.
    sim.m_nShow = 2;
    EXPECT_EQ(FirstInvalid(sim, hist), FindField("show"));
    sim.m_nShow = 1;
    EXPECT_EQ(FirstInvalid(sim, hist), FindField("hist_size"));
}

TEST(Params, SetFieldSaturatesWholeKinds) {
    SimParams sim;
    HistParams hist;
    const FieldEntry& length = *FindField("length");
    // SetField does not apply the row's range; it only makes the double fit the integer. Values
    // beyond 32 bits stop at the nearest limit, NaN becomes 0 and fractions drop toward zero, so
    // -7.9 gives -7 where rounding down would give -8. A bare cast of the huge values or NaN would
    // be undefined behaviour.
    const struct {
        double value;
        std::int32_t stored;
    } cases[] = {{250, 250},
                 {1e300, std::numeric_limits<std::int32_t>::max()},
                 {-1e300, std::numeric_limits<std::int32_t>::min()},
                 {std::numeric_limits<double>::quiet_NaN(), 0},
                 {-7.9, -7}};
    for (const auto& c : cases) {
        SetField(sim, hist, length, c.value);
        EXPECT_EQ(sim.m_nLength, c.stored) << c.value;
    }
    SetField(sim, hist, *FindField("angle_average"), -0.25);
    EXPECT_EQ(sim.m_dAngleAverage, -0.25);
    SetField(sim, hist, *FindField("hist_size"), 113);
    EXPECT_EQ(hist.m_nHistSize, 113);
}

TEST(Params, FormatPlainIsShortestRoundTrip) {
    // Moderate sizes are written without an exponent even when that is longer: 1e-5 becomes
    // "0.00001" and 1e15 gets all sixteen digits, while 1e20 and 5e-324 keep the exponent.
    const std::pair<double, const char*> cases[] = {
        {100, "100"},
        {0.1, "0.1"},
        {10.3, "10.3"},
        {0.09, "0.09"},
        {0, "0"},
        {0.01, "0.01"},
        {-1, "-1"},
        {10000, "10000"},
        {1e-5, "0.00001"},
        {1e20, "1e+20"},
        {1e15, "1000000000000000"},
        {5e-324, "5e-324"},
        {2006, "2006"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(FormatPlain(value), text);
    }
    // These need many digits: 0.1 + 0.2 is 0.30000000000000004, and a shorter text would read back
    // as a different double. Hence the exact comparison.
    for (const double value : {1.0 / 3.0, -2.0 / 7.0, 1e300, 1.2345678901234567e-7, 0.1 + 0.2,
                               std::numeric_limits<double>::max()}) {
        const std::string text = FormatPlain(value);
        double back = 0.0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, value) << text;
    }
}

} // namespace
} // namespace zorvane

namespace zorvane {
namespace {

// The reader every whole number of the study's table and the batch tool's options is read with.
TEST(NumberText, ParseIntegerTakesASignAndDigitsWithin64Bits) {
    // Leading zeros stay decimal. The lowest value has a magnitude one above the highest, so
    // reading the digits as a positive number and negating afterwards would overflow.
    const std::pair<const char*, std::int64_t> accepted[] = {
        {"0", 0},
        {"-0", 0},
        {"+17", 17},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& [text, value] : accepted) {
        EXPECT_EQ(number_text::ParseInteger(text), value) << text;
    }
    // Spaces are refused, and so is a digit outside ASCII.
    for (const char* text :
         {"", "+", "-", "++1", "+-1", " 1", "1 ", "1.0", "1e3", "0x10", "١", "9223372036854775808",
          "-9223372036854775809", "99999999999999999999999"}) {
        EXPECT_EQ(number_text::ParseInteger(text), std::nullopt) << text;
    }
    // The 32-bit reader of the records' whole fields is the same reader, narrowed.
    EXPECT_EQ(number_text::ParseWhole("-2147483648"), -2147483648.0);
    // One above the 32-bit maximum: it fits the 64-bit reader, so the narrowing must refuse it.
    EXPECT_EQ(number_text::ParseWhole("2147483648"), std::nullopt);
    EXPECT_EQ(number_text::ParseWhole("+5"), 5.0);
}

} // namespace
} // namespace zorvane

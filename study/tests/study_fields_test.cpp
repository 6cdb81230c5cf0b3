/*
 * Pins how the rows of the study field table turn text into a study and back. A table of cases
 * drives one test: accepted texts go through Set and are read back with Text, while refused texts
 * must leave the study untouched. Further tests cover what the table cannot express: extras
 * dropped at their default, the underflow message, a seed range that depends on the generator, and
 * the order and uniqueness of the rows. The rule registered at namespace scope supplies a name the
 * cases use.
 */
#include "study/study_fields.h"
#include "tests/extensions/span_rule.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/params.h"
#include "study/rule.h"

namespace zorvane {
namespace {

// The yardstick for an untouched study: refused texts and texts that spell a default must leave a
// setup equal to this.
const StudySetup kDefault;

// Constructed during static initialisation, so the registration is done before gtest runs any
// test; the rule case counts on it to accept "span-test".
const RegisterRule kSpanRule{std::make_unique<testing_rules::SpanRule>("span-test", true)};

// Per row: texts it accepts with the canonical text each reads as, texts it refuses, and the
// refusal (today's words, which the batch tool's and the sweep's messages are made of).
struct RowCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> accepted;
    // Left empty for a row that takes any text, which also skips the check of Accepts().
    std::vector<std::string> refused;
    // Compared as a prefix, so a row may add a reason after it. Empty means "choose " followed by
    // the row's first choice, for words that come from a registry.
    std::string refusal;
};

// Many texts sit on either side of a limit: length takes 10 and 100000 and refuses 9 and 100001.
// Others fix the spelling: "0250" reads as decimal 250, and "-0" as 0 for cost. Spaces are a
// matter for the row: length takes " 50 ", windows refuses " 3:7".
const std::vector<RowCase>& Cases() {
    static const std::vector<RowCase> cases = {
        {"length",
         {{"10", "10"}, {"100000", "100000"}, {"+250", "250"}, {"0250", "250"}, {" 50 ", "50"}},
         {"9", "100001", "", "50.0", "5e1", "x", "2147483648", "--5"},
         "Length row: enter a whole number from 10 to 100000"},
        {"noise",
         {{"0.25", "0.25"}, {"-1", "-1"}, {"1e4", "10000"}, {"+.5", "0.5"}, {"0.1", "0.1"}},
         {"-1.5", "10000.5", "nan", "inf", "", "0x10", "1,5", "++1", "1e-400"},
         "Noise variation: enter a number from -1 to 10000"},
        {"seed_price",
         {{"10.7", "10.7"}, {"-3", "-3"}, {"1e300", "1e+300"}},
         {"inf", "-inf", "nan", "1e999", "ten"},
         "Seed price: enter a number"},
        {"lambda", {{"0.09", "0.09"}, {"0", "0"}}, {"", "nan"}, "Lambda: enter a number"},
        {"angle_average", {{"-0.02", "-0.02"}}, {"a"}, "Angle average: enter a number"},
        {"angle_variation", {{"0.01", "0.01"}}, {"1..2"}, "Angle variation: enter a number"},
        {"optimization",
         {{"profit", "profit"}, {"ratio", "ratio"}},
         {"0", "1", "Ratio", " ratio", "profit/drawndown", ""},
         "Type of optimization: choose profit or ratio"},
        {"show", {{"base", "base"}, {"test", "test"}}, {"1", "TEST"}, "Show: choose base or test"},
        {"sample_volume",
         {{"1", "1"}, {"10000000", "10000000"}},
         {"0", "10000001", "-1"},
         "Sample volume: enter a whole number from 1 to 10000000"},
        {"hist_size",
         {{"113", "113"}},
         {"114", "0"},
         "Histogram size: enter a whole number from 1 to 113"},
        {"seed",
         {{"-2147483648", "-2147483648"}, {"2147483647", "2147483647"}, {"+7", "7"}},
         {"2147483648", "-2147483649", "1.0", "", "seven"},
         "enter a whole number from -2147483648 to 2147483647"},
        {"windows",
         {{"2:20", "2:20"}, {"1000:1000", "1000:1000"}, {"3:7", "3:7"}},
         {"", "3", "3:", ":7", "1:7", "7:3", "3:1001", "3:7:9", " 3:7", "3.0:7", "a:b",
          "3:99999999999"},
         "enter two whole numbers A:B with 2 <= A <= B <= 1000"},
        {"levels",
         {{"1", "1"}, {"64", "64"}, {"16", "16"}},
         {"0", "65", "-1", "16.0", "", "x"},
         "enter a whole number from 1 to 64"},
        {"level_list",
         {{"0.05,1,1e-300", "0.05,1,1e-300"}, {"0.5", "0.5"}, {"0.10", "0.1"}},
         {"", "0", "0.05,", ",0.05", "1.0000001", "-0.1", "nan", "inf", "0.05;0.1", "0.05, 0.1",
          "1e-400"},
         "enter 1 to 64 levels separated by commas, each above 0 and at most 1"},
        {"cscv_blocks",
         {{"2", "2"}, {"20", "20"}, {"16", "16"}, {"08", "8"}},
         {"0", "1", "3", "22", "-2", "16.0", "", "x", "99999999999999999999"},
         "enter an even whole number from 2 to 20"},
        {"generator",
         {{"classic", "classic"}, {"counter", "counter"}},
         {"Counter", "philox", "", " classic"},
         "choose classic or counter"},
        {"rule",
         {{kDefaultRuleName, kDefaultRuleName}, {"span-test", "span-test"}},
         {"TTEST", "", "nothing"},
         ""},
        {"span",
         {{"04", "4"}, {"9", "9"}, {"+2", "2"}},
         {"1", "10", "", "x", "3.5"},
         "enter a whole number from 2 to 9"},
        {"model", {{kDefaultModelName, kDefaultModelName}}, {"Additive", "", "nothing"}, ""},
        // The built-in rules' grids and the built-in models' fields.
        {"fast",
         {{"2,3,4", "2,3,4"}, {" 2, 03 ", "2,3"}, {"+5", "5"}},
         {"", "0", "1000", "2,2", "2,,3", "2.5", "x"},
         "enter whole numbers from 1 to 999, separated by commas, each once, at most 64"},
        {"slow",
         {{"15,20", "15,20"}},
         {"1", "", "20,20"},
         "enter whole numbers from 2 to 1000, separated by commas, each once, at most 64"},
        {"lookback",
         {{"1,40", "1,40"}},
         {"0", ""},
         "enter whole numbers from 1 to 1000, separated by commas, each once, at most 64"},
        {"threshold",
         {{"0,0.01", "0,0.01"}, {"-1", "-1"}, {"-0", "0"}, {"1e-3", "0.001"}},
         {"", "-1.5", "nan", "inf", "0,0"},
         "enter numbers of at least -1, separated by commas, each once, at most 64"},
        {"entry",
         {{"3,5", "3,5"}},
         {"0", "1001", ""},
         "enter whole numbers from 1 to 1000, separated by commas, each once, at most 64"},
        {"exit",
         {{"2,3", "2,3"}},
         {"0", ""},
         "enter whole numbers from 1 to 1000, separated by commas, each once, at most 64"},
        {"window",
         {{"5,10", "5,10"}},
         {"1", ""},
         "enter whole numbers from 2 to 1000, separated by commas, each once, at most 64"},
        {"width",
         {{"0,1.5", "0,1.5"}},
         {"-0.5", "", "inf"},
         "enter numbers of at least 0, separated by commas, each once, at most 64"},
        {"positions",
         {{"long", "long"}, {"long-short", "long-short"}},
         {"short", "Long", "", "long-short "},
         "choose long or long-short"},
        {"cost",
         {{"0", "0"}, {"0.010", "0.01"}, {"-0", "0"}, {"2.5e-3", "0.0025"}},
         {"-0.01", "nan", "inf", "1e400", "", " 1", "x"},
         "enter a finite number of at least 0"},
        {"innovations",
         {{"normal", "normal"}, {"student", "student"}},
         {"Student", "", "cauchy"},
         "choose normal or student"},
        {"dof",
         {{"5", "5"}, {"2.5", "2.5"}, {"30", "30"}},
         {"2", "1", "x", "", "inf", "nan"},
         "enter a number above 2 (degrees of freedom)"},
        {"garch_a",
         {{"0.1", "0.1"}, {"0", "0"}},
         {"1", "-0.1", "nan", ""},
         "enter a number from 0 to below 1"},
        {"garch_b",
         {{"0.85", "0.85"}, {"0.5", "0.5"}},
         {"1", "-0.1"},
         "enter a number from 0 to below 1"},
        // The bootstrap model's: any text names the file and the column (the study reads it).
        {"source", {{"prices.csv", "prices.csv"}, {" a b ", " a b "}}, {}, "any"},
        {"column", {{"close", "close"}, {"Adj Close", "Adj Close"}}, {}, "any"},
        {"source_block_length",
         {{"1", "1"}, {"20", "20"}, {"2.50", "2.5"}, {"1e3", "1000"}},
         {"0.999", "0", "-5", "", "x", "nan", "inf"},
         "enter a number of 1 or more (the mean block length in steps)"},
        {"bootstrap_of",
         {{"additive", "additive"}, {"geometric", "geometric"}, {" geometric ", "geometric"}},
         {"log", "Geometric", "", "multiplicative"},
         "choose additive (price differences) or geometric (log differences)"},
    };
    return cases;
}

// Works in both directions: every case must find its row, and at the end every row must have had a
// case, so a new field without one fails here.
TEST(StudyFieldsTest, EveryRowRoundTripsWhatItAcceptsAndRefusesWithItsWords) {
    std::set<std::string> covered;
    for (const RowCase& c : Cases()) {
        const StudyField* row = FindStudyField(c.name);
        ASSERT_NE(row, nullptr) << c.name;
        covered.insert(c.name);
        for (const auto& [text, canonical] : c.accepted) {
            StudySetup setup;
            // A sentinel: a successful Set must not write to the error, not even to clear it.
            std::string error = "untouched";
            ASSERT_TRUE(row->Set(setup, text, &error)) << c.name << " " << text << ": " << error;
            EXPECT_EQ(error, "untouched") << c.name << " " << text;
            EXPECT_EQ(row->Text(setup), canonical) << c.name << " " << text;
            // The canonical text reads back to the same study.
            StudySetup again;
            ASSERT_TRUE(row->Set(again, canonical, nullptr)) << c.name << " " << canonical;
            // Whole studies are compared, so the spelling may leave no trace: cost set from
            // "0.010" must equal cost set from "0.01".
            EXPECT_EQ(again, setup) << c.name << " " << canonical;
        }
        // The rule's and the model's words come from their registries.
        const std::string refusal =
            c.refusal.empty() ? "choose " + row->choices.front() : c.refusal;
        for (const std::string& text : c.refused) {
            // Starts out equal to kDefault, which lets the comparison below catch a value written
            // before the refusal.
            StudySetup setup;
            std::string error;
            EXPECT_FALSE(row->Set(setup, text, &error)) << c.name << " '" << text << "'";
            // Only the start is compared, because a refusal can go on: noise with "1e-400" adds a
            // note on underflow.
            EXPECT_TRUE(error.starts_with(refusal)) << c.name << " '" << text << "': " << error;
            EXPECT_EQ(setup, kDefault) << c.name << " '" << text << "' changed the study";
            EXPECT_FALSE(row->Set(setup, text, nullptr)) << c.name << " '" << text << "'";
        }
        // A row that takes any text (a file's name) refuses none.
        if (!c.refused.empty()) {
            EXPECT_TRUE(row->Accepts().starts_with(refusal)) << c.name << ": " << row->Accepts();
        }
    }
    for (const StudyField& row : StudyFields()) {
        EXPECT_EQ(covered.count(row.name), 1u) << row.name << " has no case";
    }
}

// Trace: "05" is stored in extras as "5"; setting "3", the default, removes the entry. Without the
// removal, a study given its default explicitly would compare unequal to one left alone.
TEST(StudyFieldsTest, AnExtraFieldIsHeldOnlyAwayFromItsDefault) {
    const StudyField& span = *FindStudyField("span");
    StudySetup setup;
    // The extras are empty here, so Text must supply the default itself.
    EXPECT_EQ(span.Text(setup), "3");
    ASSERT_TRUE(span.Set(setup, "05", nullptr));
    EXPECT_EQ(setup.extras, (std::map<std::string, std::string>{{"span", "5"}}));
    EXPECT_EQ(span.Text(setup), "5");
    ASSERT_TRUE(span.Set(setup, "3", nullptr));
    EXPECT_TRUE(setup.extras.empty());
    EXPECT_EQ(setup, kDefault);
}

// Read as 0, 1e-400 would lie inside the range from -1 to 10000, so the range alone would not
// explain the refusal; hence the added reason.
TEST(StudyFieldsTest, UnderflowIsNamedForDecimalFields) {
    std::string error;
    StudySetup setup;
    EXPECT_FALSE(FindStudyField("noise")->Set(setup, "1e-400", &error));
    EXPECT_EQ(error, "Noise variation: enter a number from -1 to 10000 (1e-400 underflows: it is "
                     "nearer 0 than any double)");
}

TEST(StudyFieldsTest, TheSeedFollowsTheGenerator) {
    StudySetup setup;
    // Set before the seed, because the seed row judges a text by the generator already in the
    // setup.
    setup.generator = GeneratorKind::Counter;
    const StudyField& seed = *FindStudyField("seed");
    std::string error;
    EXPECT_TRUE(seed.Set(setup, "9223372036854775807", &error));
    EXPECT_EQ(setup.seed, 9223372036854775807);
    EXPECT_EQ(seed.Text(setup), "9223372036854775807");
    // Just below 0, then 2^63 and 2^64 - 1: one past the largest signed 64-bit value and the
    // largest unsigned one, so neither may wrap into range.
    for (const char* text : {"-1", "9223372036854775808", "18446744073709551615"}) {
        EXPECT_FALSE(seed.Set(setup, text, &error)) << text;
        EXPECT_EQ(error, "with the counter generator enter a whole number from 0 to "
                         "9223372036854775807");
    }
    setup.generator = GeneratorKind::Classic;
    // 2^32 is legal for the counter generator but outside the classic 32-bit range; cut to 32 bits
    // it would become 0, so it must be refused, not truncated.
    EXPECT_FALSE(seed.Set(setup, "4294967296", &error));
}

TEST(StudyFieldsTest, TheRecordsFieldsLeadInTheirOrderWithTheirNames) {
    const std::span<const FieldEntry> fields = Fields();
    const std::span<const StudyField> rows = StudyFields();
    // Guards the indexing of rows by a field's position in the loop below.
    ASSERT_GT(rows.size(), fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Addresses, not values: a row has to point at the record's own entry, and StudyFieldOf
        // must lead from that entry back to the same row.
        EXPECT_EQ(rows[i].entry, &fields[i]);
        EXPECT_EQ(rows[i].name, fields[i].jsonKey);
        EXPECT_EQ(rows[i].option, fields[i].option);
        EXPECT_STREQ(rows[i].documentKey, fields[i].key);
        EXPECT_EQ(&StudyFieldOf(fields[i]), &rows[i]);
    }
    std::vector<std::string> rest;
    for (std::size_t i = fields.size(); i < rows.size(); ++i) {
        rest.push_back(rows[i].name);
        EXPECT_EQ(rows[i].entry, nullptr);
    }
    // The full order is pinned, so adding, moving or removing a field means changing this list.
    // Positions and cost follow the order in TradingFields().
    EXPECT_EQ(rest, (std::vector<std::string>{"seed",        "windows",
                                              "levels",      "level_list",
                                              "cscv_blocks", "generator",
                                              "rule",        "model",
                                              "positions",   "cost",
                                              "fast",        "slow",
                                              "lookback",    "threshold",
                                              "entry",       "exit",
                                              "window",      "width",
                                              "span",        "innovations",
                                              "dof",         "garch_a",
                                              "garch_b",     "source",
                                              "column",      "source_block_length",
                                              "bootstrap_of"}));
    // insert().second is false for a repeat. Uniqueness matters because rows are looked up by name
    // and by option, and a duplicate would make the lookup ambiguous.
    std::set<std::string> names, options, keywords;
    for (const StudyField& row : rows) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_TRUE(options.insert(row.option).second) << row.option;
        EXPECT_TRUE(keywords.insert(row.keyword).second) << row.keyword;
        EXPECT_EQ(FindStudyOption(row.option), &row);
        EXPECT_FALSE(row.help.empty()) << row.name;
        // Help in the model's terms, not the dialogs' labels.
        if (row.entry != nullptr) {
            EXPECT_EQ(row.help.find(row.entry->label), std::string::npos) << row.name;
        }
        // Holds in both directions: a choice row has choices, and no other kind does. The first
        // test calls choices.front() for the rule and model rows and relies on it.
        EXPECT_EQ(row.kind == StudyFieldKind::Choice, !row.choices.empty()) << row.name;
        // The default reads back to itself, but for the blocks, whose default 0 means "no
        // estimators" and is no block count an option or an axis takes.
        StudySetup setup;
        EXPECT_EQ(row.Set(setup, row.DefaultText(), nullptr), row.name != "cscv_blocks")
            << row.name;
        // Holds for the refused default too: storing a default and refusing a text both leave the
        // study as it was.
        EXPECT_EQ(setup, kDefault) << row.name;
    }
    // The keyword is not always the name, so one cannot be derived from the other.
    EXPECT_EQ(FindStudyField("lambda")->keyword, "lambda_");
    const StudyField& span = *FindStudyField("span");
    EXPECT_EQ(span.option, "--span");
    EXPECT_EQ(span.value, "K");
    EXPECT_TRUE(span.shownAwayFromDefault && span.variable && span.sweepParameter);
    // An unknown name gives a null pointer, which the ASSERT_NE in the first test depends on.
    EXPECT_EQ(FindStudyField("nothing"), nullptr);
}

} // namespace
} // namespace zorvane

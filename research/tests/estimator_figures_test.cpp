// The estimators' figure tables against the literal rows they replace.
#include "research/estimator_figures.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace zorvane::research {
namespace {

// Checks that the figure tables read the right fields under the right names, in the right order.
// The first test fills a summary with distinct values, writes the expected row out by hand and
// compares it entry by entry with the table's getters. The second builds tables for two sets of
// options and reads a small truth table through them by figure name. Comparisons of whole tables
// go by bit pattern, so that a NaN matches itself and zeros of opposite sign differ.
bool SameValue(const FigureValue& a, const FigureValue& b) {
    if (a.index() != b.index()) {
        return false;
    }
    // Both hold the same alternative by now, so std::get on b cannot throw.
    if (const auto* whole = std::get_if<std::int64_t>(&a)) {
        return *whole == std::get<std::int64_t>(b);
    }
    return std::bit_cast<std::uint64_t>(std::get<double>(a)) ==
           std::bit_cast<std::uint64_t>(std::get<double>(b));
}

TEST(EstimatorFigures, NameAndReadEveryFigureAsTheLiteralRowDid) {
    // Every field its own value.
    EstimatorSummary e;
    // Quarters are exact in binary. Integers run 7, 12, 17 and reals 0.75, 1.0, 1.25, so ways is
    // 7, pairs 12 and estimated 0.75; a getter that reads a neighbouring field of the same kind
    // gives a different number and fails.
    double next = 0.5;
    int whole = 2;
    auto real = [&] { return next += 0.25; };
    auto integer = [&] { return whole += 5; };
    e.ways = integer();
    e.pairs = integer();
    e.estimated = real();
    e.measured = real();
    e.bias = real();
    e.estimatedWhenOverfit = real();
    e.estimatedWhenNot = real();
    e.tooShort = integer();
    e.outOfRange = integer();
    e.noChoice = integer();
    e.dsrPairs = integer();
    e.meanDsr = real();
    e.dsrUndefined = integer();
    e.meanWithoutSharpe = real();
    for (CalibrationRow& group : e.calibration) {
        group.pairs = integer();
        group.testGain = real();
        group.aboveMiddle = real();
    }

    // The row as the sweep wrote it by hand.
    std::vector<std::string> names = {"cscv_ways",          "cscv_pairs",
                                      "cscv_pbo",           "cscv_measured_pbo",
                                      "cscv_bias",          "cscv_mean_when_overfit",
                                      "cscv_mean_when_not", "cscv_too_short",
                                      "cscv_out_of_range",  "cscv_no_choice",
                                      "dsr_pairs",          "dsr_mean",
                                      "dsr_undefined",      "dsr_mean_without_sharpe"};
    // The order must follow names above, since the two lists are matched by index. The counts are
    // made std::int64_t so that they take the variant's integer alternative.
    std::vector<FigureValue> values = {std::int64_t{e.ways},
                                       std::int64_t{e.pairs},
                                       e.estimated,
                                       e.measured,
                                       e.bias,
                                       e.estimatedWhenOverfit,
                                       e.estimatedWhenNot,
                                       std::int64_t{e.tooShort},
                                       std::int64_t{e.outOfRange},
                                       std::int64_t{e.noChoice},
                                       std::int64_t{e.dsrPairs},
                                       e.meanDsr,
                                       std::int64_t{e.dsrUndefined},
                                       e.meanWithoutSharpe};
    // Groups are numbered from 1 in the names and from 0 in the array: dsr_group5_pairs reads
    // calibration[4]. Five groups of three figures after the first 14 make 29 in all.
    for (int group = 1; group <= 5; ++group) {
        const std::string prefix = "dsr_group" + std::to_string(group) + "_";
        const CalibrationRow& row = e.calibration[static_cast<std::size_t>(group - 1)];
        names.insert(names.end(),
                     {prefix + "pairs", prefix + "test_gain", prefix + "above_middle"});
        values.insert(values.end(),
                      {FigureValue(std::int64_t{row.pairs}), row.testGain, row.aboveMiddle});
    }

    const FigureTable<EstimatorSummary>& table = EstimatorFigures();
    // Fatal on a mismatch, because the loop indexes names and values by the table's positions.
    ASSERT_EQ(table.size(), names.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].name, names[i]);
        const FigureValue value = table[i].get(e);
        EXPECT_TRUE(SameValue(value, values[i])) << names[i];
        // The declared kind has to agree with what the getter returns, which the value comparison
        // alone would not show.
        EXPECT_EQ(std::holds_alternative<std::int64_t>(value), table[i].kind == FigureKind::Integer)
            << names[i];
    }
}

// The truth table's figures follow the tests asked for, read each test's own row by its key,
// and are NaN where the table has no row for it (no pair was tested).
TEST(TruthFigures, FollowTheTestsAndReadEachRowByItsKey) {
    SnoopingOptions none;
    SnoopingOptions rc;
    rc.rc = true;
    const std::size_t always = TruthFigures(none).size();
    const FigureTable<TruthTable> withRc = TruthFigures(rc);
    // Asking for one test must add figures to those present with none asked for.
    ASSERT_GT(withRc.size(), always);
    std::vector<std::string> names;
    for (const auto& figure : withRc) {
        names.push_back(figure.name);
    }
    EXPECT_EQ(TruthColumns(rc), names);

    // The dsr row comes first on purpose: a getter that took rows by position would give 0.5 for
    // test_rc_reject01 instead of 0.01.
    TruthTable truth;
    RejectionRow other;
    other.key = "dsr";
    other.share = {0.5, 0.6, 0.7};
    RejectionRow row;
    row.key = "rc";
    row.share = {0.01, 0.02, 0.03};
    row.error = {0.1, 0.2, 0.3};
    row.gainAfter = 0.75;
    truth.rejections = {other, row};
    RocRow roc;
    roc.key = "rc_p";
    roc.auc = 0.625;
    roc.error = 0.0625;
    truth.roc = {roc};
    // An unknown name is recorded as a failure and reads as 0.0, which none of the expected values
    // below equals.
    auto value = [&](const std::string& name) {
        for (const auto& figure : withRc) {
            if (figure.name == name) {
                return std::get<double>(figure.get(truth));
            }
        }
        ADD_FAILURE() << "no figure " << name;
        return 0.0;
    };
    EXPECT_EQ(value("test_rc_reject01"), 0.01);
    EXPECT_EQ(value("test_rc_reject05"), 0.02);
    EXPECT_EQ(value("test_rc_reject05_error"), 0.2);
    EXPECT_EQ(value("test_rc_reject10"), 0.03);
    EXPECT_EQ(value("test_rc_gain_after"), 0.75);
    EXPECT_EQ(value("test_dsr_reject01"), 0.5);
    EXPECT_EQ(value("auc_rc_p"), 0.625);
    EXPECT_EQ(value("auc_rc_p_error"), 0.0625);
    // The table has a figure for this key but truth.roc holds only rc_p, so the result is NaN
    // rather than 0.
    EXPECT_TRUE(std::isnan(value("auc_cscv")));
    // The flat list must keep the table's order; bits are compared because some entries are NaN.
    const std::vector<double> values = TruthColumnValues(truth, rc);
    ASSERT_EQ(values.size(), withRc.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double expected = std::get<double>(withRc[i].get(truth));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(values[i]), std::bit_cast<std::uint64_t>(expected))
            << names[i];
    }
}

} // namespace
} // namespace zorvane::research

// The rule and the price model as sweep parameters, with the toy rule and model of
// tests/extensions linked in: their columns and id entries appear only when a design names
// another rule or model than the default or varies them.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "research/sweep.h"
#include "study/study.h"
#include "tests/extensions/toy_extensions.h"

namespace zorvane {
namespace {

SweepAxis Axis(std::string_view name, std::string_view values) {
    std::string error;
    std::optional<SweepAxis> axis = ParseSweepAxis(name, values, &error);
    EXPECT_TRUE(axis.has_value()) << name << "=" << values << ": " << error;
    return axis.value_or(SweepAxis{});
}

SweepDesign Small() {
    SweepDesign design;
    design.base.sim.m_nLength = 40;
    design.base.hist.m_nSampleVolume = 5;
    design.base.generator = GeneratorKind::Counter;
    return design;
}

std::vector<std::string> Names(const std::vector<SweepColumn>& columns) {
    std::vector<std::string> names;
    for (const SweepColumn& column : columns) {
        names.push_back(column.name);
    }
    return names;
}

std::size_t IndexOf(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

TEST(SweepRuleAndModel, TheDefaultsLeaveColumnsAndIdAsTheyWere) {
    const SweepDesign plain = Small();
    SweepDesign named = plain;
    ASSERT_TRUE(SetStudyParameter(named.base, "rule", kDefaultRuleName, nullptr));
    ASSERT_TRUE(SetStudyParameter(named.base, "--model", kDefaultModelName, nullptr));
    const std::vector<std::string> names = Names(SweepColumns(plain));
    EXPECT_EQ(IndexOf(names, "rule"), names.size());
    EXPECT_EQ(IndexOf(names, "model"), names.size());
    EXPECT_EQ(SweepColumns(named), SweepColumns(plain));
    EXPECT_EQ(SweepId(named), SweepId(plain));
    EXPECT_EQ(RunSweepRow(named, 0), RunSweepRow(plain, 0));
}

TEST(SweepRuleAndModel, AnotherRuleOrModelHasItsColumnsAndItsOwnId) {
    const SweepDesign plain = Small();
    SweepDesign toy = plain;
    ASSERT_TRUE(SetStudyParameter(toy.base, "rule", toy::kRuleName, nullptr));
    ASSERT_TRUE(SetStudyParameter(toy.base, "model", toy::kModelName, nullptr));
    ASSERT_EQ(CheckSweep(toy), "");
    const std::vector<std::string> names = Names(SweepColumns(toy));
    // After the generator, before the seed, in the table's order.
    ASSERT_LT(IndexOf(names, "model"), names.size());
    EXPECT_EQ(IndexOf(names, "rule"), IndexOf(names, "generator") + 1);
    EXPECT_EQ(IndexOf(names, "model"), IndexOf(names, "rule") + 1);
    EXPECT_EQ(IndexOf(names, "seed"), IndexOf(names, "model") + 1);
    EXPECT_NE(SweepId(toy), SweepId(plain));
    SweepDesign ruleOnly = plain;
    ruleOnly.base.rule = toy::kRuleName;
    EXPECT_NE(SweepId(ruleOnly), SweepId(plain));
    EXPECT_NE(SweepId(ruleOnly), SweepId(toy));

    // A row of the toy model under the default rule is the study RunStudy runs. (The toy rule's
    // rows wait for a carry-over that knows settings by their index alone: today's measures a
    // pair's setting on the trend rule's grid.)
    SweepDesign modelOnly = plain;
    modelOnly.base.model = toy::kModelName;
    const std::vector<std::string> modelNames = Names(SweepColumns(modelOnly));
    const SweepRow row = RunSweepRow(modelOnly, 0);
    ASSERT_EQ(row.values.size(), modelNames.size());
    EXPECT_EQ(std::get<std::string>(row.values[IndexOf(modelNames, "model")]), toy::kModelName);
    const StudyResult study = RunStudy(modelOnly.base);
    EXPECT_EQ(std::get<double>(row.values[IndexOf(modelNames, "base_income_mean")]),
              study.summary.base.income.mean);
    EXPECT_EQ(std::get<double>(row.values[IndexOf(modelNames, "test_drawdown_max")]),
              study.summary.test.drawdown.max);
    EXPECT_NE(row, RunSweepRow(plain, 0));

    // A table of rows tells its design again, the rule and the model included.
    for (const SweepDesign* design : {&toy, &modelOnly}) {
        SweepRow named;
        named.values = DesignValues(*design, 0);
        const std::size_t lead = DesignValues(modelOnly, 0).size();
        named.values.insert(named.values.end(), row.values.begin() + static_cast<long>(lead),
                            row.values.end());
        const SweepTable table{SweepColumns(*design), {named}};
        const std::optional<SweepDesign> found = DesignOfRows(table);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->base.rule, design->base.rule);
        EXPECT_EQ(found->base.model, toy::kModelName);
        EXPECT_EQ(SweepId(*found), SweepId(*design));
    }
}

TEST(SweepRuleAndModel, AnAxisVariesTheRuleOrTheModel) {
    SweepDesign design = Small();
    design.axes = {Axis("rule", std::string(kDefaultRuleName) + "," + toy::kRuleName),
                   Axis("--model", std::string(toy::kModelName) + "," + kDefaultModelName)};
    ASSERT_EQ(CheckSweep(design), "");
    const std::vector<std::string> names = Names(SweepColumns(design));
    EXPECT_EQ(names[2], "rule");
    EXPECT_EQ(names[3], "model");
    EXPECT_EQ(std::count(names.begin(), names.end(), "rule"), 1);
    ASSERT_EQ(RowCount(design), 4);
    const SweepPoint point = SweepPointAt(design, 2);
    EXPECT_EQ(point.study.rule, toy::kRuleName);
    EXPECT_EQ(point.study.model, toy::kModelName);

    // The point of the default rule and model gives the figures of the plain study.
    const SweepRow varied = RunSweepRow(design, 1);
    const SweepRow plain = RunSweepRow(Small(), 0);
    const std::vector<std::string> plainNames = Names(SweepColumns(Small()));
    EXPECT_EQ(std::get<std::string>(varied.values[2]), kDefaultRuleName);
    EXPECT_EQ(std::get<std::string>(varied.values[3]), kDefaultModelName);
    for (const char* figure : {"base_income_mean", "test_drawdown_max", "pbo", "settings"}) {
        EXPECT_EQ(varied.values[IndexOf(names, figure)], plain.values[IndexOf(plainNames, figure)])
            << figure;
    }

    std::string error;
    EXPECT_FALSE(ParseSweepAxis("rule", "nothing", &error));
    EXPECT_EQ(error, "rule: nothing is not accepted; choose " + std::string(kDefaultRuleName) +
                         " or " + toy::kRuleName);
    EXPECT_FALSE(ParseSweepAxis("model", "1:2:2", &error));
    EXPECT_EQ(error.rfind("model: 1:2:2 is not accepted; choose ", 0), 0u) << error;
    EXPECT_FALSE(
        ParseSweepAxis("rule", std::string(toy::kRuleName) + "," + toy::kRuleName, &error));
    EXPECT_EQ(error, std::string("rule: ") + toy::kRuleName + " is given twice");
}

} // namespace
} // namespace zorvane

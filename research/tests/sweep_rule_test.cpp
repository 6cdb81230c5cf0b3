// The rule and the price model as sweep parameters, with the toy rule and model of
// tests/extensions linked in: their columns and id entries appear only when a design names
// another rule or model than the default or varies them.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "research/sweep.h"
#include "research/sweep_plot.h"
#include "study/rule.h"
#include "study/study.h"
#include "tests/extensions/span_rule.h"
#include "tests/extensions/toy_extensions.h"

namespace zorvane {
namespace {

SweepAxis Axis(std::string_view name, std::string_view values) {
    std::string error;
    std::optional<SweepAxis> axis = ParseSweepAxis(name, values, &error);
    EXPECT_TRUE(axis.has_value()) << name << "=" << values << ": " << error;
    return axis.value_or(SweepAxis{});
}

const RegisterRule kSpanRule{std::make_unique<testing_rules::SpanRule>("span-sweep")};

std::string RuleChoices() {
    std::string text;
    const std::vector<std::string> names = RuleNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : (i + 1 == names.size() ? " or " : ", ")) + names[i];
    }
    return text;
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

// Cells alike to the bit (NaN cells alike too).
bool SameCell(const SweepValue& a, const SweepValue& b) {
    if (a.index() != b.index()) {
        return false;
    }
    if (const auto* real = std::get_if<double>(&a)) {
        return std::bit_cast<std::uint64_t>(*real) ==
               std::bit_cast<std::uint64_t>(std::get<double>(b));
    }
    return a == b;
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
    EXPECT_EQ(error, "rule: nothing is not accepted; choose " + RuleChoices());
    EXPECT_TRUE(RuleChoices().starts_with(std::string(kDefaultRuleName) + ", "));
    EXPECT_FALSE(ParseSweepAxis("model", "1:2:2", &error));
    EXPECT_EQ(error.rfind("model: 1:2:2 is not accepted; choose ", 0), 0u) << error;
    EXPECT_FALSE(
        ParseSweepAxis("rule", std::string(toy::kRuleName) + "," + toy::kRuleName, &error));
    EXPECT_EQ(error, std::string("rule: ") + toy::kRuleName + " is given twice");
}

TEST(SweepRuleAndModel, TheFieldsARuleAddsAreParametersOfItsStudiesAlone) {
    const SweepDesign plain = Small();
    const std::vector<std::string> names = Names(SweepColumns(plain));
    EXPECT_EQ(IndexOf(names, "span"), names.size());
    // The rules' fields, this test's among them, then the models'.
    const std::vector<std::string> variable = SweepParameterNames();
    EXPECT_NE(std::find(variable.begin(), variable.end(), "span"), variable.end());
    EXPECT_EQ(variable.back(), "bootstrap_of");

    // Held by a study of another rule: refused, naming the field.
    SweepDesign stray = plain;
    ASSERT_TRUE(SetStudyParameter(stray.base, "--span", "5", nullptr));
    EXPECT_EQ(CheckSweep(stray), "span: not a field of rule " + std::string(kDefaultRuleName) +
                                     " or model " + kDefaultModelName);
    SweepDesign strayAxis = plain;
    strayAxis.axes = {Axis("span", "4,5")};
    EXPECT_NE(CheckSweep(strayAxis), "");

    SweepDesign design = plain;
    design.base.rule = "span-sweep";
    design.axes = {Axis("span", "4,5")};
    ASSERT_EQ(CheckSweep(design), "");
    const std::vector<std::string> columns = Names(SweepColumns(design));
    EXPECT_EQ(columns[2], "span");
    EXPECT_EQ(std::count(columns.begin(), columns.end(), "span"), 1);
    EXPECT_EQ(SweepPointAt(design, 1).study.extras.at("span"), "5");
    SweepDesign other = design;
    other.axes = {Axis("span", "4,6")};
    EXPECT_NE(SweepId(other), SweepId(design));

    // Set in the base alone, it has its column after the model; at its default, none.
    SweepDesign based = plain;
    based.base.rule = "span-sweep";
    const std::string unset = SweepId(based);
    ASSERT_TRUE(SetStudyParameter(based.base, "span", "3", nullptr));
    EXPECT_EQ(SweepId(based), unset);
    EXPECT_EQ(IndexOf(Names(SweepColumns(based)), "span"), Names(SweepColumns(based)).size());
    ASSERT_TRUE(SetStudyParameter(based.base, "span", "7", nullptr));
    const std::vector<std::string> held = Names(SweepColumns(based));
    EXPECT_EQ(IndexOf(held, "span"), IndexOf(held, "rule") + 1);
    EXPECT_NE(SweepId(based), unset);
}

// A price file of this test's own for the bootstrap model, removed when the program ends.
const std::string& SourceFile() {
    struct File {
        File() {
            path = ::testing::TempDir() + "sweep-rule-source-" +
                   std::to_string(std::bit_cast<std::uintptr_t>(this)) + ".csv";
            std::ofstream out(path, std::ios::binary);
            out << "close\n";
            double price = 10.7;
            for (int i = 0; i < 200; ++i) {
                out << price << "\n";
                price += (i * 7919 % 11 - 5) * 0.03;
            }
        }
        ~File() { std::remove(path.c_str()); }
        std::string path;
    };
    static const File file;
    return file.path;
}

// The study a row of `design` would be alone: its rule and model named in the base, with only
// the fields they have, and the row's seed; no axes.
SweepDesign Alone(const SweepDesign& design, std::int64_t row) {
    SweepDesign alone = design;
    alone.axes.clear();
    alone.base = SweepPointAt(design, row).study;
    return alone;
}

// Rules and models varied side by side, each with its own fields given: a row drops the fields
// its rule and model do not have, leaves their cells empty, and is the study of its own fields
// run alone; the table of such rows tells its design again and resumes; a field of no row is
// refused, naming it, and a single study still refuses a field of another rule or model.
TEST(SweepRuleAndModel, ARowDropsTheFieldsOfOtherRulesAndModels) {
    SweepDesign design = Small();
    design.axes = {Axis("rule", "ttest,ma-cross"), Axis("model", "additive,bootstrap")};
    ASSERT_TRUE(SetStudyParameter(design.base, "fast", "3,5", nullptr));
    ASSERT_TRUE(SetStudyParameter(design.base, "slow", "10,20", nullptr));
    ASSERT_TRUE(SetStudyParameter(design.base, "source", SourceFile(), nullptr));
    ASSERT_EQ(CheckSweep(design), "");
    const std::vector<std::string> names = Names(SweepColumns(design));
    const std::size_t fast = IndexOf(names, "fast");
    const std::size_t source = IndexOf(names, "source");
    ASSERT_LT(fast, names.size());
    ASSERT_LT(source, names.size());
    const std::size_t replicate = IndexOf(names, "replicate");
    ASSERT_EQ(RowCount(design), 4);
    SweepTable table{SweepColumns(design), {}};
    for (std::int64_t r = 0; r < 4; ++r) {
        const SweepPoint point = SweepPointAt(design, r);
        const bool cross = point.study.rule == "ma-cross";
        const bool bootstrap = point.study.model == "bootstrap";
        SCOPED_TRACE(point.study.rule + " " + point.study.model);
        std::map<std::string, std::string> own;
        if (cross) {
            own = {{"fast", "3,5"}, {"slow", "10,20"}};
        }
        if (bootstrap) {
            own["source"] = SourceFile();
        }
        EXPECT_EQ(point.study.extras, own);
        EXPECT_EQ(StudyProblem(point.study), "");
        const SweepRow row = RunSweepRow(design, r);
        ASSERT_EQ(row.values.size(), names.size());
        EXPECT_EQ(std::get<std::string>(row.values[fast]), cross ? "3,5" : "");
        EXPECT_EQ(std::get<std::string>(row.values[source]), bootstrap ? SourceFile() : "");
        // The figures are those of the row's own study run alone, under their names.
        const SweepDesign alone = Alone(design, r);
        ASSERT_EQ(CheckSweep(alone), "");
        const std::vector<std::string> aloneNames = Names(SweepColumns(alone));
        const SweepRow single = RunSweepRow(alone, 0);
        EXPECT_TRUE(SameCell(row.values[IndexOf(names, "seed")],
                             single.values[IndexOf(aloneNames, "seed")]));
        for (std::size_t c = replicate + 1; c < names.size(); ++c) {
            const std::size_t a = IndexOf(aloneNames, names[c]);
            ASSERT_LT(a, aloneNames.size()) << names[c];
            EXPECT_TRUE(SameCell(row.values[c], single.values[a])) << names[c];
        }
        table.rows.push_back(row);
    }
    // The rules' figures differ, and so do the models'.
    const std::size_t mean = IndexOf(names, "base_income_mean");
    EXPECT_FALSE(SameCell(table.rows[0].values[mean], table.rows[1].values[mean]));
    EXPECT_FALSE(SameCell(table.rows[0].values[mean], table.rows[2].values[mean]));

    // Written, read back and resumed: the same design and id, nothing missing, a row taken out
    // missing again; the picture varies the rule and the model, not the fields' columns.
    for (const SweepFormat format : {SweepFormat::Csv, SweepFormat::Json}) {
        std::string error;
        const std::optional<ParsedTable> parsed =
            ParseTable(FormatTable(table, format), format, &error);
        ASSERT_TRUE(parsed.has_value()) << error;
        EXPECT_EQ(parsed->table, table);
        const std::optional<SweepDesign> found = DesignOfRows(parsed->table);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(SweepId(*found), SweepId(design));
        EXPECT_EQ(found->base.extras, design.base.extras);
        EXPECT_EQ(MissingRows(design, {1, 1}, parsed->table, &error), std::vector<std::int64_t>{})
            << error;
        SweepTable part = parsed->table;
        part.rows.erase(part.rows.begin() + 1);
        EXPECT_EQ(MissingRows(design, {1, 1}, part, &error), std::vector<std::int64_t>{1}) << error;
    }
    EXPECT_EQ(VariedColumns(table), (std::vector<std::string>{"rule", "model"}));

    // An axis of a rule's field: the rows of the other rule leave it empty, and are the same
    // study for each of its values; the design is found again from the rows.
    SweepDesign varied = Small();
    varied.axes = {Axis("rule", "ttest,ma-cross"), Axis("fast", "3,5")};
    ASSERT_TRUE(SetStudyParameter(varied.base, "slow", "20,30", nullptr));
    ASSERT_EQ(CheckSweep(varied), "");
    SweepTable rows{SweepColumns(varied), {}};
    for (std::int64_t r = 0; r < RowCount(varied); ++r) {
        rows.rows.push_back(RunSweepRow(varied, r));
    }
    EXPECT_EQ(std::get<std::string>(rows.rows[0].values[3]), "");
    EXPECT_EQ(std::get<std::string>(rows.rows[1].values[3]), "");
    EXPECT_EQ(std::get<std::string>(rows.rows[3].values[3]), "5");
    EXPECT_TRUE(std::equal(rows.rows[0].values.begin() + 2, rows.rows[0].values.end(),
                           rows.rows[1].values.begin() + 2, SameCell));
    EXPECT_FALSE(std::equal(rows.rows[2].values.begin() + 4, rows.rows[2].values.end(),
                            rows.rows[3].values.begin() + 4, SameCell));
    const std::optional<SweepDesign> found = DesignOfRows(rows);
    ASSERT_TRUE(found.has_value());
    std::string plotError;
    const std::optional<SweepPlotData> plot = MakeSweepPlot(rows, &plotError);
    ASSERT_TRUE(plot.has_value()) << plotError;
    EXPECT_EQ(plot->xName, "rule");
    EXPECT_EQ(plot->lineName, "fast");
    EXPECT_EQ(plot->lineLabels, (std::vector<std::string>{kNotUsedLabel, "3", "5"}));
    ASSERT_EQ(plot->panels.front().lines.size(), 3u);
    EXPECT_EQ(plot->panels.front().lines[0].label, kNotUsedLabel);
    EXPECT_EQ(plot->panels.front().lines[0].points.size(), 1u);
    EXPECT_EQ(plot->panels.front().lines[0].points[0].n, 2);
    EXPECT_EQ(found->axes, varied.axes);
    EXPECT_EQ(SweepId(*found), SweepId(varied));

    // A field of no row's rule or model is refused, naming it, before and beside the others.
    struct Refused {
        std::vector<SweepAxis> axes;
        std::map<std::string, std::string> base;
        std::string message;
    };
    const Refused refused[] = {
        {{Axis("rule", "ttest,momentum")},
         {{"fast", "3"}},
         "fast: not a field of any of the rules ttest, momentum or model additive"},
        {{Axis("model", "additive,garch")},
         {{"source", SourceFile()}},
         "source: not a field of rule ttest or any of the models additive, garch"},
        {{Axis("rule", "ttest,ma-cross"), Axis("model", "additive,geometric")},
         {{"slow", "10,20"}, {"source_block_length", "5"}},
         "source_block_length: not a field of any of the rules ttest, ma-cross or any of the "
         "models additive, geometric"},
        {{Axis("model", "additive,geometric"), Axis("garch_a", "0.1,0.2")},
         {},
         "garch_a: not a field of rule ttest or any of the models additive, geometric"},
        // A row's own field is checked as its study checks it.
        {{Axis("model", "additive,bootstrap")},
         {{"source", SourceFile() + ".none"}},
         "--source: " + SourceFile() + ".none cannot be read"},
    };
    for (const Refused& c : refused) {
        SweepDesign bad = Small();
        bad.axes = c.axes;
        bad.base.extras = c.base;
        const std::string problem = CheckSweep(bad);
        EXPECT_EQ(problem.rfind(c.message, 0), 0u) << problem;
    }
    // A single study, as sample, backtest and Python run it, keeps refusing them.
    StudySetup single = Small().base;
    single.extras = {{"fast", "3,5"}};
    EXPECT_EQ(StudyProblem(single), "fast: not a field of rule ttest or model additive");
    single.extras = {{"source", SourceFile()}};
    EXPECT_EQ(StudyProblem(single), "source: not a field of rule ttest or model additive");
}

// The toy observer of tests/extensions/toy_observer.cpp, named by a design: its declared figures
// are the last columns, their kinds are known by name, and a row holds the values the study
// gives it.
TEST(SweepObservers, AnObserverFromItsOwnFileAddsItsFiguresAsTheLastColumns) {
    SweepDesign plain = Small();
    plain.base.cscvBlocks = 8;
    plain.axes = {Axis("noise", "0.1,0.3")};
    SweepDesign design = plain;
    design.observe = {"toy-gap"};
    const std::vector<SweepColumn> before = SweepColumns(plain);
    const std::vector<SweepColumn> columns = SweepColumns(design);
    ASSERT_EQ(columns.size(), before.size() + 3);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), columns.begin()));
    const std::vector<SweepColumn> toy(columns.end() - 3, columns.end());
    EXPECT_EQ(toy, (std::vector<SweepColumn>{{"toy_chose", ColumnKind::Integer},
                                             {"toy_mean_gap", ColumnKind::Real},
                                             {"toy_mean_logit", ColumnKind::Real}}));
    EXPECT_EQ(ColumnKindOf("toy_chose"), ColumnKind::Integer);
    EXPECT_EQ(SweepId(design), SweepId(plain));
    for (const std::int64_t row : {0, 1}) {
        const SweepRow values = RunSweepRow(design, row);
        const SweepRow plainValues = RunSweepRow(plain, row);
        ASSERT_EQ(values.values.size(), columns.size());
        EXPECT_TRUE(std::equal(plainValues.values.begin(), plainValues.values.end(),
                               values.values.begin(), SameCell));
        Wants wants;
        wants.observe = {"toy-gap"};
        const StudyResult study = RunStudy(SweepPointAt(design, row).study, wants);
        const ObservedFigures* figures = study.Observed("toy-gap");
        ASSERT_NE(figures, nullptr);
        EXPECT_TRUE(SameCell(values.values[columns.size() - 3],
                             SweepValue(std::get<std::int64_t>(figures->values[0]))));
        EXPECT_TRUE(SameCell(values.values[columns.size() - 2],
                             SweepValue(std::get<double>(figures->values[1]))));
        EXPECT_TRUE(SameCell(values.values[columns.size() - 1],
                             SweepValue(std::get<double>(figures->values[2]))));
    }
    EXPECT_EQ(CheckSweep(design), "");
    SweepDesign unknown = design;
    unknown.observe = {"no-such-observer"};
    EXPECT_EQ(CheckSweep(unknown), "observe: no-such-observer is not an observer");
    EXPECT_THROW(SweepColumns(unknown), std::invalid_argument);
}

} // namespace
} // namespace zorvane

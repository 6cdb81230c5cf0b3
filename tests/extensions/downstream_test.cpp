// Downstream of the search a setting is an index and the rule's labels: the carry-over, its
// heatmap and the report run on the toy rule of this directory (lookback x margin) and on rules
// of one and of three axes as they do on the trend rule.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/estimators.h"
#include "cli/json.h"
#include "cli/report.h"
#include "render/heatmap.h"
#include "render/recording_surface.h"
#include "study/carry_over.h"
#include "study/rule.h"
#include "study/study.h"
#include "tests/extensions/toy_extensions.h"

namespace zorvane {
namespace {

std::vector<std::uint64_t> Bits(const std::vector<double>& values) {
    std::vector<std::uint64_t> bits;
    for (const double v : values) {
        bits.push_back(std::bit_cast<std::uint64_t>(v));
    }
    return bits;
}

int Occurrences(const std::vector<std::string>& texts, const std::string& text) {
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

StudySetup ToyStudy(int criterion) {
    StudySetup setup;
    setup.rule = toy::kRuleName;
    setup.model = toy::kModelName;
    setup.seed = 2024;
    setup.sim.m_nLength = 40;
    setup.sim.m_nOptimType = criterion;
    setup.hist.m_nSampleVolume = 25;
    return setup;
}

// The carry-over of the toy rule, computed while the study runs, is the one of its kept
// surfaces and traded settings, and its tables are the rule's: a row per lookback, a column per
// margin, each cell the plain mean over the pairs of that setting's scores.
TEST(ToyRuleCarryOver, TablesOverTheRulesSettingsAsTheKeptSurfacesGiveThem) {
    const RuleSettings settings = FindRule(toy::kRuleName)->Settings(ToyStudy(0));
    ASSERT_EQ(settings.Size(), 6);
    for (const int criterion : {0, 1}) {
        for (const int threads : {1, 3}) {
            SCOPED_TRACE("criterion " + std::to_string(criterion) + ", threads " +
                         std::to_string(threads));
            const StudySetup setup = ToyStudy(criterion);
            Wants wants;
            wants.threads = threads;
            wants.settings = true;
            wants.scores = true;
            wants.carryOver = true;
            const StudyResult result = RunStudy(setup, wants);
            ASSERT_TRUE(result.Done());
            ASSERT_TRUE(result.carryOver.has_value());
            const CarryOver& c = *result.carryOver;
            EXPECT_EQ(c.settings, settings);
            EXPECT_EQ(c.criterion, criterion == 1 ? Criterion::Ratio : Criterion::Income);
            EXPECT_EQ(c.pairs + c.excluded, 25);
            for (const auto* table : {&c.meanBase, &c.meanTest, &c.drawdownMeanBase}) {
                EXPECT_EQ(table->rows, 3);
                EXPECT_EQ(table->columns, 2);
            }
            EXPECT_EQ(c.choiceCounts.rows, 3);
            EXPECT_EQ(c.choiceCounts.columns, 2);

            // Step by step: every pair counted at the setting it was traded with, and the means
            // summed in pair order.
            std::vector<int> counts(6, 0);
            std::vector<double> baseSum(6, 0.0), testSum(6, 0.0);
            for (int i = 0; i < 25; ++i) {
                ++counts[static_cast<std::size_t>(result.settings[static_cast<std::size_t>(i)])];
                for (std::size_t k = 0; k < 6; ++k) {
                    baseSum[k] += result.baseScores[static_cast<std::size_t>(i)].score[k];
                    testSum[k] += result.testScores[static_cast<std::size_t>(i)].score[k];
                }
            }
            EXPECT_EQ(c.choiceCounts.cells, counts);
            ASSERT_EQ(c.excluded, 0);
            for (int k = 0; k < 6; ++k) {
                const int row = k / 2, column = k % 2;
                EXPECT_EQ(std::bit_cast<std::uint64_t>(c.meanBase(row, column)),
                          std::bit_cast<std::uint64_t>(baseSum[static_cast<std::size_t>(k)] / 25))
                    << k;
                EXPECT_EQ(std::bit_cast<std::uint64_t>(c.meanTest(row, column)),
                          std::bit_cast<std::uint64_t>(testSum[static_cast<std::size_t>(k)] / 25))
                    << k;
            }

            const CarryOver kept = ComputeCarryOver(
                result.baseScores, result.testScores, result.settings, result.baseIncome,
                result.baseDrawdown, result.testIncome, result.testDrawdown, c.criterion, settings);
            EXPECT_EQ(kept.settings, c.settings);
            EXPECT_EQ(kept.choiceCounts.cells, c.choiceCounts.cells);
            EXPECT_EQ(Bits(kept.meanBase.cells), Bits(c.meanBase.cells));
            EXPECT_EQ(Bits(kept.meanTest.cells), Bits(c.meanTest.cells));
            EXPECT_EQ(Bits(kept.drawdownMeanTest.cells), Bits(c.drawdownMeanTest.cells));
            EXPECT_EQ(Bits(kept.logits), Bits(c.logits));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(kept.pbo), std::bit_cast<std::uint64_t>(c.pbo));
        }
    }
}

// The heatmap of the toy rule is titled and labelled from its axes alone: lookback down the
// left, margin along the bottom, on both panels, and nothing of the trend rule's.
TEST(ToyRuleHeatmap, AxesTitledAndLabelledFromTheRule) {
    Wants wants;
    wants.carryOver = true;
    const StudyResult result = RunStudy(ToyStudy(0), wants);
    ASSERT_TRUE(result.carryOver.has_value());
    const HeatmapData data = MakeHeatmapData(*result.carryOver, "25 pairs, length 40, seed 2024");
    EXPECT_EQ(data.rowTitle, "Lookback");
    EXPECT_EQ(data.columnTitle, "Margin");
    EXPECT_EQ(data.rowLabels, (std::vector<std::string>{"2", "3", "4"}));
    EXPECT_EQ(data.columnLabels, (std::vector<std::string>{"0", "0.01"}));

    for (const HeatmapLayout& layout : {WideHeatmapLayout(3, 2), PageHeatmapLayout(3, 2)}) {
        RecordingSurface surface;
        DrawHeatmap(surface, data, layout);
        const std::vector<std::string> texts = surface.Texts();
        EXPECT_EQ(Occurrences(texts, "Lookback"), 2);
        EXPECT_EQ(Occurrences(texts, "Margin"), 2);
        for (const char* label : {"2", "3", "4", "0.01"}) {
            // On both panels; a count in a cell may read the same.
            EXPECT_GE(Occurrences(texts, label), 2) << label;
        }
        EXPECT_GE(Occurrences(texts, "0"), 2); // a tick of the colour bar may read the same
        for (const char* trend : {"window m", "significance level p"}) {
            EXPECT_EQ(Occurrences(texts, trend), 0) << trend;
        }
        // A fill per cell of each panel, beside the ground.
        int cells = 0;
        for (const Primitive& p : surface.Of(Primitive::Kind::FillArea)) {
            cells += p.area.width == layout.cellWidth && p.area.height == layout.cellHeight;
        }
        EXPECT_EQ(cells, 2 * 6);
    }
}

// The report names the toy rule's settings by its labels and lists its axes' values.
TEST(ToyRuleReport, NamesSettingsByTheRulesLabels) {
    Wants wants;
    wants.carryOver = true;
    const StudyResult result = RunStudy(ToyStudy(0), wants);
    ASSERT_TRUE(result.carryOver.has_value());
    const CarryOver& c = *result.carryOver;
    const auto best = std::max_element(c.choiceCounts.cells.begin(), c.choiceCounts.cells.end());
    const int index = static_cast<int>(best - c.choiceCounts.cells.begin());
    const std::string name = c.settings.Label(index);
    EXPECT_EQ(name.rfind("lookback = ", 0), 0u) << name;
    EXPECT_NE(name.find(", margin = "), std::string::npos) << name;

    const std::string text = cli::CarryOverText(c);
    EXPECT_NE(text.find("  most chosen        " + name + " (" + std::to_string(*best) +
                        (*best == 1 ? " pair)" : " pairs)")),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("over the mean of all 6 settings"), std::string::npos) << text;
    EXPECT_NE(text.find("w = rank / 7"), std::string::npos) << text;

    const cli::Json json = cli::CarryOverJson(c);
    EXPECT_EQ(json["settings"], 6);
    EXPECT_EQ(json["lookbacks"], cli::Json::array({"2", "3", "4"}));
    EXPECT_EQ(json["margins"], cli::Json::array({"0", "0.01"}));
    EXPECT_FALSE(json.contains("windows"));
    EXPECT_EQ(json["choice_counts"].size(), 3u);
    EXPECT_EQ(json["choice_counts"][0].size(), 2u);
}

// The trend rule's labels are the texts the pictures and the report have always printed.
TEST(TrendRuleSettings, LabelsAsThePicturesAndTheReportPrintThem) {
    SettingGrid grid;
    grid.minWindow = 2;
    grid.maxWindow = 4;
    grid.levels = {0.0005, 0.0171875, 1.0};
    const RuleSettings settings = TrendSettings(grid);
    ASSERT_EQ(settings.axes.size(), 2u);
    EXPECT_EQ(settings.axes[0].label, "window m");
    EXPECT_EQ(settings.axes[1].label, "significance level p");
    EXPECT_EQ(settings.axes[0].values, (std::vector<std::string>{"2", "3", "4"}));
    EXPECT_EQ(settings.axes[1].values, (std::vector<std::string>{"0.0005", "0.017", "1.000"}));
    EXPECT_EQ(settings.axes[1].numbers, grid.levels);
    EXPECT_EQ(settings.axes[0].Plural(), "windows");
    EXPECT_EQ(settings.axes[1].Plural(), "levels");
    EXPECT_EQ(settings.Label(0), "m = 2, p = 0.0005");
    EXPECT_EQ(settings.Label(5), "m = 3, p = 1.000");
    EXPECT_EQ(settings.Label(8), "m = 4, p = 1.000");
    EXPECT_EQ(settings, TrendRule().Settings([&] {
        StudySetup setup;
        setup.grid = grid;
        return setup;
    }()));
}

// Rules of one and of three axes: a one-axis rule is a single row across; three axes are the
// first down and the product of the other two across, each column labelled with both values.
TEST(SettingShape, OneAxisAcrossARowAndTheRestOfManyAxesAcrossColumns) {
    RuleSettings one;
    one.axes.push_back({"span", "Span", {"a", "b", "c", "d"}});
    RuleSettings three;
    three.axes.push_back({"x", "X", {"1", "2"}});
    three.axes.push_back({"y", "Y", {"p", "q", "r"}});
    three.axes.push_back({"z", "Z", {"u", "v"}});
    struct Case {
        const RuleSettings* settings;
        int rows, columns;
        std::string rowTitle, columnTitle;
        std::vector<std::string> rowLabels, columnLabels;
    };
    const Case cases[] = {
        {&one, 1, 4, "", "Span", {""}, {"a", "b", "c", "d"}},
        {&three, 2, 6, "X", "Y, Z", {"1", "2"}, {"p, u", "p, v", "q, u", "q, v", "r, u", "r, v"}},
    };
    for (const Case& c : cases) {
        const RuleSettings& settings = *c.settings;
        const int size = settings.Size();
        SCOPED_TRACE(size);
        EXPECT_EQ(SettingRows(settings), c.rows);
        EXPECT_EQ(SettingColumns(settings), c.columns);

        // Two pairs: setting k scores k on the base series and -k on the test; the first pair
        // is traded with the last setting, the second with setting 1.
        GridScores base, test;
        for (int k = 0; k < size; ++k) {
            base.income.push_back(k);
            base.score.push_back(k);
            test.income.push_back(-k);
            test.score.push_back(-k);
        }
        const std::vector<GridScores> bases{base, base}, tests{test, test};
        const std::vector<int> traded{size - 1, 1};
        const std::vector<double> income{1, 2}, drawdown{1, 1};
        const CarryOver carry = ComputeCarryOver(bases, tests, traded, income, drawdown, income,
                                                 drawdown, Criterion::Income, settings);
        ASSERT_EQ(carry.meanBase.rows, c.rows);
        ASSERT_EQ(carry.meanBase.columns, c.columns);
        for (int k = 0; k < size; ++k) {
            EXPECT_EQ(carry.meanBase(k / c.columns, k % c.columns), k);
            EXPECT_EQ(carry.meanTest(k / c.columns, k % c.columns), -k);
            EXPECT_EQ(carry.choiceCounts[k], (k == size - 1) + (k == 1)) << k;
        }
        EXPECT_NE(cli::CarryOverText(carry).find("most chosen        " + settings.Label(1)),
                  std::string::npos);

        const HeatmapData data = MakeHeatmapData(carry, "");
        EXPECT_EQ(data.rowTitle, c.rowTitle);
        EXPECT_EQ(data.columnTitle, c.columnTitle);
        EXPECT_EQ(data.rowLabels, c.rowLabels);
        EXPECT_EQ(data.columnLabels, c.columnLabels);
        RecordingSurface surface;
        DrawHeatmap(surface, data, WideHeatmapLayout(c.rows, c.columns));
        const std::vector<std::string> texts = surface.Texts();
        EXPECT_EQ(Occurrences(texts, c.columnTitle), 2);
        EXPECT_EQ(Occurrences(texts, ""), 0); // an empty title or label is not written
        EXPECT_EQ(Occurrences(texts, c.columnLabels.back()), 2);
    }

    // A traded setting outside the rule's, or scores of another number of settings, are
    // refused.
    GridScores four;
    four.income = four.score = {0, 1, 2, 3};
    const std::vector<GridScores> scores{four};
    const std::vector<double> zero{0};
    for (const auto& [traded, settings] :
         {std::pair{4, &one}, std::pair{-1, &one}, std::pair{0, &three}}) {
        EXPECT_THROW(ComputeCarryOver(scores, scores, std::vector<int>{traded}, zero, zero, zero,
                                      zero, Criterion::Income, *settings),
                     std::invalid_argument)
            << traded;
    }
}

// StepM's settings are named by their values on the rule's axes: numbers as JSON numbers (whole
// ones as integers), an axis of names by its labels, and in the text each axis's name and value.
TEST(RuleSettingsNaming, StepMSettingsByTheirAxisValues) {
    RuleSettings settings;
    RuleAxis span{"span", "Span", {"2", "4"}, {2, 4}, true};
    RuleAxis kind{"kind", "Kind", {"fast", "slow"}};
    RuleAxis gap{"gap", "Gap", {"0.25", "1"}, {0.25, 1.0}};
    settings.axes = {span, kind, gap};
    research::SnoopingResult tests;
    tests.valid = true;
    tests.steps = 50;
    tests.columns = 8;
    tests.stepmSteps = 1;
    tests.stepm = {7, 2};
    const cli::Json json = cli::SnoopingJson(tests, &settings);
    EXPECT_EQ(json["stepm"]["rejected"].dump(),
              R"([{"span":4,"kind":"slow","gap":1.0},{"span":2,"kind":"slow","gap":0.25}])");
    const std::string text = cli::SnoopingText(tests, settings);
    EXPECT_NE(text.find(": span 4 kind slow gap 1, span 2 kind slow gap 0.25\n"), std::string::npos)
        << text;
    // Without settings, bare indices.
    EXPECT_EQ(
        cli::SnoopingJson(tests, static_cast<const RuleSettings*>(nullptr))["stepm"]["rejected"]
            .dump(),
        "[7,2]");
}

} // namespace
} // namespace zorvane

// The content of a sweep's picture: which parameters make the axis, the lines and the rows of
// panels, and each point's mean and error bar over the replicates.
#include "research/sweep_plot.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zorvane {
namespace {

// Tests the conversion of a table of sweep rows into plot data by building small tables in memory
// and reading back the result, with no drawing and no files. Nearly every test starts from
// HandTable, changes cells or columns of its own copy, and calls MakeSweepPlot, which gives either
// the data or an empty optional with a reason in the error string. Cells are reached by position,
// so the tests depend on the column order set there. Limits on a picture are tested twice: on
// finished rows and, through CheckSweepPlot, on a design that has no rows yet.
const double kNaN = std::nan("");

// Rows of a sweep over noise (x) and optimization (lines) with three replicates, made by hand;
// lambda is the same in every row.
SweepTable HandTable() {
    SweepTable table;
    table.columns = {{"sweep_id", ColumnKind::Text},
                     {"row", ColumnKind::Integer},
                     {"noise", ColumnKind::Real},
                     {"optimization", ColumnKind::Text},
                     {"lambda", ColumnKind::Real},
                     {"replicate", ColumnKind::Integer},
                     {"pbo", ColumnKind::Real},
                     {"premium", ColumnKind::Real},
                     {"rank_correlation", ColumnKind::Real}};
    // Indexed by noise, optimization and replicate. The gaps give points of three, two and one
    // usable values, and the three equal values give a point without spread.
    const double pbo[2][2][3] = {{{0.5, 0.6, 0.7}, {0.4, kNaN, 0.2}},
                                 {{0.3, 0.3, 0.3}, {0.9, kNaN, kNaN}}};
    std::int64_t row = 0;
    for (int n = 0; n < 2; ++n) {
        for (int o = 0; o < 2; ++o) {
            for (int r = 0; r < 3; ++r) {
                // Cells must follow the order and kinds of the columns above. With this nesting
                // the row number is 6n + 3o + r, and premium and rank_correlation are that number
                // and its negative, so their expected means can be worked out by hand.
                table.rows.push_back({{std::string("id"), row, n == 0 ? 0.1 : 0.4,
                                       std::string(o == 0 ? "profit" : "ratio"), 0.09,
                                       std::int64_t{r}, pbo[n][o][r], double(row), -double(row)}});
                ++row;
            }
        }
    }
    return table;
}

TEST(SweepPlot, MeansAndTwoStandardErrorsOverReplicates) {
    SweepTable table = HandTable();
    // Row 0 has noise 0.1 and row 7 has noise 0.4, so 0.4 now comes first in the table, while the
    // x values are still expected in ascending order.
    std::swap(table.rows[0], table.rows[7]); // the rows' order in a file does not matter
    // The row number, the replicate and the figures differ between rows too, but they are not
    // parameters and must not be listed; lambda is left out because it is constant.
    EXPECT_EQ(VariedColumns(table), (std::vector<std::string>{"noise", "optimization"}));
    std::string error;
    const std::optional<SweepPlotData> data = MakeSweepPlot(table, &error);
    ASSERT_TRUE(data.has_value()) << error;
    EXPECT_EQ(data->xName, "noise");
    EXPECT_EQ(data->xValues, (std::vector<double>{0.1, 0.4}));
    EXPECT_TRUE(data->categories.empty());
    EXPECT_EQ(data->lineName, "optimization");
    EXPECT_EQ(data->lineLabels, (std::vector<std::string>{"profit", "ratio"}));
    EXPECT_EQ(data->columns, 3);
    EXPECT_EQ(data->rows, 1);
    ASSERT_EQ(data->panels.size(), 3u);
    EXPECT_EQ(data->panels[0].figure, "pbo");
    EXPECT_EQ(data->panels[0].reference, 0.5);
    EXPECT_EQ(data->panels[2].figure, "rank_correlation");
    EXPECT_EQ(data->panels[2].reference, 0.0);

    // The formula as written: mean, sample standard deviation over sqrt(n), twice.
    auto expect = [](const SweepPlotPoint& p, double x, std::vector<double> values) {
        double sum = 0;
        for (double v : values) {
            sum += v;
        }
        const double n = double(values.size());
        const double mean = sum / n;
        double squares = 0;
        for (double v : values) {
            squares += (v - mean) * (v - mean);
        }
        EXPECT_EQ(p.x, x);
        EXPECT_EQ(p.n, int(values.size()));
        EXPECT_DOUBLE_EQ(p.mean, mean);
        if (values.size() > 1) {
            // For 0.4 and 0.2 the mean is 0.3 and the squares sum to 0.02, so the deviation is
            // about 0.141, the standard error 0.1 and the half width 0.2.
            EXPECT_DOUBLE_EQ(p.halfWidth, 2 * std::sqrt(squares / (n - 1)) / std::sqrt(n));
        } else {
            // One value has no sample deviation, since n - 1 is 0; the half width must be NaN and
            // not 0, which would look like a perfectly certain mean.
            EXPECT_TRUE(std::isnan(p.halfWidth));
        }
    };
    const std::vector<SweepPlotLine>& pbo = data->panels[0].lines;
    ASSERT_EQ(pbo.size(), 2u);
    ASSERT_EQ(pbo[0].points.size(), 2u);
    expect(pbo[0].points[0], 0.1, {0.5, 0.6, 0.7});
    expect(pbo[0].points[1], 0.4, {0.3, 0.3, 0.3});
    expect(pbo[1].points[0], 0.1, {0.4, 0.2}); // a NaN replicate is left out
    expect(pbo[1].points[1], 0.4, {0.9});
    // Premium equals the row number, and noise 0.1 with ratio is rows 3 to 5. This checks that the
    // second panel takes its own column and not the pbo cells.
    expect(data->panels[1].lines[1].points[0], 0.1, {3, 4, 5});
    // The subtitle counts rows and replicates of the table, so the NaN cells that shrink some pbo
    // points do not lower these numbers.
    EXPECT_NE(data->subtitle.find("12 rows, 2 values of noise, 3 replicates a point"),
              std::string::npos)
        << data->subtitle;
}

// The pbo panels' line is the pbo of a random choice the rows give (0.6 for 5 settings), 0.5
// for a table without that column, and no line where it differs within a panel's rows.
TEST(SweepPlot, ThePboLineIsTheRandomChoicePboOfTheRows) {
    auto withNullPbo = [](std::vector<double> perRow) {
        SweepTable table = HandTable();
        table.columns.push_back({"null_pbo", ColumnKind::Real});
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            // The values repeat down the rows: a single one fills the column, while two alternate,
            // so that every point mixes both. The list must not be empty, because its size is the
            // divisor.
            table.rows[r].values.emplace_back(perRow[r % perRow.size()]);
        }
        return table;
    };
    struct Case {
        const char* name;
        SweepTable table;
        double pbo; // NaN: no line
    };
    const Case cases[] = {
        {"no column", HandTable(), 0.5},
        {"five settings", withNullPbo({0.6}), 0.6},
        {"eighty settings", withNullPbo({0.5}), 0.5},
        {"settings differ", withNullPbo({0.6, 0.5}), kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const std::optional<SweepPlotData> data = MakeSweepPlot(c.table, &error);
        ASSERT_TRUE(data.has_value()) << error;
        ASSERT_EQ(data->panels.size(), 3u);
        EXPECT_EQ(data->panels[0].figure, "pbo");
        // NaN is unequal to itself, so an equality check could never pass for the case without a
        // line.
        if (std::isnan(c.pbo)) {
            EXPECT_TRUE(std::isnan(data->panels[0].reference));
        } else {
            EXPECT_EQ(data->panels[0].reference, c.pbo);
        }
        EXPECT_EQ(data->panels[1].reference, 0.0); // premium
    }
}

TEST(SweepPlot, WordsOnTheAxisAndFurtherParametersAsRowsOfPanels) {
    SweepTable table = HandTable();
    // Put optimization first: x is then categorical, the noise makes the lines.
    for (SweepRow& row : table.rows) {
        // Cells and headings are swapped alike; changing only one of them would put words under a
        // column of kind Real.
        std::swap(row.values[2], row.values[3]);
    }
    std::swap(table.columns[2], table.columns[3]);
    std::string error;
    std::optional<SweepPlotData> data = MakeSweepPlot(table, &error);
    ASSERT_TRUE(data.has_value()) << error;
    EXPECT_EQ(data->categories, (std::vector<std::string>{"profit", "ratio"}));
    // Words have no place on a number line, so the points stand at the index of their category.
    EXPECT_EQ(data->xValues, (std::vector<double>{0, 1}));
    EXPECT_EQ(data->lineLabels, (std::vector<std::string>{"0.1", "0.4"}));

    // lambda varied as well: a row of panels for each of its values.
    SweepTable three = HandTable();
    for (std::size_t r = 0; r < three.rows.size(); ++r) {
        // Alternating by row gives each group of three replicates both lambdas, two rows of one
        // and one of the other, so no combination of the three parameters is without a row.
        three.rows[r].values[4] = r % 2 == 0 ? 0.09 : 0.2;
    }
    data = MakeSweepPlot(three, &error);
    ASSERT_TRUE(data.has_value()) << error;
    EXPECT_EQ(data->rows, 2);
    ASSERT_EQ(data->panels.size(), 6u);
    // Panels are stored row by row with three figures in each, so index 3 is the first panel of
    // the second lambda.
    EXPECT_EQ(data->panels[0].group, "lambda = 0.09");
    EXPECT_EQ(data->panels[3].group, "lambda = 0.2");
}

TEST(SweepPlot, ALogScaleForValuesSpacedByFactors) {
    struct Case {
        std::vector<double> x;
        bool log;
    };
    // The values 1 to 10 span a factor of 10 but have even steps, so a wide range alone does not
    // bring the log scale; 2, 4, 8 has equal ratios but too narrow a range.
    const Case cases[] = {
        {{2, 4, 8, 16, 32, 64}, true},
        {{10, 100, 1000}, true},
        {{0.001, 0.01, 0.1}, true},
        {{0, 0.01, 0.02, 0.1}, false}, // 0 has no logarithm
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false},
        {{2, 4, 8}, false}, // a factor of 4 from end to end
        {{1, 100}, false},  // two values
    };
    for (const Case& c : cases) {
        SweepTable table = HandTable();
        table.rows.clear();
        std::int64_t row = 0;
        for (const double x : c.x) {
            // Only noise differs between these rows, which makes it the x axis whatever its values
            // are.
            table.rows.push_back({{std::string("id"), row++, x, std::string("profit"), 0.09,
                                   std::int64_t{0}, 0.5, 0.0, 0.0}});
        }
        std::string error;
        const std::optional<SweepPlotData> data = MakeSweepPlot(table, &error);
        ASSERT_TRUE(data.has_value()) << error;
        EXPECT_EQ(data->xLog, c.log) << c.x.front() << " .. " << c.x.back();
    }
}

TEST(SweepPlot, RefusalsSayWhyThereIsNoPicture) {
    std::string error;
    SweepTable empty = HandTable();
    empty.rows.clear();
    EXPECT_FALSE(MakeSweepPlot(empty, &error).has_value());
    EXPECT_EQ(error, "there are no rows to draw");

    SweepTable flat = HandTable();
    for (SweepRow& row : flat.rows) {
        // With noise and optimization made constant, only row numbers, replicates and figures
        // still differ, and none of those can serve as an axis.
        row.values[2] = 0.1;
        row.values[3] = std::string("profit");
    }
    EXPECT_FALSE(MakeSweepPlot(flat, &error).has_value());
    EXPECT_EQ(error, "the sweep varies no parameter, so there is no x axis");

    SweepTable many = HandTable();
    for (std::size_t r = 0; r < many.rows.size(); ++r) {
        std::string word = "w";
        word += std::to_string(r);
        // Each row gets its own word, which reaches the limit of 12 lines exactly and must still
        // be drawn; the row added below makes the thirteenth.
        many.rows[r].values[3] = word; // 12 words
    }
    EXPECT_TRUE(MakeSweepPlot(many, &error).has_value()) << error;
    many.rows.push_back(many.rows.back());
    many.rows.back().values[1] = std::int64_t{12};
    many.rows.back().values[3] = std::string("w12");
    EXPECT_FALSE(MakeSweepPlot(many, &error).has_value());
    EXPECT_NE(error.find("optimization, has 13 values; a picture shows at most 12 lines"),
              std::string::npos)
        << error;

    struct Case {
        std::vector<std::pair<const char*, const char*>> axes;
        const char* message; // "" when the picture can be drawn
    };
    // The first varied axis is x, the second makes the lines, and the values of the others
    // multiply into rows of panels: 3 lengths by 3 hist_size values are 9 and refused, 4 by 2 are
    // 8 and accepted.
    const Case cases[] = {
        {{{"noise", "0.1,0.2"}}, ""},
        {{{"noise", "0.1"}, {"lambda", "0.1,0.2"}}, ""}, // a single value is no axis
        {{{"noise", "0.1"}}, "the sweep varies no parameter"},
        {{}, "the sweep varies no parameter"},
        {{{"noise", "0.1,0.2"}, {"lambda", "0:1:13"}}, "lambda, has 13 values"},
        {{{"noise", "0.1,0.2"},
          {"lambda", "0:1:12"},
          {"length", "10:100:3"},
          {"hist_size", "1:3:3"}},
         "more than 8 combinations"},
        {{{"noise", "0.1,0.2"}, {"lambda", "0:1:12"}, {"length", "10:100:4"}, {"hist_size", "1,2"}},
         ""},
    };
    for (const Case& c : cases) {
        SweepDesign design;
        for (const auto& [name, values] : c.axes) {
            // The result is dereferenced unchecked, so every axis text in the cases must be one
            // that ParseSweepAxis accepts.
            design.axes.push_back(*ParseSweepAxis(name, values, &error));
        }
        const std::string problem = CheckSweepPlot(design);
        // An empty message needs its own branch: searching for an empty string succeeds in any
        // text, so the check below would accept every problem.
        if (std::string(c.message).empty()) {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_NE(problem.find(c.message), std::string::npos) << problem;
        }
    }
}

} // namespace
} // namespace zorvane

namespace zorvane {
namespace {

// Named figures replace the default ones, in the order named, each with its reference line.
TEST(SweepPlot, NamedFiguresInTheirOrder) {
    SweepTable table = HandTable();
    table.columns.push_back({"auc_cscv", ColumnKind::Real});
    table.columns.push_back({"test_rc_reject05", ColumnKind::Real});
    // The new cells go on in the same order as the two new columns, because a cell belongs to its
    // column by position alone.
    for (SweepRow& row : table.rows) {
        row.values.push_back(0.6);
        row.values.push_back(0.07);
    }
    std::string error;
    // The order asked for differs from the table's, where pbo comes before auc_cscv and
    // test_rc_reject05 is last, so panels laid out in column order would fail here.
    const auto data = MakeSweepPlot(table, &error, {"test_rc_reject05", "auc_cscv", "pbo"});
    ASSERT_TRUE(data.has_value()) << error;
    ASSERT_EQ(data->panels.size(), 3u);
    EXPECT_EQ(data->panels[0].figure, "test_rc_reject05");
    EXPECT_EQ(data->panels[0].reference, 0.05);
    EXPECT_EQ(data->panels[1].figure, "auc_cscv");
    EXPECT_EQ(data->panels[1].reference, 0.5);
    EXPECT_EQ(data->panels[2].title, "measured pbo");
    EXPECT_EQ(data->panels[0].lines[0].points[0].mean, 0.07);
    // A named figure that the table lacks refuses the whole picture instead of being skipped, and
    // the message names the column.
    EXPECT_FALSE(MakeSweepPlot(table, &error, {"auc_dsr"}).has_value());
    EXPECT_EQ(error, "the rows have no column auc_dsr");
}

} // namespace
} // namespace zorvane

// `zorvane-cli sample --report` and `--heatmap`, driven in-process through run().
#include <algorithm>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/pictures.h"
#include "cli/tests/cli_test_support.h"
#include "render/heatmap.h"

namespace zorvane::cli {
namespace {

using Json = nlohmann::ordered_json;

using test::ReadFile;
using test::Result;
using test::TempDir;
using test::Tool;

// Checks the report and the heatmap that can be added to a sample run. Sample builds the shared
// command line with a fixed seed, Tool runs it in-process, and the tests compare status, output
// and errors, or parse the JSON. Since the seed is the same, runs that differ only in their
// options can be compared directly, and the report's figures can be worked out again from the
// pairs listed in the same JSON. The heatmap tests use a fixture with a temporary directory and
// examine the files that are written.
std::vector<std::string> Sample(std::vector<std::string> extra) {
    std::vector<std::string> args = {
        "sample", "--seed", "7", "--sample-volume", "60", "--length", "150", "--threads", "3"};
    // The extra options go last, after the complete base command, so a test only has to name what
    // it changes.
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own directory
// and the entry count in the format test sees only its own files.
class ReportFiles : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir_ / name; }
    TempDir dir_;
};

// The sample's own outputs are the same with and without the report: the readable table is
// followed by the block, the JSON object gains "carry_over" last and nothing else changes.
TEST(SampleReport, LeavesTheSampleUnchanged) {
    for (const char* criterion : {"profit", "ratio"}) {
        SCOPED_TRACE(criterion);
        const Result plain = Tool(Sample({"--optimization", criterion}));
        const Result report = Tool(Sample({"--optimization", criterion, "--report"}));
        ASSERT_EQ(plain.status, 0) << plain.err;
        ASSERT_EQ(report.status, 0) << report.err;
        EXPECT_EQ(report.out.substr(0, plain.out.size()), plain.out);
        // The search starts where the plain output ends, so a match can only come from the added
        // block.
        EXPECT_NE(report.out.find("pbo", plain.out.size()), std::string::npos);

        const Result json = Tool(Sample({"--optimization", criterion, "--json", "--pairs"}));
        const Result jsonReport =
            Tool(Sample({"--optimization", criterion, "--json", "--pairs", "--report"}));
        ASSERT_EQ(jsonReport.status, 0) << jsonReport.err;
        Json withReport = Json::parse(jsonReport.out);
        ASSERT_TRUE(withReport.contains("carry_over"));
        // ordered_json keeps the keys in the order they were written, which is what lets the first
        // and last key be checked; the default json type would sort them.
        EXPECT_EQ(withReport.items().begin().key(), "seed");
        EXPECT_EQ(std::prev(withReport.end()).key(), "carry_over");
        // With the added key taken out, what is left must equal the run without the report, pairs
        // included.
        withReport.erase("carry_over");
        EXPECT_EQ(withReport, Json::parse(json.out));
        EXPECT_EQ(json.out.find("carry_over"), std::string::npos);
    }
}

// For the default grid and others: the figures agree with the pairs, the tables take the grid's
// shape and name its windows and levels, and the parameters name a grid that an option chose.
TEST(SampleReport, JsonFiguresAgreeWithTheSample) {
    struct Case {
        std::vector<std::string> options;
        std::vector<int> windows;
        std::vector<double> levels;
    };
    std::vector<double> evenLevels;
    for (int j = 0; j < 16; ++j) {
        // Levels are later compared with exact equality, so this arithmetic has to give the same
        // doubles as the program. The values run from 0.005 at j = 0 to 0.1878125 at j = 15; the
        // case with five levels ends at 0.05375.
        evenLevels.push_back(j * 0.0121875 + 0.005);
    }
    // The last case repeats 0.3 and is not in ascending order, so it checks that levels are
    // neither sorted nor merged.
    const Case cases[] = {
        {{}, {3, 4, 5, 6, 7}, evenLevels},
        {{"--windows", "2:4", "--levels", "5"},
         {2, 3, 4},
         std::vector<double>(evenLevels.begin(), evenLevels.begin() + 5)},
        {{"--windows", "6:6", "--level-list", "0.3,0.01,0.3"}, {6}, {0.3, 0.01, 0.3}},
    };
    for (const Case& grid : cases) {
        std::vector<std::string> options = {"--json", "--pairs", "--report"};
        options.insert(options.end(), grid.options.begin(), grid.options.end());
        SCOPED_TRACE(::testing::PrintToString(options));
        const Result result = Tool(Sample(options));
        ASSERT_EQ(result.status, 0) << result.err;
        const Json json = Json::parse(result.out);
        const Json& c = json["carry_over"];
        const Json& pairs = json["pairs"];
        const std::size_t V = pairs.size();
        const std::size_t rows = grid.windows.size();
        const std::size_t columns = grid.levels.size();
        EXPECT_EQ(c["criterion"], "profit");
        EXPECT_EQ(c["pairs"], V);
        EXPECT_EQ(c["excluded"], 0);
        EXPECT_EQ(c["windows"].get<std::vector<int>>(), grid.windows);
        EXPECT_EQ(c["levels"].get<std::vector<double>>(), grid.levels);
        // The default grid must not be listed among the parameters; both other cases give
        // --windows and must be.
        EXPECT_EQ(json["parameters"].contains("windows"), !grid.options.empty());
        if (!grid.options.empty()) {
            // The parameters hold only the first and last window, so {2, 3, 4} appears as [2, 4]
            // and the single window 6 as [6, 6].
            EXPECT_EQ(json["parameters"]["windows"],
                      Json::array({grid.windows.front(), grid.windows.back()}));
            EXPECT_EQ(json["parameters"]["levels"].get<std::vector<double>>(), grid.levels);
        }
        for (const char* key : {"pbo", "loss_probability"}) {
            EXPECT_GE(c[key].get<double>(), 0.0) << key;
            EXPECT_LE(c[key].get<double>(), 1.0) << key;
        }
        EXPECT_GE(c["rank_correlation"].get<double>(), -1.0);
        EXPECT_LE(c["rank_correlation"].get<double>(), 1.0);

        // Choice counts: a row per window, a column per level, each pair counted once at the
        // setting it was traded with (the first of equal levels).
        ASSERT_EQ(c["choice_counts"].size(), rows);
        std::vector<std::vector<int>> counts(rows, std::vector<int>(columns, 0));
        double losses = 0, baseSum = 0, testSum = 0;
        for (const Json& pair : pairs) {
            // Windows in each grid are consecutive, so subtracting the first gives the row: window
            // 4 in the grid 2:4 is row 2.
            const int row = pair["window"].get<int>() - grid.windows.front();
            const double level = pair["level"].get<double>();
            // find stops at the first match. For the levels 0.3, 0.01, 0.3, a pair traded at 0.3
            // counts in column 0, and column 2 must stay at zero. A level outside the grid gives
            // columns, which the assertion below catches before it is used as an index.
            const auto column =
                std::find(grid.levels.begin(), grid.levels.end(), level) - grid.levels.begin();
            ASSERT_GE(row, 0);
            ASSERT_LT(static_cast<std::size_t>(column), columns) << level;
            ++counts[row][column];
            // Only an income below zero is a loss; a pair that ends at exactly zero is not
            // counted.
            losses += pair["test_income"].get<double>() < 0 ? 1 : 0;
            baseSum += pair["base_income"].get<double>();
            testSum += pair["test_income"].get<double>();
        }
        for (std::size_t row = 0; row < rows; ++row) {
            ASSERT_EQ(c["choice_counts"][row].size(), columns);
            EXPECT_EQ(c["choice_counts"][row].get<std::vector<int>>(), counts[row]) << row;
            EXPECT_EQ(c["surface"]["base"][row].size(), columns);
            EXPECT_EQ(c["surface"]["test"][row].size(), columns);
        }
        EXPECT_DOUBLE_EQ(c["loss_probability"].get<double>(), losses / V);
        // Optimism is the mean base income less the mean test income. The tolerance leaves room
        // for rounding when the sums are formed in another order.
        EXPECT_NEAR(c["optimism"].get<double>(), (baseSum - testSum) / V, 1e-9);
        for (const char* side : {"base", "test"}) {
            for (const char* quantity : {"income", "drawdown", "ratio"}) {
                const Json& p = c["percentiles"][side][quantity];
                EXPECT_LE(p["p5"].get<double>(), p["p50"].get<double>()) << side << quantity;
                EXPECT_LE(p["p50"].get<double>(), p["p95"].get<double>()) << side << quantity;
            }
            EXPECT_EQ(c["percentiles"][side]["income"]["n"], V);
            // The ratio's count is compared with the sample's own summary and not with V, so the
            // test does not require every pair to have a ratio.
            EXPECT_EQ(c["percentiles"][side]["ratio"]["n"], json[side]["ratio"]["n"]);
        }
        for (const char* key : {"slope", "intercept", "r2"}) {
            EXPECT_TRUE(c["degradation"][key].is_number()) << key;
        }

        // The text names the grid's number of settings.
        std::vector<std::string> textOptions = {"--report"};
        textOptions.insert(textOptions.end(), grid.options.begin(), grid.options.end());
        // A second run without --json, because the sentence checked here belongs to the readable
        // report. The number is rows times columns, with repeated levels counted: 80 for the
        // default grid, 15 for the second case and 3 for the third.
        const Result text = Tool(Sample(textOptions));
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_NE(
            text.out.find("over the mean of all " + std::to_string(rows * columns) + " settings"),
            std::string::npos)
            << text.out;
    }
}

TEST(SampleReport, SinglePairAndUndefinedFigures) {
    // One pair: no regression line and no spread, shown as null and "n/a".
    const Result json = Tool(
        {"sample", "--seed", "3", "--sample-volume", "1", "--length", "40", "--json", "--report"});
    ASSERT_EQ(json.status, 0) << json.err;
    const Json c = Json::parse(json.out)["carry_over"];
    EXPECT_EQ(c["pairs"], 1);
    EXPECT_TRUE(c["degradation"]["slope"].is_null());
    EXPECT_TRUE(c["degradation"]["r2"].is_null());
    const double pbo = c["pbo"].get<double>();
    // With a single pair there is nothing between none and all, so only the two end values are
    // accepted.
    EXPECT_TRUE(pbo == 0.0 || pbo == 1.0);
    const Json& income = c["percentiles"]["base"]["income"];
    // All percentiles of one value are that value.
    EXPECT_EQ(income["p5"], income["p95"]);

    const Result text =
        Tool({"sample", "--seed", "3", "--sample-volume", "1", "--length", "40", "--report"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("degradation        n/a"), std::string::npos) << text.out;
}

TEST_F(ReportFiles, HeatmapRefusalsNameTheOption) {
    struct Case {
        std::string path;
        int status;
    };
    // Status 2 is for a path refused by its form and 1 for a picture that could not be written.
    // The last path has a good ending but no folder, so its status depends on whether this build
    // can draw at all.
    const Case cases[] = {
        {Path("surface.gif"), 2},
        {Path("surface"), 2},
        {"", 2},
        {Path("missing/folder/surface.png"), PicturesAvailable() ? 1 : 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Result result = Tool(Sample({"--heatmap", c.path}));
        EXPECT_EQ(result.status, c.status);
        // Nothing may be printed in any of these cases, even where it is the write that fails; a
        // caller never gets a sample along with an error status.
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("--heatmap: ", 0), 0u) << result.err;
        // Exactly one newline means that the message is a single line.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    EXPECT_NE(Tool(Sample({"--heatmap", Path("a.gif")})).err.find(".png, .svg or .pdf"),
              std::string::npos);
}

TEST_F(ReportFiles, HeatmapWrittenInEveryFormat) {
    if (!PicturesAvailable()) {
        GTEST_SKIP() << "this build draws no pictures";
    }
    const Result plain = Tool(Sample({}));
    const std::string png = Path("surface.png");
    const Result withPng = Tool(Sample({"--heatmap", png}));
    ASSERT_EQ(withPng.status, 0) << withPng.err;
    EXPECT_EQ(withPng.out, plain.out); // the heatmap alone adds nothing to the output
    const std::string bytes = ReadFile(png);
    // The signature, the chunk's length and type, and the two sizes take 8 + 8 + 8 = 24 bytes, so
    // word(20) stays within the data.
    ASSERT_GT(bytes.size(), 24u);
    // Starts at offset 1 to step over the signature's first byte, which is not a letter.
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    // The header's width and height, big-endian at offsets 16 and 20.
    const auto word = [&](std::size_t at) {
        // The cast to unsigned char comes before the shift, because a plain char of 0x80 or more
        // may be negative and would spoil the other bytes. The bytes 00 00 03 20 give 3 * 256 + 32
        // = 800.
        return (static_cast<unsigned char>(bytes[at]) << 24) |
               (static_cast<unsigned char>(bytes[at + 1]) << 16) |
               (static_cast<unsigned char>(bytes[at + 2]) << 8) |
               static_cast<unsigned char>(bytes[at + 3]);
    };
    EXPECT_EQ(word(16), kHeatmapWidth);
    EXPECT_EQ(word(20), kHeatmapHeight);

    // The capital letters check that the format is recognised whatever the case of the ending.
    // This run also combines the heatmap with the report.
    const std::string svg = Path("Surface.SVG");
    const Result withSvg = Tool(Sample({"--report", "--heatmap", svg}));
    ASSERT_EQ(withSvg.status, 0) << withSvg.err;
    const std::string text = ReadFile(svg);
    EXPECT_NE(text.find("viewBox=\"0 0 " + std::to_string(kHeatmapWidth)), std::string::npos);

    const std::string pdf = Path("surface.pdf");
    const Result withPdf = Tool(Sample({"--heatmap", pdf}));
    ASSERT_EQ(withPdf.status, 0) << withPdf.err;
    EXPECT_EQ(ReadFile(pdf).rfind("%PDF-", 0), 0u);
    // One file per format, with no temporary file left behind.
    EXPECT_EQ(dir_.Entries().size(), 3u);
}

} // namespace
} // namespace zorvane::cli

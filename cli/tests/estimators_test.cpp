// `zorvane-cli sample --estimators` and its files, and `zorvane-cli backtest --prices`, driven
// in-process through run().
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/backtest_command.h"
#include "cli/estimators.h"
#include "cli/pictures.h"
#include "cli/tests/cli_test_support.h"
#include "core/grid.h"
#include "research/snooping.h"

namespace zorvane::cli {
namespace {

using Json = nlohmann::ordered_json;

using test::ReadFile;
using test::Result;
using test::TempDir;
using test::Tool;

// Builds the argument list most of the sample tests run with: a fixed seed, 40 pairs of length 160
// and three threads, followed by the caller's own options. Tests change the thread count through
// args[8], the value after "--threads", so anything inserted into the base list before that place
// would make them overwrite another argument.
std::vector<std::string> Sample(std::vector<std::string> extra) {
    std::vector<std::string> args = {
        "sample", "--seed", "11", "--sample-volume", "40", "--length", "160", "--threads", "3"};
    args.insert(args.end(), extra.begin(), extra.end());
    // The block count only with the estimate that takes it.
    for (const char* estimate : {"--estimators", "--estimators-plot"}) {
        // The break keeps the option from being added twice when a caller passes both flags.
        if (std::find(extra.begin(), extra.end(), estimate) != extra.end()) {
            args.insert(args.end(), {"--cscv-blocks", "8"});
            break;
        }
    }
    return args;
}

// The sample's own outputs do not change: the text gains the block at its end, the JSON object
// "carry_over" and "estimators"; the figures do not depend on the thread count.
TEST(SampleEstimators, LeaveTheSampleUnchanged) {
    for (const char* criterion : {"profit", "ratio"}) {
        SCOPED_TRACE(criterion);
        const Result plain = Tool(Sample({"--optimization", criterion}));
        const Result text = Tool(Sample({"--optimization", criterion, "--estimators"}));
        ASSERT_EQ(text.status, 0) << text.err;
        // The plain text must be an exact prefix of the longer one. substr shortens itself when
        // the text ends early, so a truncated output shows up as a mismatch.
        EXPECT_EQ(text.out.substr(0, plain.out.size()), plain.out);
        // The search starts where the plain output ends, so the same words within the sample's own
        // text cannot satisfy it.
        EXPECT_NE(text.out.find("estimated  measured", plain.out.size()), std::string::npos);

        const Result json = Tool(Sample({"--optimization", criterion, "--json", "--pairs"}));
        const Result withEstimators =
            Tool(Sample({"--optimization", criterion, "--json", "--pairs", "--estimators"}));
        ASSERT_EQ(withEstimators.status, 0) << withEstimators.err;
        Json full = Json::parse(withEstimators.out);
        ASSERT_TRUE(full.contains("carry_over"));
        ASSERT_TRUE(full.contains("estimators"));
        std::vector<std::string> args =
            Sample({"--optimization", criterion, "--json", "--pairs", "--estimators"});
        // The first run used three threads. Equal JSON from a single thread shows that the figures
        // do not depend on how the pairs are divided among them.
        args[8] = "1"; // --threads 1
        EXPECT_EQ(Json::parse(Tool(args).out), full);
        // Everything the option adds is taken out again, at the top level and within each pair;
        // what is left must equal the run without it. ordered_json compares objects as sequences,
        // so a change in the order of the keys fails here too.
        full.erase("carry_over");
        full.erase("estimators");
        for (Json& pair : full["pairs"]) {
            pair.erase("cscv");
            pair.erase("logit");
            pair.erase("dsr");
        }
        EXPECT_EQ(full, Json::parse(json.out));
    }
}

// The block's figures are what the per-pair figures add up to.
TEST(SampleEstimators, SummaryAgreesWithThePairs) {
    const Result result = Tool(Sample({"--json", "--pairs", "--estimators"}));
    ASSERT_EQ(result.status, 0) << result.err;
    const Json json = Json::parse(result.out);
    const Json& cscv = json["estimators"]["cscv"];
    const Json& dsr = json["estimators"]["dsr"];
    EXPECT_EQ(cscv["blocks"], 8);
    // Eight blocks split into halves of four in C(8,4) = 70 ways.
    EXPECT_EQ(cscv["ways"], 70);
    double estimates = 0, overfit = 0, dsrSum = 0;
    int pairs = 0, dsrPairs = 0;
    for (const Json& pair : json["pairs"]) {
        // A pair counts only when it has both figures, so that the estimated and the measured
        // share are taken over the same pairs.
        if (!pair["cscv"].is_null() && !pair["logit"].is_null()) {
            ++pairs;
            estimates += pair["cscv"].get<double>();
            // A logit of exactly 0 counts as overfit. With two pairs of logit 0 and 1.2, the
            // measured share is 1/2.
            overfit += pair["logit"].get<double>() <= 0 ? 1 : 0;
        }
        // The dsr figures have their own count, since a pair can lack one estimate and still have
        // the other.
        if (!pair["dsr"].is_null()) {
            ++dsrPairs;
            dsrSum += pair["dsr"].get<double>();
        }
    }
    ASSERT_GT(pairs, 0);
    EXPECT_EQ(cscv["pairs"], pairs);
    EXPECT_DOUBLE_EQ(cscv["pbo"].get<double>(), estimates / pairs);
    EXPECT_DOUBLE_EQ(cscv["measured_pbo"].get<double>(), overfit / pairs);
    // The measured share is reported in two places, and both must give the same value.
    EXPECT_DOUBLE_EQ(cscv["measured_pbo"].get<double>(), json["carry_over"]["pbo"].get<double>());
    // The bias is the mean estimate less the measured share. With estimates summing to 12 over 40
    // pairs, 10 of them overfit, it is 0.30 - 0.25 = 0.05.
    EXPECT_DOUBLE_EQ(cscv["bias"].get<double>(), (estimates - overfit) / pairs);
    EXPECT_EQ(dsr["pairs"], dsrPairs);
    EXPECT_DOUBLE_EQ(dsr["mean"].get<double>(), dsrSum / dsrPairs);
    // The calibration rows must divide the pairs that have a dsr among them, with none dropped and
    // none counted in two rows.
    int grouped = 0;
    for (const Json& row : dsr["calibration"]) {
        grouped += row["pairs"].get<int>();
    }
    EXPECT_EQ(grouped, dsrPairs);
}

// Bad option values end with status 2, exactly one line on the error stream and nothing on the
// output. A valid command whose file cannot be written ends with status 1 instead.
TEST(SampleEstimators, RefusedOptions) {
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--cscv-blocks", "3"}, "--cscv-blocks: enter an even whole number from 2 to 20"},
        {{"--cscv-blocks", "22"}, "--cscv-blocks: enter an even whole number from 2 to 20"},
        {{"--cscv-blocks", "0"}, "--cscv-blocks: enter an even whole number from 2 to 20"},
        {{"--cscv-blocks", "8.0"}, "--cscv-blocks: enter an even whole number from 2 to 20"},
        {{"--estimators-plot", dir / "plot.jpg"},
         "--estimators-plot: give a file name ending in .png, .svg or .pdf"},
    };
    for (const auto& c : cases) {
        // The estimators are switched on for each case, so the refusal comes from the value given
        // and not from a missing --estimators.
        std::vector<std::string> args = {"sample", "--seed", "1", "--estimators"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result result = Tool(args);
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_EQ(result.err, std::string(c.message) + "\n");
        EXPECT_TRUE(result.out.empty());
    }
    // The directory "missing" is never created inside the temporary one, so opening the file fails
    // although the options themselves are in order.
    const Result unwritable = Tool(Sample({"--scores", dir / "missing/s.csv"}));
    EXPECT_EQ(unwritable.status, 1);
    // rfind with position 0 can match only at the start, so this tests for a prefix; the rest of
    // the message is left open.
    EXPECT_EQ(unwritable.err.rfind("--scores: ", 0), 0u) << unwritable.err;
}

// --tests adds the truth table and the per-pair tests and changes nothing else; the table's
// shares are what the pairs' own figures count, and no figure depends on the thread count.
TEST(SampleTests, TruthTableAgreesWithThePairs) {
    const std::vector<std::string> tests = {"--estimators", "--tests", "all", "--bootstrap", "99"};
    std::vector<std::string> withJson = {"--json", "--pairs"};
    withJson.insert(withJson.end(), tests.begin(), tests.end());
    std::vector<std::string> args = Sample(withJson);
    const Result result = Tool(args);
    ASSERT_EQ(result.status, 0) << result.err;
    Json json = Json::parse(result.out);
    args[8] = "1";
    EXPECT_EQ(Json::parse(Tool(args).out), json);

    const Json& truth = json["estimators"]["tests"];
    EXPECT_EQ(truth["pairs"], 40);
    EXPECT_EQ(truth["bootstrap"], 99);
    EXPECT_EQ(truth["block_length"], 13); // round(sqrt(159))
    ASSERT_TRUE(truth.contains("power")); // the default study draws trends
    int rc = 0, stepm = 0, tested = 0;
    for (const Json& pair : json["pairs"]) {
        ASSERT_TRUE(pair.contains("tests"));
        const Json& t = pair["tests"];
        ++tested;
        // A p of exactly 0.05 counts as a rejection, which must agree with the table's
        // "rejected_at_0.05".
        rc += t["rc"]["p"].get<double>() <= 0.05 ? 1 : 0;
        // StepM gives a set of rejected settings and not one p for the pair. The pair counts as
        // rejected as soon as that set holds at least one setting.
        stepm += t["stepm"]["count"].get<int>() > 0 ? 1 : 0;
        const double lower = t["spa"]["lower"], consistent = t["spa"]["consistent"],
                     upper = t["spa"]["upper"];
        // The three SPA p-values are ordered by construction: the consistent one lies between the
        // lower and the upper bound.
        EXPECT_LE(lower, consistent);
        EXPECT_LE(consistent, upper);
        for (const Json& setting : t["stepm"]["rejected"]) {
            EXPECT_TRUE(setting.contains("window") && setting.contains("level"));
        }
    }
    for (const Json& row : truth["power"]) {
        if (row["test"] == "RC") {
            EXPECT_EQ(row["rejected_at_0.05"], rc);
            // The share is taken over all 40 pairs. Six rejections, for example, give 6 / 40 =
            // 0.15.
            EXPECT_DOUBLE_EQ(row["reject"]["0.05"]["share"].get<double>(), rc / 40.0);
        }
        if (row["test"] == "StepM") {
            EXPECT_EQ(row["rejected_at_0.05"], stepm);
        }
    }
    EXPECT_EQ(truth["discrimination"].size(), 8u);
    EXPECT_EQ(truth["calibration"].size(), 4u);

    // Without --tests the same output, less the tests.
    const Result plain = Tool(Sample({"--json", "--pairs", "--estimators"}));
    // The tests sit in one object under the estimators and one in each pair. With both removed,
    // the JSON must be that of a run that never asked for them.
    json["estimators"].erase("tests");
    for (Json& pair : json["pairs"]) {
        pair.erase("tests");
    }
    EXPECT_EQ(json, Json::parse(plain.out));

    // The text ends in the table, after the estimators' block as it was.
    const Result text = Tool(Sample(tests));
    const Result before = Tool(Sample({"--estimators"}));
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.substr(0, before.out.size()), before.out);
    EXPECT_NE(text.out.find("data-snooping tests", before.out.size()), std::string::npos);
    EXPECT_NE(text.out.find("  power: share of pairs rejected"), std::string::npos);

    // A trendless study's rejections are the tests' size.
    const Result trendless =
        Tool(Sample({"--json", "--angle-average", "0", "--angle-variation", "0", "--estimators",
                     "--tests", "rc", "--bootstrap", "20"}));
    ASSERT_EQ(trendless.status, 0) << trendless.err;
    const Json size = Json::parse(trendless.out)["estimators"]["tests"];
    EXPECT_TRUE(size["trendless"].get<bool>());
    ASSERT_TRUE(size.contains("size"));
    EXPECT_EQ(size["size"][0]["test"], "RC");
}

// Covers the names in the --tests list, the options that depend on another one, and the limits of
// the whole numbers. An empty name between two commas is refused like an unknown one, and "1e3" is
// refused although its value of 1000 would be within the range.
TEST(SampleTests, RefusedOptions) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--estimators", "--tests", "rc,white"},
         "--tests: give rc, spa, stepm and haircut separated by commas, or all"},
        {{"--estimators", "--tests", "rc,,spa"},
         "--tests: give rc, spa, stepm and haircut separated by commas, or all"},
        {{"--tests", "rc"}, "--tests: give it with --estimators"},
        {{"--estimators", "--bootstrap", "10"}, "--bootstrap: give it with --tests"},
        {{"--estimators", "--tests", "all", "--block-length", "0"},
         "--block-length: enter a whole number from 1 to 1000000"},
        {{"--estimators", "--tests", "all", "--bootstrap", "1e3"},
         "--bootstrap: enter a whole number from 1 to 100000"},
        {{"--estimators", "--tests", "all", "--bootstrap", "100001"},
         "--bootstrap: enter a whole number from 1 to 100000"},
    };
    for (const auto& c : cases) {
        // Unlike the refusals of the estimators' options, the base list leaves out --estimators,
        // because one case checks that --tests cannot stand without it.
        std::vector<std::string> args = {"sample", "--seed", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result result = Tool(args);
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_EQ(result.err, std::string(c.message) + "\n");
        EXPECT_TRUE(result.out.empty());
    }
}

// Reads the scores file back and holds it against the JSON of the same run. There is one row for
// each pair and setting, and the row flagged as chosen must name the setting the JSON gives for
// that pair.
TEST(SampleEstimators, ScoresFileInLongForm) {
    TempDir dir;
    const std::string path = dir / "scores.csv";
    const Result result = Tool(Sample({"--json", "--pairs", "--scores", path}));
    ASSERT_EQ(result.status, 0) << result.err;
    const Json json = Json::parse(result.out);
    std::istringstream csv(ReadFile(path));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "pair,window,level,base_score,test_score,chosen");
    // One counter for each pair, checked at the end: a pair with no chosen row or with two of them
    // fails.
    std::vector<int> chosen(40, 0);
    int rows = 0;
    while (std::getline(csv, line)) {
        ++rows;
        std::istringstream cells(line);
        std::string pair, window, level, base, test, flag;
        std::getline(cells, pair, ',');
        std::getline(cells, window, ',');
        std::getline(cells, level, ',');
        std::getline(cells, base, ',');
        std::getline(cells, test, ',');
        std::getline(cells, flag, ',');
        if (flag == "1") {
            const int i = std::stoi(pair);
            // The pair column counts from 0 and is used directly as an index. at() throws on a
            // number outside 0 to 39 instead of writing past the counters.
            ++chosen.at(static_cast<std::size_t>(i));
            EXPECT_EQ(std::stoi(window), json["pairs"][i]["window"].get<int>());
            // The comparison is exact, so the level must be written to the file with enough digits
            // to read back as the same double.
            EXPECT_EQ(std::stod(level), json["pairs"][i]["level"].get<double>());
        }
    }
    // 40 pairs times the 80 settings of the grid make 3200 rows, the header not counted.
    EXPECT_EQ(rows, 40 * 80);
    for (int count : chosen) {
        EXPECT_EQ(count, 1);
    }
}

// Draws one picture in each of two formats and looks for the format's own mark in the file. The
// plot option is given without --estimators and must work by itself. The upper-case SVG shows that
// the case of the ending does not matter.
TEST(SampleEstimators, PlotFiles) {
    if (!PicturesAvailable()) {
        GTEST_SKIP() << "this build draws no pictures";
    }
    TempDir dir;
    for (const char* name : {"plot.png", "plot.SVG"}) {
        const std::string path = dir / name;
        const Result result = Tool(Sample({"--estimators-plot", path}));
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string file = ReadFile(path);
        // This has to stop the test on a short file, since substr(1, 3) below throws on an empty
        // one.
        ASSERT_GT(file.size(), 1000u);
        // "plot." takes up indexes 0 to 4, so name[5] is the first letter of the ending: 'p' for
        // png, 'S' for SVG.
        if (name[5] == 'p') {
            // A PNG file begins with one non-text byte, and the letters follow from index 1.
            EXPECT_EQ(file.substr(1, 3), "PNG");
        } else {
            EXPECT_NE(file.find("<svg"), std::string::npos);
        }
    }
}

// backtest --tests adds the tests of the settings' incomes on the prices and changes nothing else;
// the same call as the sample's, so a series with a strong trend is found to beat holding nothing.
TEST(Backtest, TestsBesideTheEstimators) {
    TempDir dir;
    const std::string path = dir / "prices.txt";
    {
        // The inner scope closes the stream, so that the prices are on disk before the command
        // reads them.
        std::ofstream plain(path);
        // A steady rise with a small wobble: the trend rule earns on it, every window alike.
        for (int t = 0; t <= 400; ++t) {
            // The prices climb from 10 to about 30. The wobble can move one step by about 0.2
            // against a rise of 0.05, so some steps fall although the trend holds.
            plain << 10 + 0.05 * t + 0.3 * std::sin(0.7 * t) << "\n";
        }
    }
    const Result plain = Tool({"backtest", "--prices", path, "--json"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const Result tested =
        Tool({"backtest", "--prices", path, "--json", "--tests", "all", "--bootstrap", "200"});
    ASSERT_EQ(tested.status, 0) << tested.err;
    Json json = Json::parse(tested.out);
    const Json t = json["tests"];
    // The 401 prices make 400 steps, and the default block length is the square root of that, 20.
    EXPECT_EQ(t["steps"], 400);
    EXPECT_EQ(t["columns"], 80);
    EXPECT_EQ(t["block_length"], 20);
    EXPECT_EQ(t["bootstrap"], 200);
    // The p is exactly 0 when no resample reaches the observed figure. A p counted as (k + 1) / (B
    // + 1) could not go below 1/201 here.
    EXPECT_EQ(t["rc"]["p"], 0.0);
    EXPECT_EQ(t["spa"]["consistent"], 0.0);
    EXPECT_GT(t["stepm"]["count"].get<int>(), 0);
    EXPECT_GT(t["psr"].get<double>(), 0.99);
    json.erase("tests");
    EXPECT_EQ(json, Json::parse(plain.out));

    const Result text = Tool({"backtest", "--prices", path, "--tests", "rc,haircut"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Reality Check p 0.0000"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("haircut Sharpe of the setting found"), std::string::npos);
    // Tests that were not asked for must leave no line in the text.
    EXPECT_EQ(text.out.find("SPA p"), std::string::npos);
    const Result refused = Tool({"backtest", "--prices", path, "--bootstrap", "10"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "--bootstrap: give it with --tests\n");
}

// A chosen setting with an SR of 0 or below has no haircut (no share of its SR to cut): the
// text says n/a, with no percent sign after it; a positive SR's haircut is a percentage.
TEST(Backtest, TheHaircutOfANonPositiveSharpeIsNotAPercentage) {
    // The result is filled in by hand, so the text can be checked for a Sharpe ratio that a run on
    // real prices would not give reliably.
    research::SnoopingResult tests;
    tests.valid = true;
    tests.steps = 400;
    tests.columns = 80;
    tests.haircut.sr = -0.02;
    tests.haircut.p = 0.66;
    for (research::Haircut* h :
         {&tests.haircut.bonferroni, &tests.haircut.holm, &tests.haircut.bhy}) {
        h->p = 1.0;
        h->sr = 0.0;
    }
    const std::string text = SnoopingText(tests, DefaultGrid());
    EXPECT_NE(text.find("SR 0.0000 (haircut n/a); Holm"), std::string::npos) << text;
    EXPECT_EQ(text.find("n/a%"), std::string::npos) << text;
    // Now there is something to cut: going from 0.2 to 0.15 loses a quarter, 1 - 0.15 / 0.2 =
    // 0.25, which the text shows as 25.0%.
    tests.haircut.sr = 0.2;
    tests.haircut.bonferroni.sr = 0.15;
    tests.haircut.bonferroni.cut = 0.25;
    EXPECT_NE(SnoopingText(tests, DefaultGrid()).find("SR 0.1500 (haircut 25.0%)"),
              std::string::npos);
}

// The backtest of the row's own base prices finds the row's setting.
TEST(Backtest, FindsTheRowSettingOnItsPrices) {
    TempDir dir;
    for (const char* criterion : {"profit", "ratio"}) {
        SCOPED_TRACE(criterion);
        const Result row = Tool({"row", "--seed", "5", "--length", "300", "--optimization",
                                 criterion, "--json", "--series"});
        ASSERT_EQ(row.status, 0) << row.err;
        const Json run = Json::parse(row.out);
        const std::string csv = dir / "prices.csv";
        const std::string list = dir / "prices.txt";
        {
            // Both files hold the same prices, one as a table with a header and one as a bare
            // list. The second criterion writes to the same paths, and opening the streams empties
            // the old files first.
            std::ofstream table(csv), plain(list);
            // The quoted name and the CRLF line ends must both be stripped by the reader, or the
            // column would not come back as plain "close".
            table << "day,\"close\"\r\n";
            int day = 0;
            for (const Json& price : run["base"]["prices"]) {
                // dump() writes a double so that it reads back as the same value. The exact
                // comparison of the incomes below rests on this.
                table << day++ << "," << price.dump() << "\r\n";
                plain << price.dump() << "\n";
            }
            // Blank lines at the end of a list are accepted, whereas one between prices is refused
            // as a cell that is not a number.
            plain << "\n\n";
        }
        const Result fromCsv =
            Tool({"backtest", "--prices", csv, "--optimization", criterion, "--json"});
        ASSERT_EQ(fromCsv.status, 0) << fromCsv.err;
        const Json result = Json::parse(fromCsv.out);
        EXPECT_EQ(result["window"], run["window"]);
        EXPECT_EQ(result["level"], run["level"]);
        EXPECT_EQ(result["income"], run["base"]["income"]);
        EXPECT_EQ(result["length"], 300);
        EXPECT_EQ(result["prices"]["column"], "close");
        // No --cscv-blocks is passed here, so this is the backtest's default.
        EXPECT_EQ(result["estimators"]["cscv"]["blocks"], 16);
        EXPECT_TRUE(result["estimators"]["dsr"].contains("dsr"));
        const Result fromList =
            Tool({"backtest", "--prices", list, "--optimization", criterion, "--json"});
        ASSERT_EQ(fromList.status, 0) << fromList.err;
        Json same = Json::parse(fromList.out);
        EXPECT_TRUE(same["prices"]["column"].is_null());
        // The description of the input may differ, since a bare list has no column name. It is
        // made equal so that the rest can be compared as a whole.
        same["prices"] = result["prices"];
        EXPECT_EQ(same, result);
    }
}

// Hands file contents straight to ReadPrices and checks the message of each refusal, then reads
// one valid file and ends with refusals through the command itself. Faults in a line or a column
// are reported ahead of too few prices: several of these texts hold only two or three rows, yet
// the message names the bad cell.
TEST(Backtest, RefusedFiles) {
    // Exactly the smallest number of prices allowed, so the case that uses it can fail only on the
    // column it asks for.
    std::string enough;
    for (int i = 0; i < 11; ++i) {
        enough += std::to_string(10 + i) + "\n";
    }
    std::string tooMany;
    // One line more than the limit of 100001.
    for (int i = 0; i < 100002; ++i) {
        tooMany += "1\n";
    }
    const struct {
        const char* name;
        // A std::string and not a C string, because the binary case contains a zero byte that
        // would end the text early; that case passes its length explicitly.
        std::string text;
        std::string column;
        std::string message;
    } cases[] = {
        {"empty", "", "", "--prices: f: the file holds no prices"},
        {"blank lines only", "\n \n", "", "--prices: f: the file holds no prices"},
        {"header only", "close\n", "", "--prices: f: 0 prices; give from 11 to 100001"},
        {"one price", "close\n7\n", "", "--prices: f: 1 price; give from 11 to 100001"},
        {"ten prices", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", "",
         "--prices: f: 10 prices; give from 11 to 100001"},
        {"too many", tooMany, "", "--prices: f: more than 100001 prices"},
        {"not a number", "a,b\n1,2\n3,x\n", "b",
         "--prices: f line 3, column 2 (b): \"x\" is not a number"},
        {"blank line inside", "1\n2\n\n3\n", "",
         "--prices: f line 3, column 1: \"\" is not a number"},
        {"two numbers on a line", "1\n2,3\n", "", "--prices: f line 2: 2 cells where line 1 has 1"},
        {"short row", "a,b\n1,2\n3\n", "", "--prices: f line 3: 1 cell where the header has 2"},
        {"negative", "p\n1\n-2\n", "",
         "--prices: f line 3, column 1 (p): a price must be a finite number of 0 or more, not -2"},
        {"not finite", "p\n1\ninf\n", "",
         "--prices: f line 3, column 1 (p): a price must be a finite number"},
        {"hex is not a number", "p\n0x10\n", "",
         "--prices: f line 2, column 1 (p): \"0x10\" is not a number"},
        {"no line ends (a device)", std::string(100000, '0'), "",
         "--prices: f line 1: longer than 4096 characters"},
        {"a long line later", "p\n1\n" + std::string(5000, ' ') + "\n", "",
         "--prices: f line 3: longer than 4096 characters"},
        {"binary", std::string("p\n1\n\x01\x00\xff\n", 7), "",
         "--prices: f line 3, column 1 (p): a cell with characters that are not printable is not "
         "a number"},
        {"no such column", "a,b\n1,2\n", "c",
         "--column: f has no column \"c\"; its header names a, b"},
        {"column of a plain list", enough, "a", "--column: f has no header line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ReadPrices(c.text, "f", c.column);
            // Reached only when ReadPrices returns without throwing, which is itself the failure.
            ADD_FAILURE() << "accepted";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.status, 2);
            // The expected message has to be the beginning of the real one, so a case may leave
            // out the tail, as "not finite" does.
            EXPECT_EQ(std::string(failure.what()).rfind(c.message, 0), 0u) << failure.what();
        }
    }
    // The valid file gathers the forms that are allowed: spaces around names and cells, a leading
    // plus sign, an exponent and a price of 0. It has 11 rows, the fewest accepted.
    const std::string good("x , price\n1, 10.5\n2,+11\n3, 1e1 \n4,0\n5,12\n6,13\n7,14\n8,15\n"
                           "9,16\n10,17\n11,18\n");
    const PriceFile file = ReadPrices(good, "f", "price");
    EXPECT_EQ(file.column, "price");
    ASSERT_EQ(file.prices.size(), 11u);
    EXPECT_EQ(file.prices[0], 10.5);
    EXPECT_EQ(file.prices[1], 11);
    // The cell " 1e1 " is trimmed and read as 10. An exponent is fine in a price, though the
    // whole-number options refuse one.
    EXPECT_EQ(file.prices[2], 10);
    EXPECT_EQ(file.prices[3], 0);

    const Result missing = Tool({"backtest", "--prices", "/nonexistent/prices.csv"});
    // An input that cannot be read counts as a wrong argument, status 2, whereas a scores file
    // that cannot be written gives status 1.
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err,
              "--prices: /nonexistent/prices.csv cannot be read: No such file or directory\n");
    // The test creates no file "x", yet the message is about the criterion: the options are
    // checked before the prices are read.
    const Result criterion = Tool({"backtest", "--prices", "x", "--optimization", "best"});
    EXPECT_EQ(criterion.status, 2);
    EXPECT_EQ(criterion.err, "--optimization: choose profit or ratio\n");
}

} // namespace
} // namespace zorvane::cli

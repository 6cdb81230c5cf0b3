// The batch tool driven in-process through run(): output shapes, determinism, refusals, files.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/json.h"
#include "cli/options.h"
#include "cli/pictures.h"
#include "cli/progress_bar.h"
#include "cli/row_command.h"
#include "cli/run.h"
#include "cli/tests/cli_test_support.h"
#include "core/optimize.h"
#include "core/random.h"
#include "core/scoring.h"
#include "core/series.h"
#include "core/signal.h"
#include "core/single_run.h"
#include "render/heatmap.h"
#include "render/pages.h"
#include "render/recording_surface.h"
#include "study/sample.h"
#include "study/statistics.h"

namespace zorvane::cli {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

using test::ReadFile;
using test::Result;
using test::TempDir;
using test::Tool;

// Standard output holds exactly one JSON object on one line.
Json ParseOne(const Result& result) {
    // The checks here are EXPECT and not ASSERT because gtest's fatal assertions need a function
    // returning void. After a failed check the function goes on to parse, so empty or malformed
    // output also ends the test through the exception that Json::parse throws.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(result.out.empty());
    // Counting newlines rules out indented JSON and a second line of text, which a parse alone
    // would not: indented JSON over several lines is still valid.
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1);
    Json json = Json::parse(result.out);
    EXPECT_TRUE(json.is_object());
    return json;
}

std::vector<std::string> Keys(const Json& object) {
    // Json is the ordered variant, so items() walks the keys in the order they were printed.
    // Comparing this vector therefore pins the order of the keys as well as their names; plain
    // nlohmann::json would hand them back sorted.
    std::vector<std::string> keys;
    for (const auto& item : object.items()) {
        keys.push_back(item.key());
    }
    return keys;
}

// The parameter keys in printed order. The row tests compare them as they stand, and the sample
// test appends sample_volume and hist_size to a copy, so a key added here is expected of both
// commands.
const std::vector<std::string> kSimKeys = {"length",       "noise",         "seed_price",
                                           "lambda",       "angle_average", "angle_variation",
                                           "optimization", "show"};

// --- row -------------------------------------------------------------------------------------

// Known answers for seed 1 and the default parameters, byte for byte. A change that moves a fast
// path and its literal reference together passes the differential tests; it fails here.
TEST(KnownAnswers, SeedOneWithTheDefaults) {
    // The same two commands as text and as JSON. No option but the seed sets a parameter, so a
    // changed default shows up here as a changed answer.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"row", "--seed", "1"}, "row-seed-1.txt"},
        {{"row", "--seed", "1", "--json", "--series"}, "row-seed-1.json"},
        {{"sample", "--seed", "1"}, "sample-seed-1.txt"},
        {{"sample", "--seed", "1", "--json", "--pairs"}, "sample-seed-1.json"},
    };
    for (const auto& [args, file] : cases) {
        const std::string expected = ReadFile(std::string(ZORVANE_CLI_TEST_DATA) + "/" + file);
        // ASSERT leaves the whole test at the first empty expectation, because a comparison with
        // an empty text would pin nothing. The checks below are EXPECT, so one wrong answer does
        // not hide those of the later files.
        ASSERT_FALSE(expected.empty()) << file;
        const Result result = Tool(args);
        EXPECT_EQ(result.status, 0) << file;
        EXPECT_EQ(result.err, "") << file;
        EXPECT_EQ(result.out, expected) << file;
    }
}

// Known answers of the other criteria, the counter generator, the report, the estimators and
// the sweep, byte for byte, each row named. (Backtest's answers are pinned, as a process reading
// its files, in backtest_program_test.cpp; the defaults of row and sample above.) Each file is
// exactly what the tool printed for its row's arguments; to regenerate one, from the build tree:
//   cli/zorvane-cli ARGS... > ../../cli/tests/data/FILE
// A change to these files changes the tool's answers: make it only on purpose, say why in the
// commit, and never to make this test pass after a move or a faster path.
TEST(KnownAnswers, PinnedCommands) {
    // Two files serve two rows each: sample-ratio.txt and sweep-noise.csv are compared with the
    // default number of threads and with --threads 1. This pins that the thread count leaves the
    // printed bytes alone, so regenerating such a file has to satisfy both rows.
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* file;
    } cases[] = {
        {"row, ratio criterion, test side",
         {"row", "--seed", "3", "--length", "80", "--optimization", "ratio", "--show", "test"},
         "row-ratio.txt"},
        {"row, ratio criterion, JSON with series",
         {"row", "--seed", "3", "--length", "80", "--optimization", "ratio", "--show", "test",
          "--json", "--series"},
         "row-ratio.json"},
        {"sample, ratio criterion",
         {"sample", "--seed", "1", "--optimization", "ratio", "--sample-volume", "40"},
         "sample-ratio.txt"},
        {"sample, ratio criterion, one thread",
         {"sample", "--seed", "1", "--optimization", "ratio", "--sample-volume", "40", "--threads",
          "1"},
         "sample-ratio.txt"},
        {"sample, ratio criterion, JSON with pairs",
         {"sample", "--seed", "1", "--optimization", "ratio", "--sample-volume", "40", "--json",
          "--pairs"},
         "sample-ratio.json"},
        {"sample, counter generator, seed above 2^63",
         {"sample", "--seed", "12345678901234567890", "--generator", "counter", "--sample-volume",
          "40"},
         "sample-counter.txt"},
        {"sample, counter generator, JSON with pairs",
         {"sample", "--seed", "12345678901234567890", "--generator", "counter", "--sample-volume",
          "40", "--json", "--pairs"},
         "sample-counter.json"},
        {"sample, report",
         {"sample", "--seed", "1", "--sample-volume", "40", "--report"},
         "sample-report.txt"},
        {"sample, report, JSON",
         {"sample", "--seed", "1", "--sample-volume", "40", "--report", "--json"},
         "sample-report.json"},
        {"sample, estimators",
         {"sample", "--seed", "1", "--sample-volume", "40", "--estimators"},
         "sample-estimators.txt"},
        {"sample, estimators, JSON",
         {"sample", "--seed", "1", "--sample-volume", "40", "--estimators", "--json"},
         "sample-estimators.json"},
        {"sample, counter, ratio, report and estimators with 8 blocks",
         {"sample", "--seed", "7", "--generator", "counter", "--optimization", "ratio",
          "--sample-volume", "30", "--length", "120", "--report", "--estimators", "--cscv-blocks",
          "8"},
         "sample-counter-ratio-all.txt"},
        {"sample, counter, ratio, report and estimators with 8 blocks, JSON",
         {"sample", "--seed", "7", "--generator", "counter", "--optimization", "ratio",
          "--sample-volume", "30", "--length", "120", "--report", "--estimators", "--cscv-blocks",
          "8", "--json"},
         "sample-counter-ratio-all.json"},
        {"sample, every pair as CSV",
         {"sample", "--seed", "1", "--sample-volume", "20", "--csv", "-"},
         "sample-pairs.csv"},
        {"sweep of the noise, CSV",
         {"sweep", "--vary", "noise=0.1,0.2", "--replicates", "2", "--sample-volume", "50",
          "--length", "200"},
         "sweep-noise.csv"},
        {"sweep of the noise, CSV, one thread",
         {"sweep", "--vary", "noise=0.1,0.2", "--replicates", "2", "--sample-volume", "50",
          "--length", "200", "--threads", "1"},
         "sweep-noise.csv"},
        {"sweep of the noise, JSON",
         {"sweep", "--vary", "noise=0.1,0.2", "--replicates", "2", "--sample-volume", "50",
          "--length", "200", "--json"},
         "sweep-noise.json"},
        {"sweep of the criterion, counter generator, estimators, CSV",
         {"sweep", "--vary", "optimization=profit,ratio", "--generator", "counter", "--estimators",
          "--cscv-blocks", "8", "--sample-volume", "30", "--length", "100"},
         "sweep-counter-estimators.csv"},
        {"sweep of the criterion, counter generator, estimators, JSON",
         {"sweep", "--vary", "optimization=profit,ratio", "--generator", "counter", "--estimators",
          "--cscv-blocks", "8", "--sample-volume", "30", "--length", "100", "--json"},
         "sweep-counter-estimators.json"},
    };
    for (const auto& c : cases) {
        // The trace puts the case's name and its file on every failure in this pass, which the
        // bare comparisons below do not mention.
        SCOPED_TRACE(std::string(c.name) + " (" + c.file + ")");
        const std::string expected = ReadFile(std::string(ZORVANE_CLI_TEST_DATA) + "/" + c.file);
        ASSERT_FALSE(expected.empty());
        const Result result = Tool(c.args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, expected);
    }
}

// Runs the same seed without and with --series. The second pass expects the same leading keys on
// each side and the four arrays after them, so the flag may add to the object but not rearrange
// it.
TEST(RowCommand, JsonHasTheDocumentedShape) {
    // With N = 50 each price, trend and equity array has 51 entries, the start included, while the
    // signals have N - m: 47 for a window of 3 and 43 for a window of 7.
    const int N = 50;
    for (bool series : {false, true}) {
        std::vector<std::string> args = {
            "row",   "--seed", "11",   "--length", std::to_string(N), "--optimization",
            "ratio", "--show", "test", "--json"};
        if (series) {
            args.push_back("--series");
        }
        const Json json = ParseOne(Tool(args));
        EXPECT_EQ(Keys(json), (std::vector<std::string>{"seed", "parameters", "window", "level",
                                                        "best_value", "base", "test"}));
        EXPECT_EQ(json["seed"], 11);
        EXPECT_EQ(Keys(json["parameters"]), kSimKeys);
        EXPECT_EQ(json["parameters"]["length"], N);
        EXPECT_EQ(json["parameters"]["optimization"], "ratio");
        EXPECT_EQ(json["parameters"]["show"], "test");
        EXPECT_EQ(json["parameters"]["seed_price"], 10.3);
        // The window is an outcome of the optimization and not an input, so the test holds it to
        // the default search range and then uses the value to work out the expected number of
        // signals.
        const int m = json["window"].get<int>();
        EXPECT_GE(m, kDefaultMinWindow);
        EXPECT_LE(m, kDefaultMaxWindow);
        // The level has to be printed as a floating-point number, whereas best_value may be any
        // JSON number. A level written without a decimal point would parse as an integer and fail
        // here.
        EXPECT_TRUE(json["level"].is_number_float());
        EXPECT_TRUE(json["best_value"].is_number());
        // Key order matters in this list: the scalars come first, and the arrays are appended
        // after them when --series is given.
        std::vector<std::string> runKeys = {"income",         "final_equity", "drawdown",
                                            "drawdown_start", "drawdown_end", "entries"};
        if (series) {
            runKeys.insert(runKeys.end(), {"prices", "trend", "equity", "signals"});
        }
        for (const char* side : {"base", "test"}) {
            SCOPED_TRACE(side);
            const Json& runJson = json[side];
            EXPECT_EQ(Keys(runJson), runKeys);
            EXPECT_TRUE(runJson["drawdown_start"].is_number_integer());
            EXPECT_TRUE(runJson["entries"].is_number_integer());
            if (series) {
                EXPECT_EQ(runJson["prices"].size(), N + 1u);
                EXPECT_EQ(runJson["trend"].size(), N + 1u);
                EXPECT_EQ(runJson["equity"].size(), N + 1u);
                // N - m is a signed int and size() is unsigned, hence the cast. There is no signal
                // for the first m steps, as a window must be filled before it can decide anything.
                EXPECT_EQ(runJson["signals"].size(), static_cast<std::size_t>(N - m));
                // Equity is indexed from 0 to N, so the last entry is equity[N] and has to be the
                // very number reported as final_equity.
                EXPECT_EQ(runJson["final_equity"], runJson["equity"][N]);
                // The trend line starts on the seed price, as the chart's does.
                EXPECT_EQ(runJson["trend"][0], 10.3);
            }
        }
    }
}

// The run is the core's single run of the seed; the tool scores each side of it.
TEST(RowCommand, SeedOneMatchesTheCoreComputation) {
    // Neither SimParams nor the command line below is given a length, so N has to equal the
    // default of 100. If that default changes, this constant must follow, or the buffers and the
    // calls that use N would describe another run.
    const int N = 100;
    const std::size_t size = N + 1;
    Generator stream;
    stream.seed(1);
    // The expected run comes from the core with a freshly seeded stream. A stream that had already
    // been drawn from would give other numbers, so it is seeded immediately before use and not
    // shared with another computation.
    const SingleRun run = ComputeSingleRun(SimParams{}, stream);
    const int m = run.window;
    const double p = run.level;
    const double best = run.bestValue;

    const Json json = ParseOne(Tool({"row", "--seed", "1", "--json", "--series"}));
    EXPECT_EQ(json["window"].get<int>(), m);
    // Doubles are compared with exact equality here and below. That works because the JSON prints
    // enough digits to read back the same double, so a tolerance would only hide a difference in
    // the computation.
    EXPECT_EQ(json["level"].get<double>(), p);
    EXPECT_EQ(json["best_value"].get<double>(), best);

    // The members are references into run, so the vectors are not copied and run has to outlive
    // the loop below.
    struct Side {
        const char* name;
        const std::vector<double>& trend;
        const std::vector<double>& prices;
        const std::vector<int>& signals;
    };
    for (const Side& side : {Side{"base", run.baseTrend, run.basePrice, run.baseSignal},
                             Side{"test", run.testTrend, run.testPrice, run.testSignal}}) {
        SCOPED_TRACE(side.name);
        const Json& runJson = json[side.name];
        std::vector<double> equity(size);
        // Equity is recomputed from the side's prices and signals with the chosen window, into a
        // buffer of N + 1 entries, since CalcEquity gets a bare pointer and cannot grow it.
        CalcEquity(side.prices.data(), side.signals.data(), N, m, equity.data());
        // FindDrawdown reports through these two positions. They are then used as indices into
        // equity, where the drawdown is the fall from equity[start] to equity[end].
        int start = -1, end = -1;
        FindDrawdown(equity.data(), N, &start, &end);
        // The trend line is a price series with nothing added to the trend: the first input is all
        // zeros, so MakePrice accumulates the slopes alone from the start price 10.3. The price
        // must match the default seed price used by the command.
        std::vector<double> zeros(size, 0.0), trendLine(size);
        MakePrice(zeros.data(), side.trend.data(), N, 10.3, trendLine.data());

        EXPECT_EQ(runJson["income"].get<double>(),
                  CalcProfit(side.prices.data(), side.signals.data(), N, m));
        EXPECT_EQ(runJson["final_equity"].get<double>(), equity[N]);
        EXPECT_EQ(runJson["drawdown"].get<double>(), equity[start] - equity[end]);
        EXPECT_EQ(runJson["drawdown_start"].get<int>(), start);
        EXPECT_EQ(runJson["drawdown_end"].get<int>(), end);
        // An entry is a signal equal to 1, counted over the first N - m signals. With N = 100 and
        // a window of 5, that is positions 0 to 94. The same cut is made before the arrays are
        // compared below, as the JSON prints no more than those.
        EXPECT_EQ(runJson["entries"].get<int>(),
                  std::count(side.signals.begin(), side.signals.begin() + (N - m), 1));
        EXPECT_EQ(runJson["prices"].get<std::vector<double>>(), side.prices);
        EXPECT_EQ(runJson["trend"].get<std::vector<double>>(), trendLine);
        EXPECT_EQ(runJson["equity"].get<std::vector<double>>(), equity);
        EXPECT_EQ(runJson["signals"].get<std::vector<int>>(),
                  std::vector<int>(side.signals.begin(), side.signals.begin() + (N - m)));
    }
}

// Checks repeatability for both output forms: JSON with the full series, and the readable summary.
// A negative seed is used for the JSON, so its sign has to survive option parsing too.
TEST(RowCommand, SameSeedSameOutputOtherSeedOther) {
    const std::vector<std::string> args = {"row", "--seed", "-77",     "--length",
                                           "60",  "--json", "--series"};
    const Result first = Tool(args);
    const Result again = Tool(args);
    ASSERT_EQ(first.status, 0);
    EXPECT_EQ(first.out, again.out);
    std::vector<std::string> other = args;
    // Index 2 is the value after "row" and "--seed". Reordering args above would make this line
    // overwrite something other than the seed.
    other[2] = "-76";
    EXPECT_NE(Tool(other).out, first.out);
    // The readable summary is deterministic too and names the setting.
    const Result text = Tool({"row", "--seed", "5"});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, Tool({"row", "--seed", "5"}).out);
    EXPECT_NE(text.out.find("window"), std::string::npos);
    EXPECT_NE(text.out.find("base: income"), std::string::npos);
    EXPECT_NE(text.out.find("test: income"), std::string::npos);
}

// The seed taken from the clock cannot be known in advance, so the clock is read before and after
// the run and the printed seed has to lie between the two readings.
TEST(RowCommand, WithoutSeedTheClockSeeds) {
    // The time is reduced to its low 32 bits and then read as signed, to bring it into the range
    // of the classic seed. A time of 2147483648 seconds, for example, becomes -2147483648. Both
    // readings need the same conversion to be comparable with the seed.
    const auto before = static_cast<std::int32_t>(static_cast<std::uint32_t>(std::time(nullptr)));
    const Json json = ParseOne(Tool({"row", "--length", "10", "--json"}));
    const auto after = static_cast<std::int32_t>(static_cast<std::uint32_t>(std::time(nullptr)));
    EXPECT_GE(json["seed"].get<std::int32_t>(), before);
    EXPECT_LE(json["seed"].get<std::int32_t>(), after);
}

// Huge slopes make the prices infinite and the income not a number: the JSON stays valid,
// with "inf" strings and nulls in place of the values.
TEST(RowCommand, NonFiniteValuesStayValidJson) {
    // The largest double is about 1.8e308, so two steps of 1e308 in the same direction already
    // overflow to infinity, and an infinity less an infinity then gives not a number.
    const Json json = ParseOne(Tool({"row", "--seed", "1", "--length", "10", "--angle-average",
                                     "1e308", "--angle-variation", "1e308", "--json", "--series"}));
    bool sawInf = false;
    for (const char* side : {"base", "test"}) {
        for (const Json& value : json[side]["prices"]) {
            // JSON has no literal for infinity or for not a number, so a price may be a number,
            // one of the two strings, or null. ASSERT stops at the first bad value and prints it.
            ASSERT_TRUE(value.is_number() || value == "inf" || value == "-inf" || value.is_null())
                << value;
            sawInf = sawInf || value == "inf";
        }
    }
    // Without this the loop above would also pass on a series that stayed finite, and the case the
    // test is about would go untested.
    EXPECT_TRUE(sawInf);
    EXPECT_EQ(JsonNumber(std::nan("")).dump(), "null");
    EXPECT_EQ(JsonNumber(INFINITY).dump(), "\"inf\"");
    EXPECT_EQ(JsonNumber(-INFINITY).dump(), "\"-inf\"");
    // The sum of 0.1 and 0.2 is not the double nearest to 0.3. Printing all 17 digits keeps the
    // distinction, and the exact comparisons elsewhere in these tests rely on that.
    EXPECT_EQ(JsonNumber(0.1 + 0.2).dump(), "0.30000000000000004");
}

// A value that is not a number reads "n/a" in the summary, the tables and the pictures, "nan" in
// CSV and null in JSON, whatever its sign bit.
TEST(NotANumber, ReadsTheSameInEveryOutput) {
    // One set of arguments feeds the summary and the JSON, and the same seed and variation are
    // given to ComputeRow for the pictures, so the outputs describe one run whose test income is
    // not a number.
    const std::vector<std::string> row = {"row", "--seed", "1", "--angle-variation", "1e308"};
    const Result text = Tool(row);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("income n/a"), std::string::npos) << text.out;

    std::vector<std::string> json = row;
    json.push_back("--json");
    EXPECT_TRUE(ParseOne(Tool(json))["test"]["income"].is_null());

    SimParams sim;
    sim.m_dAngleVariation = 1e308;
    const RowRun run = ComputeRow(1, sim);
    // The run is computed once and copied for each side, because m_nShow selects what is drawn. 0
    // shows the base side and 1 the test side.
    for (int show : {0, 1}) {
        RowRun shown = run;
        shown.sim.m_nShow = show;
        RecordingSurface surface;
        DrawRowPicture(surface, shown);
        // The recorded texts are joined with a bar between them, so that the end of one and the
        // start of the next cannot run together into a false match.
        std::string texts;
        for (const std::string& t : surface.Texts()) {
            texts += t + "|";
        }
        // Both sides must be free of "nan", but the n/a profit is looked for on the test side
        // alone, which is the side the JSON check above found to be null.
        EXPECT_EQ(texts.find("nan"), std::string::npos) << texts;
        if (show == 1) {
            EXPECT_NE(texts.find("profit:   n/a$"), std::string::npos) << texts;
        }
    }

    // With --csv - the CSV and the summary table share standard output, so one text has to hold
    // both spellings: "nan" in the CSV cells and "n/a" in the table that follows.
    const Result csv = Tool({"sample", "--seed", "1", "--sample-volume", "2", "--angle-variation",
                             "1e308", "--csv", "-"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_NE(csv.out.find(",nan,"), std::string::npos) << csv.out;
    // A NaN from an operation such as infinity minus infinity may carry a set sign bit, and common
    // C library formatting then prints "-nan". The last check of this test feeds RoundTrip such a
    // value directly.
    EXPECT_EQ(csv.out.find("-nan"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find("n/a"), std::string::npos) << csv.out; // the table after it
    EXPECT_EQ(RoundTrip(-std::nan("")), "nan");
}

// --- sample ----------------------------------------------------------------------------------

void ExpectQuantity(const Json& q, int bins, bool ratio) {
    // Checks one quantity's summary. The ratio has an extra count n, because a pair without a
    // ratio is left out of its statistics, while income and drawdown cover every pair.
    std::vector<std::string> keys = {"min", "max", "mean", "variance", "counts"};
    if (ratio) {
        keys.push_back("n");
    }
    EXPECT_EQ(Keys(q), keys);
    EXPECT_TRUE(q["min"].is_number());
    EXPECT_TRUE(q["max"].is_number());
    // Mean and variance may be null, which is how the tool prints a statistic that is not a
    // number. Min and max have to be numbers in each case.
    EXPECT_TRUE(q["mean"].is_number() || q["mean"].is_null());
    EXPECT_TRUE(q["variance"].is_number() || q["variance"].is_null());
    // This ASSERT leaves the helper and not the calling test. It keeps the loop below from walking
    // something that is not an array.
    ASSERT_TRUE(q["counts"].is_array());
    EXPECT_EQ(q["counts"].size(), static_cast<std::size_t>(bins));
    for (const Json& count : q["counts"]) {
        EXPECT_TRUE(count.is_number_integer());
    }
}

// The default sample size (80 pairs of length 100, 10 bins).
TEST(SampleCommand, JsonHasTheDocumentedShape) {
    // No parameter but the seed is given, so the 80 pairs and 10 bins expected below are the
    // defaults and change with them.
    const Json json = ParseOne(Tool({"sample", "--seed", "1", "--json", "--pairs"}));
    EXPECT_EQ(Keys(json), (std::vector<std::string>{"seed", "parameters", "start_price", "base",
                                                    "test", "pairs"}));
    // The start price of the sample is separate from the seed_price parameter: the latter is still
    // listed as 10.3 but does not set where these series begin.
    EXPECT_EQ(json["start_price"], 10.7); // every series of the sample starts there
    EXPECT_EQ(json["parameters"]["seed_price"], 10.3);
    std::vector<std::string> parameterKeys = kSimKeys;
    parameterKeys.insert(parameterKeys.end(), {"sample_volume", "hist_size"});
    EXPECT_EQ(Keys(json["parameters"]), parameterKeys);
    EXPECT_EQ(json["parameters"]["sample_volume"], 80);
    EXPECT_EQ(json["parameters"]["hist_size"], 10);
    for (const char* side : {"base", "test"}) {
        SCOPED_TRACE(side);
        EXPECT_EQ(Keys(json[side]), (std::vector<std::string>{"income", "drawdown", "ratio"}));
        ExpectQuantity(json[side]["income"], 10, false);
        ExpectQuantity(json[side]["drawdown"], 10, false);
        ExpectQuantity(json[side]["ratio"], 10, true);
        // Adds up a histogram's counts. Each value falls in exactly one bin, so the total tells
        // whether a pair was lost or counted twice: 80 for income and drawdown, and n for the
        // ratio.
        auto sum = [](const Json& counts) {
            int total = 0;
            for (const Json& c : counts) {
                total += c.get<int>();
            }
            return total;
        };
        EXPECT_EQ(sum(json[side]["income"]["counts"]), 80);
        EXPECT_EQ(sum(json[side]["drawdown"]["counts"]), 80);
        EXPECT_EQ(sum(json[side]["ratio"]["counts"]), json[side]["ratio"]["n"].get<int>());
    }
    ASSERT_EQ(json["pairs"].size(), 80u);
    for (const Json& pair : json["pairs"]) {
        EXPECT_EQ(Keys(pair),
                  (std::vector<std::string>{"base_income", "base_drawdown", "test_income",
                                            "test_drawdown", "window", "level"}));
        EXPECT_TRUE(pair["window"].is_number_integer());
        EXPECT_TRUE(pair["level"].is_number_float());
    }
    // Without --pairs the object ends with the two sides.
    EXPECT_EQ(Keys(ParseOne(Tool({"sample", "--seed", "1", "--sample-volume", "2", "--json"}))),
              (std::vector<std::string>{"seed", "parameters", "start_price", "base", "test"}));
}

// Every parameter reaches the study in its place: the sample and its summary equal a direct
// computation through the study API with distinct values for every parameter.
TEST(SampleCommand, MatchesTheStudyComputation) {
    // The values are small and all different (40, 9 and 4), so two parameters swapped on their way
    // to the study would change the result and not cancel out.
    const int N = 40, V = 9, B = 4;
    // The four result arrays are sized to V beforehand because RunSample receives them as bare
    // pointers. The windows and levels start empty and are filled through the pointers in options,
    // so they must stay alive until the call returns.
    std::vector<double> bi(V), bd(V), ti(V), td(V);
    std::vector<int> windows;
    std::vector<double> levels;
    SampleOptions options;
    options.threads = 1;
    options.windows = &windows;
    options.levels = &levels;
    Generator stream;
    stream.seed(42);
    options.generator = &stream;
    // The study runs on one thread and the tool below on three, so equality also covers the
    // threading. The tool is given --seed-price 3 as well, which has no counterpart in this call:
    // the sample must not depend on it.
    RunSample(0.2, 0.05, 0.001, 0.02, bi.data(), bd.data(), ti.data(), td.data(), N, V,
              Criterion::Ratio, options);
    SampleSummary summary;
    SummarizeSample(bi.data(), bd.data(), ti.data(), td.data(), V, B, summary);

    const Json json = ParseOne(
        Tool({"sample", "--seed",       "42",   "--length",        "40",    "--noise",
              "0.2",    "--lambda",     "0.05", "--angle-average", "0.001", "--angle-variation",
              "0.02",   "--seed-price", "3",    "--optimization",  "ratio", "--sample-volume",
              "9",      "--hist-size",  "4",    "--threads",       "3",     "--json",
              "--pairs"}));
    // The pairs are compared index by index, so they have to be printed in the order of the study
    // and not in the order in which threads finish.
    for (int i = 0; i < V; ++i) {
        const Json& pair = json["pairs"][i];
        EXPECT_EQ(pair["base_income"].get<double>(), bi[i]) << i;
        EXPECT_EQ(pair["base_drawdown"].get<double>(), bd[i]) << i;
        EXPECT_EQ(pair["test_income"].get<double>(), ti[i]) << i;
        EXPECT_EQ(pair["test_drawdown"].get<double>(), td[i]) << i;
        EXPECT_EQ(pair["window"].get<int>(), windows[i]) << i;
        EXPECT_EQ(pair["level"].get<double>(), levels[i]) << i;
    }
    const Json& base = json["base"];
    const Json& test = json["test"];
    // The summary checks take different statistics from different quantities and from both sides,
    // so a mix-up of base with test, or of income with drawdown, shows without listing every
    // field.
    EXPECT_EQ(base["income"]["min"].get<double>(), summary.base.income.min);
    EXPECT_EQ(base["income"]["max"].get<double>(), summary.base.income.max);
    EXPECT_EQ(base["drawdown"]["mean"].get<double>(), summary.base.drawdown.mean);
    EXPECT_EQ(base["income"]["counts"].get<std::vector<int>>(), summary.base.income.counts);
    EXPECT_EQ(base["ratio"]["n"].get<int>(), summary.base.ratioCount);
    EXPECT_EQ(test["income"]["variance"].get<double>(), summary.test.income.variance);
    EXPECT_EQ(test["drawdown"]["counts"].get<std::vector<int>>(), summary.test.drawdown.counts);
    EXPECT_EQ(test["ratio"]["min"].get<double>(), summary.test.ratio.min);
    EXPECT_EQ(test["ratio"]["n"].get<int>(), summary.test.ratioCount);
}

// Each case runs with one thread, with four and with the default count, and expects identical
// bytes. A second seed then has to give a different output.
TEST(SampleCommand, SameSeedSameOutputForAnyThreadCount) {
    // The classic stream and the counter generator; the counter one takes the seeds of 64 bits
    // and tells 2k from 2k + 1, which the classic one cannot.
    struct Case {
        std::vector<std::string> generator;
        const char *seed, *other;
    };
    // In the classic stream 6 and 7 are one pair of equal seeds, and 8 and 9 the next, so 7 is set
    // against 9. For the counter generator the seeds are neighbours within such a pair: 8 and 9,
    // and the two largest 64-bit values.
    const Case cases[] = {
        {{}, "7", "9"},
        {{"--generator", "counter"}, "18446744073709551615", "18446744073709551614"},
        {{"--generator", "counter"}, "8", "9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        std::vector<std::string> args = {"sample",          "--seed", c.seed,   "--length", "30",
                                         "--sample-volume", "12",     "--json", "--pairs"};
        args.insert(args.end(), c.generator.begin(), c.generator.end());
        // The options are appended to copies, so args keeps the seed's value at index 2 and can be
        // reused below for the default thread count and for the other seed.
        std::vector<std::string> one = args, four = args;
        one.insert(one.end(), {"--threads", "1"});
        four.insert(four.end(), {"--threads", "4"});
        const Result first = Tool(one);
        ASSERT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(Tool(four).out, first.out);
        EXPECT_EQ(Tool(args).out, first.out);
        std::vector<std::string> other = args;
        other[2] = c.other;
        EXPECT_NE(Tool(other).out, first.out);
    }
    // The classic pairing, as the help says: 8 is made 9.
    EXPECT_EQ(Tool({"sample", "--seed", "8", "--sample-volume", "3"}).out.substr(7),
              Tool({"sample", "--seed", "9", "--sample-volume", "3"}).out.substr(7));
}

// The counter generator through the batch tool: the JSON names the generator and the 64-bit
// seed, and the pairs are the study's with the counter options.
TEST(SampleCommand, CounterGeneratorMatchesTheStudyComputation) {
    const int N = 40, V = 9;
    std::vector<double> bi(V), bd(V), ti(V), td(V);
    std::vector<int> windows;
    std::vector<double> levels;
    SampleOptions options;
    options.threads = 2;
    options.generatorKind = GeneratorKind::Counter;
    // This seed does not fit in 32 bits, and the classic generator refuses it. A tool that
    // narrowed the counter seed anywhere on the way would draw other pairs.
    options.counterSeed = 12345678901;
    options.windows = &windows;
    options.levels = &levels;
    // The first four values are the tool's defaults for noise, lambda, angle average and angle
    // variation, which the command below leaves out. Changing one of those defaults means changing
    // it here as well.
    RunSample(0.1, 0.09, 0.0, 0.01, bi.data(), bd.data(), ti.data(), td.data(), N, V,
              Criterion::Ratio, options);

    const Json json = ParseOne(
        Tool({"sample", "--generator", "counter", "--seed", "12345678901", "--length", "40",
              "--sample-volume", "9", "--optimization", "ratio", "--json", "--pairs"}));
    // The seed is read back as an unsigned 64-bit number; reading it as an int would cut it and
    // hide a wrong value.
    EXPECT_EQ(json["seed"].get<std::uint64_t>(), 12345678901u);
    EXPECT_EQ(json["parameters"]["generator"], "counter");
    for (int i = 0; i < V; ++i) {
        const Json& pair = json["pairs"][i];
        EXPECT_EQ(pair["base_income"].get<double>(), bi[i]) << i;
        EXPECT_EQ(pair["test_drawdown"].get<double>(), td[i]) << i;
        EXPECT_EQ(pair["window"].get<int>(), windows[i]) << i;
        EXPECT_EQ(pair["level"].get<double>(), levels[i]) << i;
    }
    // Named only when chosen: the default output stays as it was.
    const Json classic = ParseOne(Tool(
        {"sample", "--generator", "classic", "--seed", "3", "--sample-volume", "2", "--json"}));
    EXPECT_EQ(classic["parameters"]["generator"], "classic");
    const Json plain = ParseOne(Tool({"sample", "--seed", "3", "--sample-volume", "2", "--json"}));
    EXPECT_FALSE(plain["parameters"].contains("generator"));
    // Naming the default generator may add a key to the parameters but must not alter a result, so
    // the base side has to be equal with and without the option.
    EXPECT_EQ(plain["base"], classic["base"]);
    const Result table = Tool({"sample", "--generator", "counter", "--seed", "5"});
    // Searching backwards from position 0 can match at the very start and nowhere else, which
    // makes this a starts-with test. The refusal checks further down use the same form.
    EXPECT_EQ(table.out.rfind("seed 5 (counter generator), 80 pairs", 0), 0u) << table.out;
}

// A sample where no run ever loses: the ratio statistics are empty and read "n/a" / null.
TEST(SampleCommand, EmptyRatioSeriesShowsAsNotANumber) {
    // With no noise and no variation, and the angle average at its default 0, each step of a
    // series is 0 and its price stays constant. No run can lose, so there is no drawdown to divide
    // by and no pair contributes a ratio.
    const std::vector<std::string> args = {"sample", "--seed",          "1", "--length",
                                           "10",     "--noise",         "0", "--angle-variation",
                                           "0",      "--sample-volume", "3"};
    const Result table = Tool(args);
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("n/a"), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find("nan"), std::string::npos) << table.out;
    std::vector<std::string> jsonArgs = args;
    jsonArgs.push_back("--json");
    const Json json = ParseOne(Tool(jsonArgs));
    EXPECT_EQ(json["base"]["ratio"]["n"], 0);
    EXPECT_TRUE(json["base"]["ratio"]["mean"].is_null());
    EXPECT_TRUE(json["base"]["ratio"]["variance"].is_null());
    // An empty series is not given as null here: min and max are inverted, with the minimum at
    // 1000000 above the maximum at -1000000. A reader of this JSON should look at n before using
    // them.
    EXPECT_EQ(json["base"]["ratio"]["min"], 1000000.0);
    EXPECT_EQ(json["base"]["ratio"]["max"], -1000000.0);
}

// One run writes both the JSON and the CSV, so each cell can be compared with the same pair's
// value without computing anything a second time.
TEST(SampleCommand, CsvHoldsAHeaderAndOneRowPerPair) {
    TempDir dir;
    const std::string path = dir / "pairs.csv";
    const Json json = ParseOne(Tool({"sample", "--seed", "3", "--length", "20", "--sample-volume",
                                     "5", "--json", "--pairs", "--csv", path}));
    std::istringstream csv(ReadFile(path));
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    EXPECT_EQ(line, "pair,base_income,base_drawdown,test_income,test_drawdown,window,level");
    const char* names[] = {"base_income",   "base_drawdown", "test_income",
                           "test_drawdown", "window",        "level"};
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(std::getline(csv, line)) << i;
        // Each line is split at commas in the order of the header. A missing cell fails the ASSERT
        // with the pair and the column named.
        std::istringstream row(line);
        std::string cell;
        ASSERT_TRUE(std::getline(row, cell, ','));
        EXPECT_EQ(cell, std::to_string(i)); // the pair's index first
        for (const char* name : names) {
            ASSERT_TRUE(std::getline(row, cell, ',')) << i << " " << name;
            // Cells are read back with strtod and compared exactly, so the CSV must carry as many
            // digits as the JSON. Windows go through the same path, since small integers are exact
            // as doubles.
            EXPECT_EQ(std::strtod(cell.c_str(), nullptr), json["pairs"][i][name].get<double>())
                << i << " " << name;
        }
    }
    // After the header and five pairs nothing may follow, not even an extra blank line. The
    // directory is then listed to see that no working file stayed beside the result.
    EXPECT_FALSE(std::getline(csv, line));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"pairs.csv"});
}

// --- refusals --------------------------------------------------------------------------------

TEST(Options, BadOptionsAreRefusedWithOneLineNamingTheOption) {
    struct Case {
        std::vector<std::string> args;
        std::string start;    // the message begins with this
        std::string contains; // and holds this
    };
    // Many rows stand just outside a limit: 9 and 100001 for 10 to 100000, 0 and 114 for 1 to 113,
    // 2147483648 for a signed 32-bit seed, and 18446744073709551616, which is 2^64, for the
    // counter seed. Changing a range means changing both the value and the quoted message.
    const Case cases[] = {
        {{"row", "--length", "9"},
         "--length: ",
         "Length row: enter a whole number from 10 to 100000"},
        {{"row", "--length", "100001"}, "--length: ", "from 10 to 100000"},
        {{"row", "--length", "12.5"}, "--length: ", "whole number"},
        {{"row", "--length", "abc"}, "--length: ", "whole number"},
        {{"row", "--length"}, "--length: ", "from 10 to 100000"},
        {{"row", "--length", "10", "--length", "20"}, "--length: ", "more than once"},
        {{"row", "--noise", "-1.5"},
         "--noise: ",
         "Noise variation: enter a number from -1 to 10000"},
        {{"row", "--noise", "nan"}, "--noise: ", "from -1 to 10000"},
        {{"row", "--noise", "1e-400"}, "--noise: ", "from -1 to 10000 (1e-400 underflows"},
        {{"--length", "20", "row"},
         "--length: ",
         "an option of row follows the command: zorvane-cli row --length"},
        {{"row", "--seed-price", "inf"}, "--seed-price: ", "Seed price"},
        {{"row", "--lambda", "1e999"}, "--lambda: ", "Lambda"},
        {{"row", "--angle-average", "ten"}, "--angle-average: ", "Angle average"},
        {{"row", "--angle-variation", ""}, "--angle-variation: ", "Angle variation"},
        {{"row", "--optimization", "best"}, "--optimization: ", "profit or ratio"},
        {{"row", "--show", "left"}, "--show: ", "base or test"},
        {{"row", "--seed", "2147483648"}, "--seed: ", "-2147483648 to 2147483647"},
        {{"row", "--seed", "1x"}, "--seed: ", "whole number"},
        {{"row", "--series"}, "--series", "--json"},
        {{"row", "--frobnicate"}, "--frobnicate: ", "not an option of row"},
        {{"row", "--sample-volume", "5"}, "--sample-volume: ", "not an option of row"},
        {{"sample", "--series=1"}, "--series: ", "not an option of sample"},
        {{"row", "extra"}, "'extra': unexpected argument", "options only"},
        {{"sample", "--sample-volume", "0"},
         "--sample-volume: ",
         "Sample volume: enter a whole number from 1 to 10000000"},
        {{"sample", "--sample-volume", "10000001"}, "--sample-volume: ", "from 1 to 10000000"},
        {{"sample", "--hist-size", "114"},
         "--hist-size: ",
         "Histogram size: enter a whole number from 1 to 113"},
        {{"sample", "--hist-size", "0"}, "--hist-size: ", "from 1 to 113"},
        {{"sample", "--threads", "0"}, "--threads: ", "whole number from 1"},
        {{"sample", "--threads", "many"}, "--threads: ", "whole number from 1"},
        {{"sample", "--pairs"}, "--pairs", "--json"},
        {{"sample", "--generator", "philox"}, "--generator: ", "choose classic or counter"},
        {{"sample", "--generator", "counter", "--seed", "-1"},
         "--seed: ",
         "with --generator counter enter a whole number from 0 to 18446744073709551615"},
        {{"sample", "--generator", "counter", "--seed", "18446744073709551616"},
         "--seed: ",
         "from 0 to 18446744073709551615"},
        {{"sample", "--seed", "12345678901"}, "--seed: ", "-2147483648 to 2147483647"},
        {{"row", "--generator", "counter"}, "--generator: ", "not an option of row"},
        {{"sample", "--windows", "1:7"},
         "--windows: ",
         "enter two whole numbers A:B with 2 <= A <= B <= 1000"},
        {{"sample", "--windows", "7:3"}, "--windows: ", "A:B"},
        {{"sample", "--windows", "3-7"}, "--windows: ", "A:B"},
        {{"sample", "--windows", "2:100"},
         "--windows: ",
         "the longest window (100) must be shorter than the length (100)"},
        {{"sample", "--levels", "65"}, "--levels: ", "enter a whole number from 1 to 64"},
        {{"sample", "--levels", "0"}, "--levels: ", "from 1 to 64"},
        {{"sample", "--level-list", "0.1,0"},
         "--level-list: ",
         "enter 1 to 64 levels separated by commas, each above 0 and at most 1"},
        {{"sample", "--level-list", "0.1,,0.2"}, "--level-list: ", "separated by commas"},
        {{"sample", "--levels", "4", "--level-list", "0.1"},
         "--level-list: ",
         "give either --levels or --level-list"},
        {{"row", "--windows", "2:9"}, "--windows: ", "not an option of row"},
        // Several wrong fields: the first in the dialogs' order is reported.
        {{"row", "--noise", "-3", "--length", "500000"}, "--length: ", "from 10 to 100000"},
        {{"sample", "--hist-size", "500", "--sample-volume", "0", "--lambda", "x"},
         "--lambda: ",
         "Lambda"},
        {{}, "a command is required", "row, sample, sweep, backtest or estimate"},
        {{"histogram"}, "'histogram' is not a command", "row, sample, sweep, backtest or estimate"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& arg : c.args) {
            joined += arg + " ";
        }
        SCOPED_TRACE(joined);
        const Result result = Tool(c.args);
        EXPECT_EQ(result.status, kExitUsage);
        EXPECT_EQ(result.out, "");
        ASSERT_FALSE(result.err.empty());
        // One newline in total and a newline as the last character together mean exactly one
        // complete line. A usage text printed after the message would fail here.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.err.back(), '\n');
        EXPECT_EQ(result.err.rfind(c.start, 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.contains), std::string::npos) << result.err;
    }
}

// Pins the version line byte for byte, then checks that the help of both commands points to the
// model's document and describes the parameters in its terms.
TEST(Options, VersionAndTheModelsDocument) {
    const Result version = Tool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "zorvane-cli 1.0.0.1\n");
    EXPECT_EQ(version.err, "");
    for (const char* command : {"row", "sample"}) {
        const Result help = Tool({command, "--help"});
        EXPECT_NE(help.out.find("docs/model.md"), std::string::npos) << command;
    }
    // Each parameter in the model's terms, with its units, before the dialog's words.
    const Result help = Tool({"sample", "--help"});
    const std::pair<const char*, const char*> lines[] = {
        {"--length N ", "(a series has N + 1 prices); Length row: enter"},
        {"--noise X ", "Standard deviation of each step of the random walk, in price units"},
        {"--lambda X ", "Rate of the exponential gaps between trend breaks"},
        {"--angle-average X ", "in price units per step; Angle average"},
        {"--seed-price X ", "Start price of the single run"},
        {"--sample-volume N ", "Base/test pairs in the sample; Sample volume"},
    };
    for (const auto& [option, words] : lines) {
        // The option is searched together with its placeholder and a trailing space, so the match
        // is the option's own entry and not a longer option name. The line is then cut at the next
        // newline, so words from a neighbouring entry cannot satisfy the check.
        const std::size_t at = help.out.find(option);
        ASSERT_NE(at, std::string::npos) << option;
        const std::string line = help.out.substr(at, help.out.find('\n', at) - at);
        EXPECT_NE(line.find(words), std::string::npos) << line;
    }
}

// Looks at the help entry by entry, so that a range or a default has to stand on its own option's
// line and not just somewhere in the text.
TEST(Options, HelpListsEveryOptionWithItsDefaultAndRange) {
    struct Line {
        const char* option;
        const char* range;
        const char* defaultText;
    };
    const Line sim[] = {
        {"--seed ", "-2147483648 to 2147483647", "current time"},
        {"--length ", "from 10 to 100000", "(default 100)"},
        {"--noise ", "from -1 to 10000", "(default 0.1)"},
        {"--seed-price ", "Seed price", "(default 10.3)"},
        {"--lambda ", "Lambda", "(default 0.09)"},
        {"--angle-average ", "Angle average", "(default 0)"},
        {"--angle-variation ", "Angle variation", "(default 0.01)"},
        {"--optimization ", "profit or ratio", "(default profit)"},
        {"--show ", "base or test", "(default base)"},
    };
    // These are checked in addition to the list above when the command is sample. The seed is in
    // both lists: its line in sample's help must show the 32-bit range and the default, and also
    // explain the equal pairs 2k and 2k + 1.
    const Line sample[] = {
        {"--sample-volume ", "from 1 to 10000000", "(default 80)"},
        {"--hist-size ", "from 1 to 113", "(default 10)"},
        {"--threads ", "from 1 to", "(default "},
        {"--windows ", "2 <= A <= B <= 1000", "(default 3:7)"},
        {"--levels ", "from 1 to 64", "(default 16)"},
        {"--level-list ", "above 0 and at most 1", "separated by commas"},
        {"--generator ", "classic (the window's stream, the default) or counter", "Philox4x32-10"},
        {"--seed ", "2k and 2k + 1 give the same study", "use --generator counter"},
    };
    auto lineOf = [](const std::string& help, const char* option) {
        // Two leading spaces mark the start of an entry, as opposed to a mention within a
        // description, and the space after the name keeps "--seed " from matching "--seed-price".
        // A missing option yields an empty text, so the checks fail with its name; substr at npos
        // would throw instead.
        const std::size_t at = help.find("  " + std::string(option));
        if (at == std::string::npos) {
            return std::string();
        }
        return help.substr(at, help.find('\n', at) - at);
    };
    for (const char* command : {"row", "sample"}) {
        SCOPED_TRACE(command);
        const Result result = Tool({command, "--help"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        std::vector<Line> lines(std::begin(sim), std::end(sim));
        if (std::string(command) == "sample") {
            lines.insert(lines.end(), std::begin(sample), std::end(sample));
        }
        for (const Line& line : lines) {
            const std::string text = lineOf(result.out, line.option);
            EXPECT_NE(text.find(line.range), std::string::npos) << line.option << ": " << text;
            EXPECT_NE(text.find(line.defaultText), std::string::npos)
                << line.option << ": " << text;
        }
        for (const char* flag : {"--json", "--png", "--svg", "--pdf"}) {
            EXPECT_NE(result.out.find(flag), std::string::npos) << flag;
        }
    }
    const Result top = Tool({"--help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.out.find("row"), std::string::npos);
    EXPECT_NE(top.out.find("--sample-volume"), std::string::npos);
}

// --- arguments the parser would take wrongly ------------------------------------------------

// A refusal with status 2: nothing on standard output, one line on standard error that begins
// with `start` and holds `contains`.
void ExpectRefusal(const Result& result, const std::string& start, const std::string& contains) {
    // These are all non-fatal checks, so a caller's loop goes on to its next case. An empty
    // `contains` is found in any text, which is how a case says that it has nothing further to ask
    // of the message.
    EXPECT_EQ(result.status, kExitUsage);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.rfind(start, 0), 0u) << result.err;
    EXPECT_NE(result.err.find(contains), std::string::npos) << result.err;
}

std::string Joined(const std::vector<std::string>& args) {
    std::string joined;
    for (const std::string& arg : args) {
        // The quotes make an empty argument visible in the trace as '', which matters for the
        // cases below that differ in nothing else.
        joined += "'" + arg + "' ";
    }
    return joined;
}

// An empty value swallowed the next argument (--csv= --json wrote the CSV to a file named
// --json), and an option in the place of a value was taken as the value. Both are refused
// naming the option, and no file is made.
TEST(Arguments, EmptyValuesAndOptionsInTheirPlaceAreRefusedNamingTheOption) {
    TempDir dir;
    const std::string here = fs::current_path().string();
    // The test moves into the temporary directory because a value wrongly taken as a file name,
    // such as --json, would be created relative to the current one. There the final listing finds
    // it.
    fs::current_path(dir / "");
    struct Case {
        std::vector<std::string> args;
        std::string start, contains;
    };
    // The cases tell three situations apart by their message: a value that is empty, an option
    // standing where the value belongs (named without its own =value part), and a flag given an
    // empty value although it takes none.
    const Case cases[] = {
        {{"sample", "--sample-volume", "2", "--csv=", "--json"},
         "--csv: needs a value; ",
         "Write the results of every pair as CSV"},
        {{"sample", "--sample-volume", "2", "--csv", "", "--json"},
         "--csv: needs a value; ",
         "CSV"},
        {{"sample", "--sample-volume", "2", "--csv="}, "--csv: needs a value; ", "CSV"},
        {{"sample", "--sample-volume", "2", "--csv", "--json"},
         "--csv: needs a value, not the option --json; ",
         "CSV"},
        {{"sample", "--sample-volume", "2", "--csv", "--json=true"},
         "--csv: needs a value, not the option --json; ",
         "CSV"},
        {{"sample", "--csv", "--help"}, "--csv: needs a value, not the option --help; ", "CSV"},
        {{"sample", "--csv", "-h"}, "--csv: needs a value, not the option -h; ", "CSV"},
        {{"sample", "--csv", "--version"}, "--csv: needs a value, not the option --version; ", ""},
        {{"sample", "--csv", "--"}, "--csv: needs a value, not --; ", "CSV"},
        {{"sample", "--windows", "--levels", "4"},
         "--windows: needs a value, not the option --levels; ",
         "Window lengths"},
        {{"sample", "--level-list=", "--json", "--pairs"},
         "--level-list: needs a value; ",
         "The significance levels searched"},
        {{"sample", "--threads", ""}, "--threads: needs a value; ", "Worker threads"},
        {{"row", "--seed=", "--json"}, "--seed: needs a value; ", "Seed of the random stream"},
        {{"row", "--length", ""}, "--length: needs a value; ", "Length row: enter a whole number"},
        {{"row", "--angle-variation", ""}, "--angle-variation: needs a value; ", "Angle variation"},
        {{"row", "--optimization", "--show", "test"},
         "--optimization: needs a value, not the option --show; ",
         "profit or ratio"},
        {{"row", "--json="}, "--json: given an empty value; ", "a flag takes none"},
        {{"sweep", "--vary", "", "--json"}, "--vary: needs a value; ", ""},
        {{"sweep", "--vary", "noise=0.1,0.2", "--out=", "--json"}, "--out: needs a value; ", ""},
        {{"sweep", "--out", "--merge", "a.csv"},
         "--out: needs a value, not the option --merge",
         ""},
        {{"sweep", "--merge", "a.csv", "", "b.csv"}, "--merge: given an empty value; ", ""},
        {{"sweep", "--merge=", "a.csv"}, "--merge: needs a value; ", ""},
        {{"backtest", "--prices="}, "--prices: needs a value; ", "The price series"},
        {{"backtest", "--prices", "--json"}, "--prices: needs a value, not the option --json", ""},
        {{"backtest", "--prices", "p.csv", "--column", ""}, "--column: needs a value; ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        ExpectRefusal(Tool(c.args), c.start, c.contains);
    }
    // The working directory belongs to the whole process, so it is put back before other tests run
    // and before the temporary directory goes away. The checks in the loop are non-fatal, so a
    // failed one does not skip this line.
    fs::current_path(here);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
}

// Values that only look like options are still values: negative numbers, and a value given
// with = that the user spelled out.
TEST(Arguments, ValuesThatStartWithADashAreStillTaken) {
    const Json json =
        ParseOne(Tool({"row", "--seed", "-5", "--angle-average", "-0.001", "--json"}));
    EXPECT_EQ(json["seed"], -5);
    EXPECT_EQ(json["parameters"]["angle_average"], -0.001);
    // With = the text after it is the value, whatever it looks like. It gets as far as the number
    // check and is refused there, with another message than the "needs a value" given when an
    // option follows after a space.
    const Result threads = Tool({"sample", "--threads=--json"});
    ExpectRefusal(threads, "--threads: enter a whole number", "");
}

// The end-of-options marks and an empty argument made the parser hand what followed back to
// the tool: `sample -- --version` printed the version and `row -- --help` the help, status 0.
TEST(Arguments, MarksAndEmptyArgumentsAreUnexpected) {
    struct Case {
        std::vector<std::string> args;
        std::string start;
    };
    // The common ending of the messages for sample, shared by the cases that check it in full; the
    // others stop after the command's name or a few words.
    const std::string sample = "sample takes options only (zorvane-cli sample --help";
    // Most of these end in --version or --help, both of which print and succeed when taken.
    // Expecting a refusal with empty standard output shows that the stray argument before or after
    // them is looked at first.
    const Case cases[] = {
        {{"sample", "--", "--version"}, "'--': unexpected argument; " + sample},
        {{"sample", "--seed", "1", "--", "--version", "--json"},
         "'--': unexpected argument; " + sample},
        {{"sweep", "", "--", "x", "--version", "--json"}, "'': unexpected argument; sweep"},
        {{"row", "--", "--help"}, "'--': unexpected argument; row takes options only"},
        {{"row", "", "--help"}, "'': unexpected argument; row"},
        {{"row", "++", "--version"}, "'++': unexpected argument; row"},
        {{"row", "--json", ""}, "'': unexpected argument; row"},
        {{"sweep", "--merge", "a.csv", "--", "--version"}, "'--': unexpected argument; sweep"},
        {{"backtest", "--prices", "p.csv", "--", "--help"}, "'--': unexpected argument; backtest"},
        {{""}, "'' is not a command: use row, sample, sweep, backtest or estimate"},
        {{"", "--version"}, "'' is not a command: use row, sample, sweep, backtest or estimate"},
        {{"--", "--version"},
         "'--' is not a command: use row, sample, sweep, backtest or estimate"},
        {{"-V"}, "a command is required: row, sample, sweep, backtest or estimate"},
        // A word that is no command, before --version or --help, printed them with status 0.
        {{"s--", "--version", "--json"},
         "'s--' is not a command: use row, sample, sweep, backtest or estimate"},
        {{"--version", "rows"}, "'rows' is not a command: use row, sample, sweep, backtest"},
        {{"samples", "--help"}, "'samples' is not a command: use row, sample, sweep, backtest"},
        // What the parser set aside before --help or --version is refused all the same.
        {{"-2147483648sample", "--seed", "3", "--version", "--json"},
         "-2147483648sample: not an option of zorvane-cli"},
        {{"row", "x", "--help"}, "'x': unexpected argument; row takes options only"},
        {{"--version", "--foo", "--json"}, "--foo: not an option of zorvane-cli"},
        {{"--help", "--length=20"}, "--length: not an option of zorvane-cli"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        ExpectRefusal(Tool(c.args), c.start, "");
    }
}

// An option that only acts together with another is refused without it, naming the other:
// sample --cscv-blocks 4 alone summarised the sample as if it had not been given.
TEST(Arguments, OptionsThatNeedAnotherAreRefusedWithoutIt) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The third case also names an output file, so the empty directory afterwards shows that the
    // refusal comes before the file is made. The messages are compared whole, with the newline,
    // and not by their beginning.
    const Case cases[] = {
        {{"sample", "--cscv-blocks", "4"},
         "--cscv-blocks: give --estimators or --estimators-plot too"},
        {{"sample", "--cscv-blocks", "4", "--report", "--json"},
         "--cscv-blocks: give --estimators or --estimators-plot too"},
        {{"sample", "--scores", dir / "s.csv", "--cscv-blocks", "4"},
         "--cscv-blocks: give --estimators or --estimators-plot too"},
        {{"sample", "--pairs"}, "--pairs requires --json"},
        {{"row", "--series"}, "--series requires --json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        const Result result = Tool(c.args);
        EXPECT_EQ(result.status, kExitUsage);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.message + "\n");
    }
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
    // With the estimate the count is taken.
    const Json json = ParseOne(Tool({"sample", "--seed", "1", "--sample-volume", "2", "--length",
                                     "60", "--estimators", "--cscv-blocks", "4", "--json"}));
    EXPECT_EQ(json["estimators"]["cscv"]["blocks"], 4);
}

// --- messages --------------------------------------------------------------------------------

TEST(Messages, AVersionThatCannotBeWrittenIsAFailure) {
    // A stream without a buffer has its bad bit set from the start, so each write to it fails on
    // any platform. run() is called directly to hand it this stream.
    std::ostream broken(nullptr); // every write fails, as on /dev/full
    std::ostringstream err;
    EXPECT_EQ(run({"--version"}, broken, err), kExitFileError);
    EXPECT_EQ(err.str(), "zorvane-cli: the version could not be written to standard output\n");
}

// One pair is "1 pair" in the text, in the pictures and on the window's pages; more pairs read
// as before (the known answers hold the default outputs byte for byte).
TEST(Messages, OnePairIsOnePair) {
    // The report and the estimators are switched on because each prints its own count of pairs,
    // and every one of them has to use the singular.
    const Result one = Tool({"sample", "--seed", "1", "--sample-volume", "1", "--report",
                             "--estimators", "--length", "60"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out.find("1 pairs"), std::string::npos) << one.out;
    for (const char* words : {"seed 1, 1 pair of length 60", "in./dr. from 1 of 1 pair (",
                              "over its 1 pair\n", "mean over 1 pair (", "test series (1 pair)"}) {
        EXPECT_NE(one.out.find(words), std::string::npos) << words << "\n" << one.out;
    }
    const Result two = Tool({"sample", "--seed", "1", "--sample-volume", "2", "--length", "60"});
    EXPECT_NE(two.out.find("seed 1, 2 pairs of length 60"), std::string::npos) << two.out;
    EXPECT_NE(two.out.find("from 2 of 2 pairs ("), std::string::npos) << two.out;

    // The subtitle builder takes the seed as text, so the pictures can append words to it, as the
    // counter generator's subtitle at the end of this test does.
    EXPECT_EQ(CarryOverDetails(1, 60, "7"), "1 pair, length 60, seed 7");
    EXPECT_EQ(CarryOverDetails(2006, 1050, "1"), "2006 pairs, length 1050, seed 1");
    // Only the counts are set, since the wording under test depends on them; the other figures
    // keep their defaults.
    CarryOver carryOver;
    carryOver.pairs = 1;
    carryOver.rankCorrelationPairs = 1;
    PageEstimates estimates;
    estimates.pairs = 1;
    estimates.dsrPairs = 1;
    std::string page;
    for (const std::vector<std::string>& lines :
         {CarryOverPageFigures(carryOver), EstimatePageFigures(estimates)}) {
        for (const std::string& line : lines) {
            // Each line is closed with a newline so that the searches below can ask for "1 pair"
            // at the end of a line, where a following "s" would break the match.
            page += line + "\n";
        }
    }
    EXPECT_EQ(page.find("1 pairs"), std::string::npos) << page;
    EXPECT_NE(page.find("mean of 1 pair\n"), std::string::npos) << page;
    EXPECT_NE(page.find("over 1 pair\n"), std::string::npos) << page;
    EXPECT_NE(page.find("over 1 pair; by its group"), std::string::npos) << page;

    // A plain return and not a skip: the text checks above have already run, and GTEST_SKIP would
    // report the whole test as skipped.
    if (!PicturesAvailable()) {
        return;
    }
    TempDir dir;
    const Result pictures =
        Tool({"sample", "--seed", "5", "--sample-volume", "1", "--length", "60", "--generator",
              "counter", "--heatmap", dir / "h.svg", "--estimators-plot", dir / "e.svg"});
    ASSERT_EQ(pictures.status, 0) << pictures.err;
    // Both subtitles name the counter seed the sample was drawn from.
    for (const char* name : {"h.svg", "e.svg"}) {
        EXPECT_NE(ReadFile(dir / name).find("1 pair, length 60, seed 5 (counter generator)"),
                  std::string::npos)
            << name;
    }
}

// Each picture option's help lists exactly the file types it writes.
TEST(Messages, HelpListsThePictureTypesThatAreWritten) {
    // The types can be tried only when the tool can draw, and here nothing else is left to check
    // without it, so the test is skipped as a whole.
    if (!PicturesAvailable()) {
        GTEST_SKIP() << "built without the Qt export";
    }
    TempDir dir;
    struct Case {
        std::string command, option;
        std::vector<std::string> args; // a small run that draws it
    };
    const Case cases[] = {
        {"sample",
         "--heatmap",
         {"sample", "--seed", "1", "--sample-volume", "2", "--length", "40"}},
        {"sample",
         "--estimators-plot",
         {"sample", "--seed", "1", "--sample-volume", "2", "--length", "40"}},
        {"sweep",
         "--plot",
         {"sweep", "--seed", "1", "--sample-volume", "2", "--length", "40", "--vary",
          "noise=0.1,0.2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const std::string help = Tool({c.command, "--help"}).out;
        const std::size_t at = help.find("  " + c.option + " ");
        ASSERT_NE(at, std::string::npos);
        const std::string line = help.substr(at, help.find('\n', at) - at);
        // Each type is tried whether listed or not. What the help says decides the expectation: a
        // listed type must succeed and leave its file, an unlisted one must be refused as a usage
        // error and leave none. The help and the writer therefore cannot drift apart.
        for (const char* type : {"png", "svg", "pdf", "jpg"}) {
            SCOPED_TRACE(type);
            const bool listed = line.find(std::string(".") + type) != std::string::npos;
            std::vector<std::string> args = c.args;
            // Dropping the two dashes gives names such as heatmap.png, a different file for each
            // option and type, so the existence check cannot be answered by an earlier run.
            const std::string file = dir / (c.option.substr(2) + "." + type);
            args.insert(args.end(), {c.option, file});
            if (c.command == "sweep") {
                // The sweep's results go to a file of their own for each type, for instance
                // png.csv, so no run meets the results of the one before.
                args.insert(args.end(), {"--out", dir / (std::string(type) + ".csv")});
            }
            const Result result = Tool(args);
            EXPECT_EQ(result.status, listed ? kExitOk : kExitUsage) << line << "\n" << result.err;
            EXPECT_EQ(fs::exists(file), listed) << line;
        }
    }
}

// --- files -----------------------------------------------------------------------------------

TEST(Files, UnwritablePathsAreReportedAndNothingIsLeft) {
    TempDir dir;
    // An existing directory is a path that can never be opened as a file, whatever the user's
    // permissions; a missing parent directory is the other failure tried.
    fs::create_directory(dir / "folder");
    struct Case {
        std::vector<std::string> args;
        std::string option, path, reason;
    };
    std::vector<Case> cases = {
        {{"sample", "--sample-volume", "2", "--csv", dir / "missing/p.csv"},
         "--csv",
         dir / "missing/p.csv",
         "No such file or directory"},
        {{"sample", "--sample-volume", "2", "--json", "--csv", dir / "folder"},
         "--csv",
         dir / "folder",
         "Is a directory"},
    };
    // Picture cases join the list when the export is built in; the two CSV cases above run in any
    // build.
    if (PicturesAvailable()) {
        cases.push_back({{"row", "--png", dir / "missing/row.png"},
                         "--png",
                         dir / "missing/row.png",
                         "No such file or directory"});
        // The first picture could be written and the second cannot. The listing at the end must
        // not show ok.svg, so one refused path has to hold back the outputs before it as well.
        cases.push_back({{"row", "--svg", dir / "ok.svg", "--pdf", dir / "folder"},
                         "--pdf",
                         dir / "folder",
                         "Is a directory"});
        cases.push_back({{"sample", "--sample-volume", "2", "--png", dir / "missing/h.png"},
                         "--png",
                         dir / "missing/h.png",
                         "No such file or directory"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option + " " + c.path);
        const Result result = Tool(c.args);
        EXPECT_EQ(result.status, kExitFileError);
        EXPECT_EQ(result.out, "");
        // The whole message is compared: the option, the path exactly as it was given, in quotes,
        // and the system's reason. Standard output has to stay empty, so no results are printed
        // ahead of the failure.
        EXPECT_EQ(result.err, c.option + ": cannot write \"" + c.path + "\": " + c.reason + "\n");
    }
    // Nothing written beside the refused files, not even the picture that could have been.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"folder"});
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

// Two options may name one file in different spellings: the same word, a relative against an
// absolute path, a symbolic link, or a detour through a subdirectory. Each must be recognised
// before the run starts.
TEST(Files, TwoOutputsOfOneFileAreRefusedBeforeAnyWork) {
    if (!PicturesAvailable()) {
        GTEST_SKIP() << "built without the Qt export";
    }
    TempDir dir;
    std::ofstream(dir / "old.png") << "old";
    fs::create_directory(dir / "sub");
    // The link's target is relative and is resolved from the link's own directory, so link.png
    // leads to old.png beside it.
    fs::create_symlink("old.png", dir / "link.png");
    const std::string here = fs::current_path().string();
    fs::current_path(dir / "");
    struct Case {
        std::vector<std::string> args;
        std::string first, second;
    };
    // The first two members after the arguments are in the order of the message, which need not be
    // that of the command line: --svg followed by --png is reported as "--png and --svg". Some
    // targets do not exist yet, so the comparison cannot depend on the files being there.
    const std::vector<Case> cases = {
        {{"sample", "--csv", "out", "--png", "out"}, "--csv", "--png"},
        {{"sample", "--png", "x.png", "--heatmap", "x.png"}, "--png", "--heatmap"},
        {{"sample", "--csv", dir / "new.svg", "--svg", "./new.svg"}, "--csv", "--svg"},
        {{"row", "--svg", "old.png", "--png", "link.png"}, "--png", "--svg"},
        {{"row", "--pdf", "sub/../old.png", "--png", dir / "old.png"}, "--png", "--pdf"},
    };
    for (const Case& c : cases) {
        // Every case has the form command, option, path, option, path, so indices 2 and 4 are the
        // two spellings being compared.
        SCOPED_TRACE(c.args[2] + " " + c.args[4]);
        // A sample that would take minutes: the refusal comes first.
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--length", "1050"});
        if (args[0] == "sample") {
            args.insert(args.end(), {"--sample-volume", "2006"});
        }
        const Result result = Tool(args);
        EXPECT_EQ(result.status, kExitUsage);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.err.rfind(c.first + " and " + c.second + " name the same file", 0), 0u)
            << result.err;
    }
    fs::current_path(here);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"link.png", "old.png", "sub"}));
    // The existing picture must keep its content: a refusal that came after opening the file for
    // writing would have emptied it.
    EXPECT_EQ(ReadFile(dir / "old.png"), "old");
}

// Compares a run that sends the CSV to standard output with the same run without --csv. Once the
// CSV lines are removed, the two texts must be equal.
TEST(Files, DashWritesTheCsvToStandardOutput) {
    const Result toFile = Tool({"sample", "--seed", "3", "--sample-volume", "4"});
    const Result dash = Tool({"sample", "--seed", "3", "--sample-volume", "4", "--csv", "-"});
    ASSERT_EQ(dash.status, 0) << dash.err;
    const std::string header =
        "pair,base_income,base_drawdown,test_income,test_drawdown,window,level\n";
    ASSERT_EQ(dash.out.rfind(header, 0), 0u) << dash.out;
    // Five lines of CSV, then the summary as without it.
    std::size_t end = 0;
    // Four pairs make a header and four rows, five lines in all. Each pass moves `end` to just
    // after the next newline, so after the loop it stands on the first character of the summary.
    for (int line = 0; line < 5; ++line) {
        end = dash.out.find('\n', end) + 1;
    }
    EXPECT_EQ(dash.out.substr(end), toFile.out);
}

// Output that is lost must not end with status 0. Each case prints something different, so the
// failure has to be noticed on every one of these ways out, including the help.
TEST(Files, ResultsThatCannotBeWrittenAreAFailure) {
    // The results, the CSV on standard output and the help alike.
    const std::vector<std::string> runs[] = {
        {"row", "--seed", "1", "--length", "10"},
        {"sample", "--seed", "1", "--sample-volume", "2", "--csv", "-"},
        {"row", "--help"},
        {"--help"},
    };
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args.back());
        std::ostream broken(nullptr); // every write fails
        std::ostringstream err;
        EXPECT_EQ(run(args, broken, err), kExitFileError);
        const std::string message = err.str();
        EXPECT_NE(message.find("standard output"), std::string::npos) << message;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    }
}

// PNG width and height from the IHDR chunk.
std::pair<int, int> PngSize(const std::string& png) {
    // Reads four bytes with the most significant first. The cast to unsigned char keeps a byte of
    // 0x80 or more from being sign-extended into the higher ones. For example 00 00 03 20 gives 3
    // * 256 + 32 = 800.
    auto at = [&](std::size_t i) {
        return (static_cast<unsigned char>(png[i]) << 24) |
               (static_cast<unsigned char>(png[i + 1]) << 16) |
               (static_cast<unsigned char>(png[i + 2]) << 8) |
               static_cast<unsigned char>(png[i + 3]);
    };
    // The width starts after the 8-byte signature, the chunk's 4-byte length and its 4-byte type,
    // at offset 16, and the height at 20, so 24 bytes are needed. The letters PNG stand after the
    // signature's first byte. Anything else gives 0 by 0, which no expected size matches.
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) {
        return {0, 0};
    }
    return {static_cast<int>(at(16)), static_cast<int>(at(20))};
}

// Draws row and sample to files and recognises each format by its own marks, without comparing
// pixels, which may differ between builds of the drawing library.
TEST(Files, PicturesOfBothCommandsInEveryFormat) {
    if (!PicturesAvailable()) {
        GTEST_SKIP() << "built without the Qt export";
    }
    TempDir dir;
    const Result row = Tool({"row", "--seed", "1", "--json", "--png", dir / "row.png", "--svg",
                             dir / "row.svg", "--pdf", dir / "row.pdf"});
    ASSERT_EQ(row.status, 0) << row.err;
    // Called for its checks alone; the parsed object is not needed.
    ParseOne(row); // the picture options leave standard output as it was
    const Result hist = Tool({"sample", "--seed", "1", "--sample-volume", "10", "--show", "test",
                              "--png", dir / "hist.png", "--pdf", dir / "hist.pdf"});
    ASSERT_EQ(hist.status, 0) << hist.err;
    for (const char* name : {"row.png", "hist.png"}) {
        EXPECT_EQ(PngSize(ReadFile(dir / name)), std::make_pair(800, 800)) << name;
    }
    // The tag is searched for anywhere, because an SVG file may begin with an XML declaration,
    // while a PDF has to start with its marker.
    EXPECT_NE(ReadFile(dir / "row.svg").find("<svg"), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "row.pdf").rfind("%PDF", 0), 0u);
    EXPECT_EQ(ReadFile(dir / "hist.pdf").rfind("%PDF", 0), 0u);
    // The two sides of a row draw different pictures of the same run.
    const Result test = Tool({"row", "--seed", "1", "--show", "test", "--png", dir / "test.png"});
    ASSERT_EQ(test.status, 0) << test.err;
    EXPECT_NE(ReadFile(dir / "test.png"), ReadFile(dir / "row.png"));
    // The full listing shows that each requested file is there under its name and that nothing
    // else was left beside them.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"hist.pdf", "hist.png", "row.pdf", "row.png",
                                                       "row.svg", "test.png"}));
}

// --- progress --------------------------------------------------------------------------------

TEST(Progress, BarAppearsOnlyAfterTheDelayAndIsErased) {
    std::ostringstream slow;
    // A delay of zero lets the bar appear at once, so the test does not have to wait or depend on
    // the speed of the machine.
    TerminalProgress bar(slow, std::chrono::milliseconds(0));
    // The order is that of a real run: the range is set first, then the bar is shown, stepped once
    // for each unit of work and hidden.
    bar.BeginProgress(0, 4);
    bar.ShowProgress(1);
    for (int i = 0; i < 4; ++i) {
        bar.StepProgress();
    }
    EXPECT_NE(slow.str().find("100%  4/4"), std::string::npos) << slow.str();
    bar.ShowProgress(0);
    // Ending on a carriage return leaves the cursor at the start of the line, so what is printed
    // next begins there and not after the erased bar.
    EXPECT_EQ(slow.str().back(), '\r');

    std::ostringstream quick;
    // With a delay of an hour the run is over long before the bar is due. Nothing at all may be
    // written then, not even the characters that erase a bar, or a short run would leave traces in
    // its output.
    TerminalProgress hidden(quick, std::chrono::hours(1));
    hidden.BeginProgress(0, 4);
    hidden.ShowProgress(1);
    hidden.StepProgress();
    hidden.ShowProgress(0);
    EXPECT_EQ(quick.str(), "");

    // V = 0: begun, shown and hidden without a step or a division by zero.
    std::ostringstream empty;
    TerminalProgress none(empty, std::chrono::milliseconds(0));
    // With a total of 0 there is no percentage to compute, and even with no delay the bar has to
    // stay silent.
    none.BeginProgress(0, 0);
    none.ShowProgress(1);
    none.ShowProgress(0);
    EXPECT_EQ(empty.str(), "");
}

} // namespace
} // namespace zorvane::cli

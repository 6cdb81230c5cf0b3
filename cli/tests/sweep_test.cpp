// `zorvane-cli sweep`: rows equal to the sample command's JSON, slices merged into the whole,
// a killed run resumed into the uninterrupted one, refusals, progress.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/pictures.h"
#include "cli/progress_bar.h"
#include "cli/tests/cli_test_support.h"
#include "research/sweep.h"

namespace zorvane::cli {
namespace {

using Json = nlohmann::ordered_json;
using test::ReadFile;
using test::Result;
using test::TempDir;
using test::Tool;

// A grid of 2 x 2 points and 2 replicates of small studies.
const std::vector<std::string> kSweep = {"sweep",
                                         "--length",
                                         "60",
                                         "--sample-volume",
                                         "10",
                                         "--lambda",
                                         "0.2",
                                         "--vary",
                                         "noise=0.1,0.4",
                                         "--vary",
                                         "optimization=profit,ratio",
                                         "--replicates",
                                         "2"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

void ExpectOk(const Result& result) {
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
}

int DataLines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n')) - 1;
}

// Where a sweep column sits in the sample command's JSON (with --report), or nothing for the
// sweep's own bookkeeping.
const Json* SampleValue(const Json& sample, const std::string& column) {
    static const std::vector<std::string> sides = {"base", "test"};
    static const std::vector<std::string> quantities = {"income", "drawdown", "ratio"};
    if (column == "sweep_id" || column == "row" || column == "replicate") {
        return nullptr;
    }
    if (column == "seed") {
        return &sample.at("seed");
    }
    if (sample.at("parameters").contains(column)) {
        return &sample.at("parameters").at(column);
    }
    const Json& carry = sample.at("carry_over");
    if (carry.contains(column)) {
        return &carry.at(column);
    }
    if (column.starts_with("cscv_")) {
        return &sample.at("estimators").at("cscv").at(column.substr(5));
    }
    if (column.starts_with("dsr_group")) {
        const std::size_t group = static_cast<std::size_t>(column[9] - '1');
        return &sample.at("estimators").at("dsr").at("calibration").at(group).at(column.substr(11));
    }
    if (column.starts_with("dsr_")) {
        return &sample.at("estimators").at("dsr").at(column.substr(4));
    }
    if (column.starts_with("logit_q")) {
        const std::size_t quartile = column == "logit_q25" ? 0 : column == "logit_q50" ? 1 : 2;
        return &carry.at("logit").at("quartiles").at(quartile);
    }
    if (column.starts_with("degradation_")) {
        return &carry.at("degradation").at(column.substr(12));
    }
    for (const std::string& side : sides) {
        for (const std::string& quantity : quantities) {
            const std::string prefix = side + "_" + quantity + "_";
            if (!column.starts_with(prefix)) {
                continue;
            }
            const std::string stat = column.substr(prefix.size());
            if (stat == "p5" || stat == "p50" || stat == "p95") {
                return &carry.at("percentiles").at(side).at(quantity).at(stat);
            }
            return &sample.at(side).at(quantity).at(stat);
        }
    }
    ADD_FAILURE() << "the sample JSON has no place for " << column;
    return nullptr;
}

// The sample command's options for the parameters a row holds.
std::vector<std::string> SampleArguments(const Json& row) {
    std::vector<std::string> args = {"sample", "--seed", row["seed"].dump(), "--json", "--report"};
    const std::vector<std::string> names = SweepParameterNames();
    for (const auto& [column, value] : row.items()) {
        const bool levels = column == "levels" && row.contains("level_list");
        if (levels || (column != "level_list" &&
                       std::find(names.begin(), names.end(), column) == names.end())) {
            continue;
        }
        std::string option = "--" + column;
        std::replace(option.begin(), option.end(), '_', '-');
        args.push_back(option);
        args.push_back(value.is_string() ? value.get<std::string>() : value.dump());
    }
    if (row.contains("cscv_blocks")) {
        args.push_back("--estimators");
    }
    return args;
}

TEST(SweepCommand, EveryRowEqualsTheSampleJsonOfItsSeedAndParameters) {
    const std::vector<std::string> grid = {
        "sweep",           "--length",     "60", "--sample-volume", "8", "--levels", "8", "--vary",
        "windows=3:5,2:9", "--replicates", "2"};
    const std::vector<std::string> list = {"sweep",
                                           "--length",
                                           "60",
                                           "--sample-volume",
                                           "8",
                                           "--level-list",
                                           "0.2,0.01,0.05",
                                           "--optimization",
                                           "ratio",
                                           "--vary",
                                           "lambda=0.1,0.3"};
    const std::vector<std::string> estimators = {"sweep",
                                                 "--length",
                                                 "80",
                                                 "--sample-volume",
                                                 "6",
                                                 "--estimators",
                                                 "--vary",
                                                 "cscv_blocks=4,8",
                                                 "--angle-variation",
                                                 "0.05"};
    const std::vector<std::string> counter = {
        "sweep",   "--length", "60",          "--sample-volume", "6", "--generator",
        "counter", "--seed",   "12345678901", "--replicates",    "2"};
    const std::vector<std::string> both = {
        "sweep",  "--length", "60",     "--sample-volume",          "6",
        "--seed", "7",        "--vary", "generator=classic,counter"};
    for (const std::vector<std::string>& sweep : {kSweep, grid, list, estimators, counter, both}) {
        TempDir dir;
        ExpectOk(Tool(With(sweep, {"--out", dir / "rows.json"})));
        const Json rows = Json::parse(ReadFile(dir / "rows.json"));
        ASSERT_EQ(rows.size(), sweep == kSweep ? 8u : sweep == grid ? 4u : 2u);
        std::set<long long> seeds;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const Json& row = rows[r];
            EXPECT_EQ(row["row"], r);
            seeds.insert(row["seed"].get<long long>());
            const Result result = Tool(SampleArguments(row));
            ASSERT_EQ(result.status, 0) << result.err;
            const Json sample = Json::parse(result.out);
            const Json& carry = sample.at("carry_over");
            for (const auto& [column, value] : row.items()) {
                if (column == "windows") {
                    EXPECT_EQ(value, carry["windows"].front().dump() + ":" +
                                         carry["windows"].back().dump());
                } else if (column == "levels") {
                    EXPECT_EQ(value, carry["levels"].size());
                } else if (column == "level_list") {
                    EXPECT_EQ(value, "0.2,0.01,0.05");
                    EXPECT_EQ(carry["levels"], Json::parse("[0.2,0.01,0.05]"));
                } else if (const Json* expected = SampleValue(sample, column)) {
                    EXPECT_EQ(value, *expected) << "row " << r << ", " << column;
                }
            }
        }
        EXPECT_EQ(seeds.size(), sweep == kSweep || sweep == grid || sweep == counter ? 2u : 1u)
            << "the same seed of each replicate at every point";
    }
}

// The tests' columns are the sample's truth table of the row's seed and parameters.
TEST(SweepCommand, TestColumnsEqualTheSampleTruthTable) {
    TempDir dir;
    const std::vector<std::string> sweep = {"sweep",       "--length",
                                            "90",          "--sample-volume",
                                            "12",          "--estimators",
                                            "--tests",     "all",
                                            "--bootstrap", "40",
                                            "--vary",      "angle_variation=0,0.5",
                                            "--out",       dir / "rows.json"};
    ExpectOk(Tool(sweep));
    const Json rows = Json::parse(ReadFile(dir / "rows.json"));
    ASSERT_EQ(rows.size(), 2u);
    for (const Json& row : rows) {
        std::vector<std::string> args = SampleArguments(row);
        args.insert(args.end(), {"--tests", "all", "--bootstrap", "40"});
        const Result result = Tool(args);
        ASSERT_EQ(result.status, 0) << result.err;
        const Json truth = Json::parse(result.out).at("estimators").at("tests");
        const bool trendless = row["angle_variation"] == 0 && row["angle_average"] == 0;
        EXPECT_EQ(truth["trendless"], trendless);
        int compared = 0;
        for (const Json& test : truth.at(trendless ? "size" : "power")) {
            const std::string key = "test_" + test["key"].get<std::string>();
            EXPECT_EQ(row.at(key + "_reject01"), test["reject"]["0.01"]["share"]);
            EXPECT_EQ(row.at(key + "_reject05"), test["reject"]["0.05"]["share"]);
            EXPECT_EQ(row.at(key + "_reject05_error"), test["reject"]["0.05"]["error"]);
            EXPECT_EQ(row.at(key + "_reject10"), test["reject"]["0.10"]["share"]);
            EXPECT_EQ(row.at(key + "_gain_after"), test["test_gain_after"]);
            ++compared;
        }
        for (const Json& roc : truth.at("discrimination")) {
            const std::string key = "auc_" + roc["key"].get<std::string>();
            EXPECT_EQ(row.at(key), roc["auc"]);
            EXPECT_EQ(row.at(key + "_error"), roc["error"]);
            ++compared;
        }
        EXPECT_EQ(compared, 18);
    }
    // Without --tests the rows have none of these columns, and --tests needs the estimators.
    const Result plain = Tool({"sweep", "--length", "90", "--sample-volume", "4", "--estimators"});
    EXPECT_EQ(plain.out.find("test_rc"), std::string::npos);
    const Result refused = Tool({"sweep", "--length", "90", "--tests", "rc"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "--tests: give --estimators too\n");
}

TEST(SweepCommand, SlicesMergedEqualTheWholeSweep) {
    TempDir dir;
    ExpectOk(Tool(With(kSweep, {"--out", dir / "whole.csv"})));
    ExpectOk(Tool(With(kSweep, {"--out", dir / "whole.json"})));
    const std::string whole = ReadFile(dir / "whole.csv");
    EXPECT_EQ(DataLines(whole), 8);

    // Standard output gets the same rows in the same order.
    const Result streamed = Tool(kSweep);
    ExpectOk(streamed);
    EXPECT_EQ(streamed.out, whole);
    const Result streamedJson = Tool(With(kSweep, {"--json", "--threads", "3"}));
    ExpectOk(streamedJson);
    EXPECT_EQ(streamedJson.out, ReadFile(dir / "whole.json"));

    const std::string slices[] = {dir / "a.csv", dir / "b.json", dir / "c.csv"};
    for (int k = 1; k <= 3; ++k) {
        ExpectOk(Tool(With(kSweep, {"--shard", std::to_string(k) + "/3", "--out", slices[k - 1]})));
    }
    EXPECT_EQ(DataLines(ReadFile(slices[0])), 3);
    for (const char* merged : {"merged.csv", "merged.json"}) {
        ExpectOk(
            Tool({"sweep", "--merge", slices[2], slices[0], slices[1], "--out", dir / merged}));
    }
    EXPECT_EQ(ReadFile(dir / "merged.csv"), whole);
    EXPECT_EQ(ReadFile(dir / "merged.json"), ReadFile(dir / "whole.json"));
    const Result toOut = Tool({"sweep", "--merge", slices[0], slices[1], slices[2]});
    ExpectOk(toOut);
    EXPECT_EQ(toOut.out, whole);

    // A slice of another sweep (another seed) is refused, naming its file.
    ExpectOk(Tool(With(kSweep, {"--seed", "5", "--shard", "1/3", "--out", dir / "other.csv"})));
    const Result mixed =
        Tool({"sweep", "--merge", slices[0], dir / "other.csv", "--out", dir / "mixed.csv"});
    EXPECT_EQ(mixed.status, 2);
    EXPECT_NE(
        mixed.err.find("--merge: \"" + (dir / "other.csv") + "\" holds rows of another sweep"),
        std::string::npos)
        << mixed.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "mixed.csv"));
}

// The rows of a file, as text, from what an interrupted run leaves: the rows it finished in the
// order they finished, then the first half of the row it was writing.
std::string Interrupted(const std::string& whole, bool json) {
    std::vector<std::string> lines;
    std::istringstream in(whole);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    if (!json) {
        // header, rows 0..7
        return lines[0] + "\n" + lines[6] + "\n" + lines[2] + "\n" + lines[1] + "\n" +
               lines[4].substr(0, lines[4].size() / 2);
    }
    // "[", rows 0..7 with a comma after all but the last, "]"
    auto object = [&](int row) {
        std::string line = lines[static_cast<std::size_t>(row) + 1];
        if (line.ends_with(",")) {
            line.pop_back();
        }
        return line;
    };
    return "[\n" + object(5) + ",\n" + object(1) + ",\n" + object(0) + ",\n" +
           object(3).substr(0, 40);
}

TEST(SweepCommand, AnInterruptedRunResumedEqualsAnUninterruptedOne) {
    TempDir dir;
    for (const char* name : {"whole.csv", "whole.json"}) {
        ExpectOk(Tool(With(kSweep, {"--out", dir / name})));
        const std::string whole = ReadFile(dir / name);
        const std::string path = dir / (std::string("resumed") + name);
        std::ofstream(path, std::ios::binary)
            << Interrupted(whole, std::string(name).ends_with("json"));
        ExpectOk(Tool(With(kSweep, {"--out", path})));
        EXPECT_EQ(ReadFile(path), whole) << name;
        // A finished sweep run again computes nothing and changes nothing.
        ExpectOk(Tool(With(kSweep, {"--out", path})));
        EXPECT_EQ(ReadFile(path), whole) << name;
    }
}

TEST(SweepCommand, AKilledProcessResumedEqualsAnUninterruptedRun) {
    // Rows of a few milliseconds each on one thread, so that the kill comes mid-run.
    const std::vector<std::string> sweep = {
        "sweep",        "--length", "1050", "--sample-volume", "50", "--vary", "noise=0.05:0.6:12",
        "--replicates", "2"};
    TempDir dir;
    const std::string path = dir / "rows.csv";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::vector<std::string> args = With(sweep, {"--threads", "1", "--out", path});
        std::vector<char*> argv = {const_cast<char*>(ZORVANE_CLI_PATH)};
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        ::execv(ZORVANE_CLI_PATH, argv.data());
        ::_exit(127);
    }
    int rowsAtKill = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        rowsAtKill = DataLines(ReadFile(path));
        if (rowsAtKill >= 3) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_GE(rowsAtKill, 3);
    const bool killed = WIFSIGNALED(status);
    const int rowsLeft = DataLines(ReadFile(path));
    EXPECT_TRUE(killed) << "the run ended before the kill";
    EXPECT_LT(rowsLeft, 24);

    ExpectOk(Tool(With(sweep, {"--out", path})));
    ExpectOk(Tool(With(sweep, {"--threads", "3", "--out", dir / "whole.csv"})));
    EXPECT_EQ(DataLines(ReadFile(path)), 24);
    EXPECT_EQ(ReadFile(path), ReadFile(dir / "whole.csv"));
}

TEST(SweepCommand, RefusalsNameTheOptionBeforeAnyWork) {
    TempDir dir;
    const std::string out = dir / "rows.csv";
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--vary", "bogus=1"}, "--vary 'bogus': not a parameter to vary; give one of length,"},
        {{"--vary", "noise=-5"},
         "--vary noise: -5 is not accepted; Noise variation: enter a number from -1 to 10000"},
        {{"--vary", "length=5:20:2"}, "--vary length: 5 is not accepted; Length row"},
        {{"--vary", "noise="}, "--vary noise: the list of values is empty"},
        {{"--vary", "noise=0:1:0"},
         "--vary noise: COUNT of START:STOP:COUNT must be a whole number from 1 to 10000"},
        {{"--vary", "noise"}, "--vary: give NAME=LIST, NAME=START:STOP:COUNT or"},
        {{"--vary", "noise=0.1", "--vary", "noise=0.2"}, "--vary noise: varied twice"},
        {{"--vary", "optimization=profit,best"},
         "--vary optimization: best is not accepted; Type of optimization: choose profit or"},
        {{"--replicates", "0"}, "--replicates: enter a whole number from 1 to 128"},
        {{"--replicates", "x"}, "--replicates: enter a whole number from 1 to 128"},
        {{"--shard", "4/3"}, "--shard: give K/N, slice K of N"},
        {{"--threads", "0"}, "--threads: enter a whole number from 1 to 1024"},
        {{"--cscv-blocks", "8"}, "--cscv-blocks: give --estimators too"},
        {{"--estimators", "--cscv-blocks", "7"},
         "--cscv-blocks: enter an even whole number from 2 to 20"},
        {{"--vary", "cscv_blocks=4,8"},
         "--vary cscv_blocks: the rows have no CSCV estimate to vary (ask for the estimators)"},
        {{"--windows", "3:10", "--length", "10"}, "--windows: "},
        {{"--windows", "3:10", "--vary", "length=20,10"},
         "--windows: the longest window (10) must be shorter than the length (10)"},
        {{"--vary", "windows=3:8,3:10", "--length", "10"}, "--vary windows: "},
        {{"--levels", "65"}, "--levels: enter a whole number from 1 to 64"},
        {{"--levels", "4", "--level-list", "0.1"},
         "--level-list: give either --levels or --level-list"},
        {{"--length", "5"}, "--length: Length row: enter a whole number from 10 to 100000"},
        {{"--out", "rows.txt"}, "--out: give a file name ending in .csv or .json, or -"},
        {{"--merge", "rows.txt"}, "--merge: \"rows.txt\": give files whose names end in .csv"},
        {{"--merge", dir / "none.csv"}, "--merge: cannot read \""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"sweep", "--sample-volume", "5"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (c.args.front() != "--out") {
            args.insert(args.end(), {"--out", out});
        }
        const Result result = Tool(args);
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << "said: " << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.message;
    }

    // A file of another sweep is not resumed and not touched.
    ExpectOk(Tool(With(kSweep, {"--seed", "3", "--out", out})));
    const std::string before = ReadFile(out);
    const Result other = Tool(With(kSweep, {"--out", out}));
    EXPECT_EQ(other.status, 2);
    EXPECT_EQ(other.err.rfind("--out: \"" + out +
                                  "\" cannot be resumed: it holds rows of another "
                                  "sweep (sweep id ",
                              0),
              0u)
        << other.err;
    EXPECT_EQ(ReadFile(out), before);
    // Nor is a file that is not a sweep table.
    std::ofstream(dir / "notes.csv") << "a,b\n1,2\n";
    const Result notes = Tool(With(kSweep, {"--out", dir / "notes.csv"}));
    EXPECT_EQ(notes.status, 2);
    EXPECT_NE(notes.err.find("line 1: not a sweep table"), std::string::npos) << notes.err;
    EXPECT_EQ(ReadFile(dir / "notes.csv"), "a,b\n1,2\n");
}

TEST(SweepCommand, PlotOfTheRowsAfterARunAndAfterAMerge) {
    if (!PicturesAvailable()) {
        GTEST_SKIP() << "built without the Qt export";
    }
    TempDir dir;
    ExpectOk(Tool(With(kSweep, {"--out", dir / "rows.csv", "--plot", dir / "rows.png"})));
    const std::string png = ReadFile(dir / "rows.png");
    ASSERT_GT(png.size(), 1000u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    for (int k = 1; k <= 2; ++k) {
        ExpectOk(Tool(With(kSweep, {"--shard", std::to_string(k) + "/2", "--out",
                                    dir / ("part" + std::to_string(k) + ".json")})));
    }
    ExpectOk(Tool({"sweep", "--merge", dir / "part1.json", dir / "part2.json", "--out",
                   dir / "all.csv", "--plot", dir / "all.svg"}));
    EXPECT_EQ(ReadFile(dir / "all.csv"), ReadFile(dir / "rows.csv"));
    EXPECT_NE(ReadFile(dir / "all.svg").find("<svg"), std::string::npos);

    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--plot", dir / "p.txt"}, "--plot: give a file name ending in .png, .svg or .pdf"},
        {{"--plot", dir / "p.png", "--vary", "noise=0.1"},
         "--plot: the sweep varies no parameter, so there is no x axis"},
        {{"--plot", dir / "p.png", "--vary", "noise=0.1,0.2", "--vary", "lambda=0:1:13"},
         "--plot: the second varied parameter, lambda, has 13 values"},
        {{"--plot", dir / "p.csv", "--vary", "noise=0.1,0.2", "--out", dir / "p.csv"},
         "--plot: give a file name ending in .png"},
        {{"--plot", dir / "same.png", "--vary", "noise=0.1,0.2", "--out", dir / "same.png"},
         "--out: give a file name ending in .csv or .json"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"sweep", "--sample-volume", "5"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result result = Tool(args);
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << "said: " << result.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "p.png"));
    }
}

TEST(SweepCommand, HelpTellsTheSweepsOwnDefaultsAndNames) {
    const Result help = Tool({"sweep", "--help"});
    ExpectOk(help);
    EXPECT_NE(help.out.find("(default 1 in a sweep, so that every machine"), std::string::npos);
    EXPECT_EQ(help.out.find("the current time"), std::string::npos);
    EXPECT_NE(help.out.find("counter from 0 to 9223372036854775807"), std::string::npos);
    for (const std::string& name : SweepParameterNames()) {
        EXPECT_NE(help.out.find(name), std::string::npos) << name;
    }
}

TEST(SweepProgressLine, RowsDoneAndTimeLeft) {
    using Seconds = std::chrono::duration<double>;
    struct Case {
        long long done, total, ran;
        double elapsed;
        const char* line;
    };
    const Case cases[] = {
        {0, 440, 0, 0, "rows 0/440"},
        {40, 440, 40, 10, "rows 40/440, 1:40 left"},
        {140, 440, 40, 10, "rows 140/440, 1:15 left"}, // 100 rows were there before
        {10, 1000, 10, 40, "rows 10/1000, 1:06:00 left"},
        {440, 440, 440, 99, "rows 440/440"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SweepProgress::Line(c.done, c.total, c.ran, Seconds(c.elapsed)), c.line);
    }
    std::ostringstream terminal;
    SweepProgress progress(terminal, 3, 1, std::chrono::milliseconds(0));
    progress.RowDone();
    progress.RowDone();
    progress.Done();
    const std::string text = terminal.str();
    EXPECT_NE(text.find("\rrows 2/3"), std::string::npos) << text;
    EXPECT_NE(text.find("\rrows 3/3"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\r")) << "the line is erased at the end";
}

} // namespace
} // namespace zorvane::cli

// `zorvane-cli sweep`: rows equal to the sample command's JSON, slices merged into the whole,
// a killed run resumed into the uninterrupted one, refusals, progress.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/pictures.h"
#include "cli/progress_bar.h"
#include "cli/sweep_plot.h"
#include "cli/tests/cli_test_support.h"
#include "render/recording_surface.h"
#include "research/sweep.h"
#include "research/sweep_plot.h"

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

// Takes args by value, so a shared constant such as kSweep stays as it is and each test extends
// its own copy.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Standard error has to be empty as well as the status 0, so a stray warning or progress line
// fails the test. Both checks are non-fatal: the caller goes on after a failure.
void ExpectOk(const Result& result) {
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
}

// Counts line ends and takes off one for the CSV header, so a header and 8 rows give 8. A last row
// still being written has no line end and is not counted, and empty text gives -1. It does not fit
// the JSON form, which has bracket lines.
int DataLines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n')) - 1;
}

// Where a sweep column sits in the sample command's JSON (with --report), or nothing for the
// sweep's own bookkeeping.
const Json* SampleValue(const Json& sample, const std::string& column) {
    static const std::vector<std::string> sides = {"base", "test"};
    static const std::vector<std::string> quantities = {"income", "drawdown", "ratio"};
    // A null result means there is nothing to compare, and the caller skips the column.
    if (column == "sweep_id" || column == "row" || column == "replicate") {
        return nullptr;
    }
    if (column == "seed") {
        return &sample.at("seed");
    }
    // The lookups by full name, here and in carry_over, come before the prefix tests below, so a
    // column stored under its whole name is never cut up. From here on at() throws for an absent
    // key, which fails the test instead of comparing with nothing.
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
    // Has to stand before the "dsr_" test, which would match these names too. The group is one
    // digit at index 9, counted from 1 in the name and from 0 in the JSON array: for
    // "dsr_group2_x" the group is 1 and substr(11) leaves "x".
    if (column.starts_with("dsr_group")) {
        const std::size_t group = static_cast<std::size_t>(column[9] - '1');
        return &sample.at("estimators").at("dsr").at("calibration").at(group).at(column.substr(11));
    }
    if (column.starts_with("dsr_")) {
        return &sample.at("estimators").at("dsr").at(column.substr(4));
    }
    // The quartiles are an array in the JSON, so the name picks the index: q25 gives 0, q50 gives
    // 1 and any other ending gives 2.
    if (column.starts_with("logit_q")) {
        const std::size_t quartile = column == "logit_q25" ? 0 : column == "logit_q50" ? 1 : 2;
        return &carry.at("logit").at("quartiles").at(quartile);
    }
    if (column.starts_with("degradation_")) {
        return &carry.at("degradation").at(column.substr(12));
    }
    // Splits a name into side, quantity and statistic. "base_income_p5" matches the prefix
    // "base_income_" and leaves "p5", which is read from carry_over's percentiles; a statistic
    // other than the three percentiles is read from the side's own object at the top of the sample
    // JSON.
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
    // A new sweep column without a mapping here is reported as a failure rather than passed over.
    // The failure is non-fatal, and the null makes the caller go on with the next column.
    ADD_FAILURE() << "the sample JSON has no place for " << column;
    return nullptr;
}

// The sample command's options for the parameters a row holds.
std::vector<std::string> SampleArguments(const Json& row) {
    // The row must hold a seed. dump() writes the integer with all its digits, so a seed wider
    // than 32 bits reaches the sample command unchanged.
    std::vector<std::string> args = {"sample", "--seed", row["seed"].dump(), "--json", "--report"};
    const std::vector<std::string> names = SweepParameterNames();
    for (const auto& [column, value] : row.items()) {
        // A row with a level list also holds the number of levels. Only the list is passed on
        // then, because the two options exclude each other in the sweep command and the count
        // follows from the list.
        const bool levels = column == "levels" && row.contains("level_list");
        // level_list is let through by name, whether or not it is among the parameter names. Other
        // columns that are not parameters, the results and the bookkeeping, are dropped here.
        if (levels || (column != "level_list" &&
                       std::find(names.begin(), names.end(), column) == names.end())) {
            continue;
        }
        // Column names have underscores where options have hyphens: cscv_blocks becomes
        // --cscv-blocks.
        std::string option = "--" + column;
        std::replace(option.begin(), option.end(), '_', '-');
        args.push_back(option);
        // dump() would put quotation marks around a string, so text such as "3:5" is taken with
        // get and only the other values are dumped.
        args.push_back(value.is_string() ? value.get<std::string>() : value.dump());
    }
    // A row has cscv_blocks only if its sweep asked for the estimators. Without this flag the
    // sample JSON would lack the values that the cscv_ and dsr_ columns are compared with.
    if (row.contains("cscv_blocks")) {
        args.push_back("--estimators");
    }
    return args;
}

// Runs six sweeps to a JSON file, then runs the sample command once per row with the options
// rebuilt from that row, and compares column by column. The sweeps differ in what could break the
// match: window ranges, an explicit level list, estimators, and either or both generators.
TEST(SweepCommand, EveryRowEqualsTheSampleJsonOfItsSeedAndParameters) {
    const std::vector<std::string> grid = {
        "sweep",           "--length",     "60", "--sample-volume", "8", "--levels", "8", "--vary",
        "windows=3:5,2:9", "--replicates", "2"};
    // The levels are deliberately out of numerical order; the checks below require both the row
    // and the sample to keep the order given.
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
    // The seed exceeds 32 bits, so it fills both words of the generator's key: 12345678901 is 2 *
    // 2^32 + 3755744309. A seed cut to its low word anywhere on the way would give other numbers.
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
        // Points times replicates: 2 x 2 x 2 = 8 rows for kSweep, 2 x 2 = 4 for grid, and 2 for
        // each of the others, which have either two points or two replicates.
        ASSERT_EQ(rows.size(), sweep == kSweep ? 8u : sweep == grid ? 4u : 2u);
        std::set<long long> seeds;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const Json& row = rows[r];
            // The row number equals the place in the file, so a finished file is in row order
            // whatever order the rows were computed in.
            EXPECT_EQ(row["row"], r);
            seeds.insert(row["seed"].get<long long>());
            const Result result = Tool(SampleArguments(row));
            ASSERT_EQ(result.status, 0) << result.err;
            const Json sample = Json::parse(result.out);
            const Json& carry = sample.at("carry_over");
            for (const auto& [column, value] : row.items()) {
                if (column == "windows") {
                    // The row holds the range as text, the sample the list of windows, so the text
                    // is rebuilt from the first and last window: a list from 3 to 5 gives "3:5".
                    EXPECT_EQ(value, carry["windows"].front().dump() + ":" +
                                         carry["windows"].back().dump());
                } else if (column == "levels") {
                    EXPECT_EQ(value, carry["levels"].size());
                } else if (column == "level_list") {
                    EXPECT_EQ(value, "0.2,0.01,0.05");
                    EXPECT_EQ(carry["levels"], Json::parse("[0.2,0.01,0.05]"));
                } else if (const Json* expected = SampleValue(sample, column)) {
                    // Exact equality with no tolerance: both commands have to arrive at the same
                    // double and write it with enough digits to read it back.
                    EXPECT_EQ(value, *expected) << "row " << r << ", " << column;
                }
            }
        }
        // The seed depends on the replicate and not on the point. kSweep's 8 rows therefore have 2
        // distinct seeds, and a sweep without replicates has 1 even when it varies a parameter.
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

// The whole sweep written to a file is the reference. Streaming, another thread count and merging
// slices must each reproduce it byte for byte, in CSV and in JSON.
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
    // Three threads may finish rows out of order, yet the stream has to come out in row order,
    // equal to the file.
    const Result streamedJson = Tool(With(kSweep, {"--json", "--threads", "3"}));
    ExpectOk(streamedJson);
    EXPECT_EQ(streamedJson.out, ReadFile(dir / "whole.json"));

    // The middle slice is JSON between two CSV files, so the merge has to read both formats in one
    // call and lose no digits in converting either way.
    const std::string slices[] = {dir / "a.csv", dir / "b.json", dir / "c.csv"};
    for (int k = 1; k <= 3; ++k) {
        ExpectOk(Tool(With(kSweep, {"--shard", std::to_string(k) + "/3", "--out", slices[k - 1]})));
    }
    // 8 rows do not divide by 3; the first slice gets 3 of them.
    EXPECT_EQ(DataLines(ReadFile(slices[0])), 3);
    for (const char* merged : {"merged.csv", "merged.json"}) {
        // The slices are given as third, first, second, so the merged order has to come from the
        // row numbers and not from the order of the arguments.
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
    // Status 2 marks a refused command line or input file throughout these tests.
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
    // lines[0] is the header, so row r is lines[r + 1]: this leaves rows 5, 1 and 0 whole and half
    // of row 3, with no line end after it. A resumed run has to drop the half row, keep the three
    // others and put the table back in order.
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
    // The same rows 5, 1 and 0, then the first 40 characters of row 3. There is no closing
    // bracket, so the text as a whole is not valid JSON and cannot simply be parsed to resume it.
    return "[\n" + object(5) + ",\n" + object(1) + ",\n" + object(0) + ",\n" +
           object(3).substr(0, 40);
}

TEST(SweepCommand, AnInterruptedRunResumedEqualsAnUninterruptedOne) {
    TempDir dir;
    for (const char* name : {"whole.csv", "whole.json"}) {
        ExpectOk(Tool(With(kSweep, {"--out", dir / name})));
        const std::string whole = ReadFile(dir / name);
        // The name goes at the end so that the extension, which chooses the format, is kept.
        const std::string path = dir / (std::string("resumed") + name);
        // The stream is a temporary, destroyed at the end of this statement, so the text is
        // flushed and the file closed before the tool opens it.
        std::ofstream(path, std::ios::binary)
            << Interrupted(whole, std::string(name).ends_with("json"));
        ExpectOk(Tool(With(kSweep, {"--out", path})));
        EXPECT_EQ(ReadFile(path), whole) << name;
        // A finished sweep run again computes nothing and changes nothing.
        ExpectOk(Tool(With(kSweep, {"--out", path})));
        EXPECT_EQ(ReadFile(path), whole) << name;
    }
}

// A progress sink that kills its own process with SIGKILL once `rows` rows are committed: the
// run dies at a known point, as kill -9 would kill it, whatever the machine's load.
class KillAfterRows : public ProgressSink {
public:
    explicit KillAfterRows(int rows) : rows_(rows) {}
    void BeginProgress(int, int) override {}
    void ShowProgress(int) override {}
    void StepProgress() override {
        if (++done_ == rows_) {
            ::raise(SIGKILL);
        }
    }

private:
    int rows_;
    int done_ = 0;
};

TEST(SweepCommand, AKilledProcessResumedEqualsAnUninterruptedRun) {
    const std::vector<std::string> sweep = {
        "sweep",        "--length", "1050", "--sample-volume", "50", "--vary", "noise=0.05:0.6:12",
        "--replicates", "2"};
    TempDir dir;
    const std::string path = dir / "rows.csv";
    // One thread, so that exactly the rows before the kill are committed.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::ostringstream out, err;
        KillAfterRows killer(3);
        run(With(sweep, {"--threads", "1", "--out", path}), out, err, &killer);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run was not killed";
    EXPECT_EQ(DataLines(ReadFile(path)), 3);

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
        // --merge takes no option of the sweep's design.
        std::vector<std::string> args = {"sweep"};
        if (c.args.front() != "--merge") {
            args.insert(args.end(), {"--sample-volume", "5"});
        }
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

// Named figures wrap at three a row, on rows as equal as can be, each group's first figure at
// the start of a row and the places after a shorter last row blank; the default figures stay
// in one row whatever their number.
TEST(SweepPlot, NamedFiguresWrapAtThreeARow) {
    struct Case {
        int figures, perRow;
        int columns, rows;  // of the grid, for two groups
        std::string places; // row by row: a figure's letter, . for a blank place
    };
    const std::vector<Case> cases = {
        {1, 3, 1, 2, "a|a"},
        {3, 3, 3, 2, "abc|abc"},
        {4, 3, 2, 4, "ab|cd|ab|cd"},
        {5, 3, 3, 4, "abc|de.|abc|de"},
        {6, 3, 3, 4, "abc|def|abc|def"},
        {7, 3, 3, 6, "abc|def|g..|abc|def|g"},
        {4, 0, 4, 2, "abcd|abcd"},
        {6, 0, 6, 2, "abcdef|abcdef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.figures) + " figures, " + std::to_string(c.perRow));
        SweepPlotData data;
        data.columns = c.figures;
        data.rows = 2;
        data.perRow = c.perRow;
        for (int g = 0; g < 2; ++g) {
            for (int f = 0; f < c.figures; ++f) {
                SweepPlotPanel panel;
                panel.title = std::string(1, static_cast<char>('a' + f));
                panel.group = "group " + std::to_string(g);
                panel.lines.push_back({"", {{1, 0.5, 0.1}, {2, 0.4, 0.1}}});
                data.panels.push_back(panel);
            }
        }
        const PanelGrid grid = SweepPanelGrid(data);
        EXPECT_EQ(grid.columns, c.columns);
        EXPECT_EQ(grid.rows, c.rows);
        std::string places;
        for (std::size_t i = 0; i < grid.panels.size(); ++i) {
            if (i > 0 && i % static_cast<std::size_t>(grid.columns) == 0) {
                places += '|';
            }
            places += grid.panels[i].blank ? "." : grid.panels[i].title;
        }
        EXPECT_EQ(places, c.places);
        // A blank place draws nothing: one title per figure of each group.
        RecordingSurface surface;
        DrawPanelGrid(surface, grid);
        const std::vector<std::string> texts = surface.Texts();
        for (int f = 0; f < c.figures; ++f) {
            const std::string title(1, static_cast<char>('a' + f));
            EXPECT_EQ(std::count(texts.begin(), texts.end(), title), 2) << title;
        }
        EXPECT_EQ(PanelGridWidth(grid), 34 + c.columns * 400 + 20);
        EXPECT_EQ(PanelGridHeight(grid), 78 + c.rows * 290 + 10);
    }
}

TEST(SweepCommand, PlotOfTheRowsAfterARunAndAfterAMerge) {
    if (!PicturesAvailable()) {
        GTEST_SKIP() << "built without the Qt export";
    }
    TempDir dir;
    ExpectOk(Tool(With(kSweep, {"--out", dir / "rows.csv", "--plot", dir / "rows.png"})));
    const std::string png = ReadFile(dir / "rows.png");
    // Fatal, because the next line takes a substring from position 1, which throws on an empty
    // string. A PNG file starts with one non-text byte followed by the letters "PNG".
    ASSERT_GT(png.size(), 1000u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    for (int k = 1; k <= 2; ++k) {
        ExpectOk(Tool(With(kSweep, {"--shard", std::to_string(k) + "/2", "--out",
                                    dir / ("part" + std::to_string(k) + ".json")})));
    }
    // JSON parts are merged into a CSV that must equal the direct run's, while the plot is drawn
    // from the merged rows without computing the sweep again.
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
        // Unlike the earlier table of refusals, no --out is added: two of the cases give their
        // own, to try a plot name and an output name with the same extension.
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
    // The sweep's help must not repeat a default taken from the clock: slices run on different
    // machines only fit together if they start from the same default.
    EXPECT_EQ(help.out.find("the current time"), std::string::npos);
    EXPECT_NE(help.out.find("counter from 0 to 9223372036854775807"), std::string::npos);
    // The names come from the function the sweep itself uses, so a parameter added there without a
    // mention in the help fails here.
    for (const std::string& name : SweepParameterNames()) {
        EXPECT_NE(help.out.find(name), std::string::npos) << name;
    }
}

TEST(SweepProgressLine, RowsDoneAndTimeLeft) {
    using Seconds = std::chrono::duration<double>;
    // done includes rows found in the file at the start; ran counts only the rows this run
    // computed in the elapsed seconds.
    struct Case {
        long long done, total, ran;
        double elapsed;
        const char* line;
    };
    // The time left is elapsed / ran * (total - done). With 40 rows in 10 s and 400 left that is
    // 100 s, or 1:40; with 300 left it is 75 s, where dividing by done would give about 21 s. 10
    // rows in 40 s and 990 left give 3960 s, or 1:06:00. With no row run yet there is no rate, and
    // with none left no time, so both lines show only the count.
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
    // Three rows in total with one there before, so the two RowDone calls have to show 2/3 and
    // 3/3. The zero interval lets both updates be drawn however quickly they follow each other.
    SweepProgress progress(terminal, 3, 1, std::chrono::milliseconds(0));
    progress.RowDone();
    progress.RowDone();
    progress.Done();
    const std::string text = terminal.str();
    EXPECT_NE(text.find("\rrows 2/3"), std::string::npos) << text;
    EXPECT_NE(text.find("\rrows 3/3"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\r")) << "the line is erased at the end";
}

// --- the program itself ------------------------------------------------------------------------

// Starts the program with standard output and standard error into the given files.
pid_t StartProgram(const std::vector<std::string>& args, const std::string& out,
                   const std::string& err) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        std::vector<std::string> copy = args;
        std::vector<char*> argv = {const_cast<char*>(ZORVANE_CLI_PATH)};
        for (std::string& arg : copy) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        ::execv(ZORVANE_CLI_PATH, argv.data());
        ::_exit(127);
    }
    return child;
}

// Waits for a started program: its status (128 + the signal that ended it) and what it wrote.
Result EndProgram(pid_t child, const std::string& out, const std::string& err) {
    int status = 0;
    ::waitpid(child, &status, 0);
    Result result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
}

// Runs the program to its end.
Result Program(const std::vector<std::string>& args) {
    TempDir streams;
    return EndProgram(StartProgram(args, streams / "out", streams / "err"), streams / "out",
                      streams / "err");
}

void ExpectRefused(const Result& result, const std::string& message) {
    EXPECT_EQ(result.status, 2) << message << "\nsaid: " << result.err;
    EXPECT_EQ(result.err.rfind(message, 0), 0u) << "said: " << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

// A process of the test's own that holds the lock of a sweep's output until it is killed or let
// go: it takes the lock, says so on a pipe and waits on another.
class LockHolder {
public:
    explicit LockHolder(const std::string& lockFile) {
        int ready[2], release[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(release), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0644);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
                ::_exit(1);
            }
            const char byte = 'x';
            if (::write(ready[1], &byte, 1) != 1) {
                ::_exit(1);
            }
            char ignored = 0;
            while (::read(release[0], &ignored, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char byte = 0;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "the holder took no lock";
        ::close(ready[0]);
    }
    ~LockHolder() { Kill(); }
    pid_t Pid() const { return pid_; }
    void Kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            ::close(release_);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
};

// Writes `text` into the FIFO from a child process (opening it waits for the reader).
pid_t FeedFifo(const std::string& fifo, const std::string& text) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        const bool ok =
            fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(ok ? 0 : 1);
    }
    return child;
}

// Lets a process blocked in opening the FIFO go: a reader or a writer that opens it at once.
void ReleaseFifo(const std::string& fifo, int flags) {
    const int fd = ::open(fifo.c_str(), flags | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
    }
}

// The write end of a FIFO, opened once `reader` has opened the read end, or once `reader` has
// ended without opening it (then the test fails instead of waiting for ever).
class FifoWriter {
public:
    FifoWriter(const std::string& fifo, pid_t reader)
        : watcher_([fifo, reader] {
              siginfo_t info{};
              ::waitid(P_PID, static_cast<id_t>(reader), &info, WEXITED | WNOWAIT);
              ReleaseFifo(fifo, O_RDONLY);
          }) {
        fd_ = ::open(fifo.c_str(), O_WRONLY);
    }
    /// Closes the write end and waits for the watcher, which ends with the reader.
    ~FifoWriter() {
        Close();
        watcher_.join();
    }
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;

    int Fd() const { return fd_; }
    void Close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    std::thread watcher_;
    int fd_ = -1;
};

int Reaped(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(SweepProgram, AnOutputThatIsNoSweepTableIsRefusedBeforeAnyWork) {
    TempDir dir;
    ExpectOk(Tool(With(kSweep, {"--out", dir / "whole.csv"})));
    const std::string header = ReadFile(dir / "whole.csv").substr(0, 40);
    struct Case {
        const char* name;
        std::string text;
        std::string message; // after --out: "PATH" cannot be resumed:
    };
    const Case cases[] = {
        {"plain.csv", "hello", "line 1: not a sweep table"},
        {"plain-lines.csv", "dear diary\ntoday\n", "line 1: not a sweep table"},
        {"two-columns.csv", "x,y", "line 1: not a sweep table"},
        {"other-columns.csv", "name,price\nabc,1\n", "line 1: not a sweep table"},
        {"empty-header.csv", "\n", "line 1: not a sweep table"},
        {"empty-cells.csv", ",,\n", "line 1: not a sweep table"},
        {"empty-header-rows.csv", "\n" + header + "\n", "line 1: not a sweep table"},
        {"header-cut.csv", "sweep_id,row,noise", "line 1: the header line has no line end"},
        {"other-sweep-header.csv", "sweep_id,row,noise,pbo\n", "its columns are not this sweep's"},
        {"plain.json", "hello", "line 1: expected '['"},
        {"objects.json", "[{\"name\":\"x\"}]", "line 1: not a sweep table"},
        {"numbers.json", "[1,2]", "line 1: expected '{'"},
        {"objects-cut.json", "[\n{\"name\":\"x\",\"pr", "line 2: not a sweep table"},
    };
    for (const Case& c : cases) {
        const std::string path = dir / c.name;
        std::ofstream(path, std::ios::binary) << c.text;
        ExpectRefused(Program(With(kSweep, {"--out", path})),
                      "--out: \"" + path + "\" cannot be resumed: " + c.message);
        EXPECT_EQ(ReadFile(path), c.text) << c.name;
        // A merge does not replace it either.
        const bool header = c.message.starts_with("its columns");
        ExpectRefused(Program({"sweep", "--merge", dir / "whole.csv", "--out", path}),
                      "--out: \"" + path + "\" cannot be replaced by the merged rows: " +
                          (header ? "its columns are not the merged rows'" : c.message));
        EXPECT_EQ(ReadFile(path), c.text) << c.name;
    }
    // Nor is a table of another sweep replaced by a merge.
    ExpectOk(Tool(With(kSweep, {"--seed", "3", "--out", dir / "seed3.csv"})));
    const std::string seed3 = ReadFile(dir / "seed3.csv");
    const Result merged =
        Program({"sweep", "--merge", dir / "whole.csv", "--out", dir / "seed3.csv"});
    ExpectRefused(merged, "--out: \"" + (dir / "seed3.csv") +
                              "\" cannot be replaced by the merged rows: it holds rows of another "
                              "sweep (sweep id ");
    EXPECT_EQ(ReadFile(dir / "seed3.csv"), seed3);
    // An empty file and a missing one are new sweeps.
    std::ofstream(dir / "empty.json").flush();
    for (const char* name : {"empty.json", "missing.csv"}) {
        const Result result = Program(With(kSweep, {"--out", dir / name}));
        ExpectOk(result);
    }
    EXPECT_EQ(ReadFile(dir / "missing.csv"), ReadFile(dir / "whole.csv"));
    for (const std::string& name : dir.Entries()) {
        EXPECT_FALSE(name.ends_with(".lock")) << name << ": a lock file is removed at the end";
    }
}

// The text with `from` replaced by `to` on line `line` (from 1).
std::string EditLine(const std::string& text, int line, const std::string& from,
                     const std::string& to) {
    std::size_t at = 0;
    for (int l = 1; l < line; ++l) {
        at = text.find('\n', at) + 1;
    }
    const std::size_t place = text.find(from, at);
    EXPECT_LT(place, text.find('\n', at)) << from << " on line " << line;
    std::string edited = text;
    return edited.replace(place, from.size(), to);
}

// The text with a copy of line `line` inserted after line `after`.
std::string CopyLine(const std::string& text, int line, int after) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        lines.push_back(l);
    }
    std::string copy = lines[static_cast<std::size_t>(line - 1)];
    if (copy.ends_with(",") != lines[static_cast<std::size_t>(after - 1)].ends_with(",")) {
        copy = copy.ends_with(",") ? copy.substr(0, copy.size() - 1) : copy + ",";
    }
    lines.insert(lines.begin() + after, copy);
    std::string joined;
    for (const std::string& l : lines) {
        joined += l + "\n";
    }
    return joined;
}

TEST(SweepProgram, HandEditedRowsAreNotResumed) {
    TempDir dir;
    ExpectOk(Tool(With(kSweep, {"--out", dir / "whole.csv"})));
    ExpectOk(Tool(With(kSweep, {"--out", dir / "whole.json"})));
    const std::string csv = ReadFile(dir / "whole.csv");
    const std::string json = ReadFile(dir / "whole.json");
    // Row r is on line r + 2 in both. Row 2 is noise 0.1, ratio, replicate 0, seed 1; row 3 its
    // replicate 1.
    const std::string row3Seed = Json::parse(json)[3]["seed"].dump();
    struct Case {
        const char* name;
        std::string text;
        std::string message; // after --out: "PATH" cannot be resumed:
    };
    const Case cases[] = {
        {"noise.csv", EditLine(csv, 4, ",0.1,", ",0.2,"),
         "line 4: noise is 0.2, but row 2 of this sweep has 0.1"},
        {"criterion.json", EditLine(json, 4, "\"ratio\"", "\"profit\""),
         "line 4: optimization is profit, but row 2 of this sweep has ratio"},
        {"unvaried.csv", EditLine(csv, 5, ",0.2,", ",0.25,"),
         "line 5: lambda is 0.25, but row 3 of this sweep has 0.2"},
        {"seed.json", EditLine(json, 5, "\"seed\":" + row3Seed, "\"seed\":5"),
         "line 5: seed is 5, but row 3 of this sweep has " + row3Seed},
        {"null.json", EditLine(json, 4, "\"noise\":0.1", "\"noise\":null"),
         "line 4: noise must be a number, not null"},
        {"nan.csv", EditLine(csv, 4, ",0.1,", ",nan,"),
         "line 4: noise must be a number, not 'nan'"},
        {"index.csv", EditLine(csv, 4, ",2,0.1,", ",9,0.1,"),
         "line 4: row 9 is not a row of this sweep"},
        {"differs.csv", EditLine(CopyLine(csv, 4, 6), 7, "1,0,", "1,1,"),
         "line 7: row 2 differs from row 2 on line 4"},
        {"differs.json", EditLine(CopyLine(json, 4, 6), 7, "\"pairs\":", "\"pairs\":1"),
         "line 7: row 2 differs from row 2 on line 4"},
    };
    for (const Case& c : cases) {
        const std::string path = dir / c.name;
        std::ofstream(path, std::ios::binary) << c.text;
        ExpectRefused(Program(With(kSweep, {"--out", path})),
                      "--out: \"" + path + "\" cannot be resumed: " + c.message +
                          "; give another file or remove it");
        EXPECT_EQ(ReadFile(path), c.text) << c.name;
    }
    // A row given twice with the same values is dropped once, and the file resumes to the whole.
    for (const auto& [name, text] : {std::pair("twice.csv", CopyLine(csv, 4, 6)),
                                     std::pair("twice.json", CopyLine(json, 4, 6))}) {
        std::ofstream(dir / name, std::ios::binary) << text;
        ExpectOk(Program(With(kSweep, {"--out", dir / name})));
        EXPECT_EQ(ReadFile(dir / name), std::string(name).ends_with("csv") ? csv : json);
    }
}

TEST(SweepProgram, MergeRefusesMissingCutAndEditedRowsUnlessPartial) {
    TempDir dir;
    ExpectOk(Tool(With(kSweep, {"--out", dir / "whole.csv"})));
    const std::string whole = ReadFile(dir / "whole.csv");
    for (const char* shard : {"1/3", "2/3", "3/3", "1/2", "1/8"}) {
        std::string name = std::string("part") + shard[0] + "of" + shard[2] + ".csv";
        ExpectOk(Tool(With(kSweep, {"--shard", shard, "--out", dir / name})));
    }
    const std::string part1 = ReadFile(dir / "part1of3.csv");
    std::ofstream(dir / "cut.csv", std::ios::binary) << part1.substr(0, part1.size() - 30);
    std::ofstream(dir / "edited.csv", std::ios::binary)
        << EditLine(part1, 3, ",0.2,", ",0.3,"); // row 3's lambda
    const std::string p1 = dir / "part1of3.csv", p2 = dir / "part2of3.csv",
                      p3 = dir / "part3of3.csv";
    // Parts that cannot be read: a folder, a device, a file whose read fails (a stream buffer
    // threw there and the program aborted).
    std::filesystem::create_directory(dir / "folder.csv");
    std::filesystem::create_symlink("/dev/zero", dir / "device.csv");
    std::filesystem::create_symlink("/proc/self/mem", dir / "memory.csv");
    struct Case {
        std::vector<std::string> merge;
        std::string message;
    };
    const Case cases[] = {
        {{p1, p2},
         "--merge: the files lack 2 of the sweep's 8 rows (rows 2, 5); give --partial "
         "to merge the rows there are"},
        {{p1}, "--merge: the files lack 5 of the sweep's 8 rows (rows 1, 2, 4, 5, 7)"},
        {{dir / "part1of2.csv"},
         "--merge: the files' 4 rows are not the whole sweep they come "
         "from (rows are missing); give --partial"},
        {{dir / "part1of8.csv"},
         "--merge: the files' 1 row is not the whole sweep they come from (rows are missing)"},
        {{dir / "cut.csv", p2, p3},
         "--merge: \"" + (dir / "cut.csv") + "\": line 4: its last row is cut off"},
        {{dir / "edited.csv", p2, p3},
         "--merge: \"" + (dir / "edited.csv") +
             "\": line 3: lambda is 0.3, but row 3 of this sweep has 0.2"},
        {{p1, dir / "folder.csv"},
         "--merge: cannot read \"" + (dir / "folder.csv") + "\": Is a directory"},
        {{dir / "device.csv", p2},
         "--merge: cannot read \"" + (dir / "device.csv") +
             "\": it is neither a regular file nor a FIFO"},
        {{dir / "memory.csv"},
         "--merge: cannot read \"" + (dir / "memory.csv") + "\": Input/output error"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"sweep", "--merge"};
        args.insert(args.end(), c.merge.begin(), c.merge.end());
        ExpectRefused(Program(With(args, {"--out", dir / "merged.csv"})), c.message);
        EXPECT_FALSE(std::filesystem::exists(dir / "merged.csv")) << c.message;
    }
    // --partial joins the rows there are; the parts together are the whole without it.
    ExpectOk(Program({"sweep", "--merge", p1, p2, "--partial", "--out", dir / "merged.csv"}));
    EXPECT_EQ(DataLines(ReadFile(dir / "merged.csv")), 6);
    ExpectOk(Program({"sweep", "--merge", p1, p2, p3, "--out", dir / "merged.csv"}));
    EXPECT_EQ(ReadFile(dir / "merged.csv"), whole);
}

TEST(SweepProgram, OptionsThatWouldBeIgnoredAreRefusedNamingThem) {
    TempDir dir;
    ExpectOk(Tool(With(kSweep, {"--out", dir / "whole.csv"})));
    const std::string whole = dir / "whole.csv";
    const std::string out = dir / "out.csv";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string merge = ": not taken with --merge, which joins the rows the files hold and "
                              "computes nothing (give it to the sweeps that wrote them)";
    const Case cases[] = {
        {{"--merge", whole, "--vary", "noise=0.1"}, "--vary" + merge},
        {{"--merge", whole, "--shard", "1/2"}, "--shard" + merge},
        {{"--merge", whole, "--replicates", "2"}, "--replicates" + merge},
        {{"--merge", whole, "--seed", "4"}, "--seed" + merge},
        {{"--merge", whole, "--noise", "0.2"}, "--noise" + merge},
        {{"--merge", whole, "--generator", "counter"}, "--generator" + merge},
        {{"--merge", whole, "--levels", "4"}, "--levels" + merge},
        {{"--merge", whole, "--estimators"}, "--estimators" + merge},
        {{"--merge", whole, "--threads", "2"}, "--threads" + merge},
        {{"--partial", "--vary", "noise=0.1"}, "--partial: give it with --merge"},
        {{"--json", "--vary", "noise=0.1"}, "--json: give it with --out -"},
        {{"--merge", whole, "--json"}, "--json: give it with --out -"},
        {{"--vary", "generator=classic,counter", "--seed", "-1"},
         "--seed: with both generators enter a whole number from 0 to 2147483647"},
        {{"--vary", "generator=counter", "--seed", "-1"},
         "--seed: with the counter generator enter a whole number from 0 to "
         "9223372036854775807"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"sweep", "--length", "60", "--sample-volume", "5"};
        if (c.args.front() == "--merge") {
            args = {"sweep"};
        }
        args.insert(args.end(), c.args.begin(), c.args.end());
        ExpectRefused(Program(With(args, {"--out", out})), c.message);
        EXPECT_FALSE(std::filesystem::exists(out)) << c.message;
    }
}

TEST(SweepProgram, AFifoIsNoSweepFileButAPartOrAMergedOutput) {
    TempDir dir;
    ExpectOk(Tool(With(kSweep, {"--out", dir / "whole.csv"})));
    const std::string whole = ReadFile(dir / "whole.csv");
    const std::string fifo = dir / "fifo.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    // A sweep reads its file back and rewrites it: refused at once, without opening the FIFO.
    ExpectRefused(Program(With(kSweep, {"--out", fifo})),
                  "--out: \"" + fifo +
                      "\" is a FIFO: a sweep reads its file back to resume it "
                      "and rewrites it in row order at the end, so give a "
                      "regular file (or --out - to write the rows to standard "
                      "output)");
    // A part is read once: a FIFO is read to its end.
    const pid_t feeder = FeedFifo(fifo, whole);
    ExpectOk(Program({"sweep", "--merge", fifo, "--out", dir / "merged.csv"}));
    ReleaseFifo(fifo, O_RDONLY); // a feeder the merge never read from ends too
    EXPECT_EQ(Reaped(feeder), 0);
    EXPECT_EQ(ReadFile(dir / "merged.csv"), whole);
    // A merged output is written once, directly, as every output onto a FIFO is.
    const pid_t reader = ::fork();
    if (reader == 0) {
        std::ifstream in(fifo, std::ios::binary);
        std::ofstream(dir / "read.csv", std::ios::binary) << in.rdbuf();
        ::_exit(0);
    }
    ExpectOk(Program({"sweep", "--merge", dir / "whole.csv", "--out", fifo}));
    ReleaseFifo(fifo, O_WRONLY);
    EXPECT_EQ(Reaped(reader), 0);
    EXPECT_EQ(ReadFile(dir / "read.csv"), whole);
}

TEST(SweepProgram, ASecondRunOnTheSameFileIsRefusedWhileTheFirstHoldsIt) {
    // A write into a FIFO whose reader has gone fails instead of ending the test.
    std::signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    ExpectOk(Tool(With(kSweep, {"--out", dir / "whole.csv"})));
    const std::string whole = ReadFile(dir / "whole.csv");
    const std::string rows = dir / "rows.csv";
    ASSERT_EQ(::symlink("rows.csv", (dir / "link.csv").c_str()), 0);
    {
        // A holder of the test's own: every sweep and merge onto the file, by any of its names,
        // is refused naming it, and the file is not made.
        LockHolder holder(rows + ".lock");
        const std::string busy = "\" is in use by another sweep (process " +
                                 std::to_string(holder.Pid()) +
                                 "); wait until it ends, or give another file";
        ExpectRefused(Program(With(kSweep, {"--out", rows})), "--out: \"" + rows + busy);
        ExpectRefused(Program(With(kSweep, {"--out", dir / "link.csv"})),
                      "--out: \"" + (dir / "link.csv") + busy);
        ExpectRefused(Program({"sweep", "--merge", dir / "whole.csv", "--out", rows}),
                      "--out: \"" + rows + busy);
        EXPECT_FALSE(std::filesystem::exists(rows));
        // Killed, it holds nothing any more.
        holder.Kill();
        ExpectOk(Program(With(kSweep, {"--out", rows})));
        EXPECT_EQ(ReadFile(rows), whole);
        EXPECT_FALSE(std::filesystem::exists(rows + ".lock"));
    }
    // The program itself as the holder, stopped at a known point: a merge takes the lock on its
    // output before it reads its parts, so once it has opened a FIFO part it holds the lock.
    const std::string fifo = dir / "part.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const bool kill : {false, true}) {
        std::filesystem::remove(rows);
        const pid_t first = StartProgram({"sweep", "--merge", fifo, "--partial", "--out", rows},
                                         dir / "first.out", dir / "first.err");
        FifoWriter part(fifo, first); // open once the merge reads it
        ASSERT_GE(part.Fd(), 0) << std::strerror(errno);
        ExpectRefused(Program(With(kSweep, {"--out", rows})),
                      "--out: \"" + rows + "\" is in use by another sweep (process " +
                          std::to_string(first) + ")");
        if (kill) {
            ::kill(first, SIGKILL);
            part.Close();
            EXPECT_EQ(EndProgram(first, dir / "first.out", dir / "first.err").status,
                      128 + SIGKILL);
            EXPECT_TRUE(std::filesystem::exists(rows + ".lock")) << "left by the killed run";
        } else {
            EXPECT_EQ(::write(part.Fd(), whole.data(), whole.size()),
                      static_cast<ssize_t>(whole.size()));
            part.Close();
            ExpectOk(EndProgram(first, dir / "first.out", dir / "first.err"));
            EXPECT_EQ(ReadFile(rows), whole);
        }
        // The lock ended with the process, however it ended.
        ExpectOk(Program(With(kSweep, {"--out", rows})));
        EXPECT_EQ(ReadFile(rows), whole);
        EXPECT_FALSE(std::filesystem::exists(rows + ".lock"));
    }
}

} // namespace
} // namespace zorvane::cli

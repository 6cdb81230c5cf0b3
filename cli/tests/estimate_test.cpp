// `estimate --returns FILE` in-process: a CSV of 20 strategies and the same matrix as .npy, the
// JSON, the ways and the picture, and the refusals with status 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/pictures.h"
#include "cli/tests/cli_test_support.h"

namespace zorvane::cli {
namespace {

using test::ReadFile;
using test::TempDir;
using test::Tool;

// 300 steps of 20 strategies: noise, a copy of column 2, one that never moves, one better.
std::vector<double> Matrix(int T, int N) {
    // The seed is fixed and the draws fill the matrix row by row, so a given T and N produce the
    // same values on every call. With 20 columns, the matrix of 200 steps is the first 200 rows of
    // the one of 300. A different N deals the same draws out to other cells.
    std::mt19937_64 random(11);
    std::vector<double> x(static_cast<std::size_t>(T * N));
    for (int t = 0; t < T; ++t) {
        for (int j = 0; j < N; ++j) {
            // The shift keeps the top 53 bits of the draw, as many as a double holds exactly, so u
            // lies in [-0.5, 0.5) and the noise in [-0.01, 0.01). The draw is made for columns 5
            // and 9 too, though it is then discarded, so that their special values do not move the
            // noise of the cells after them.
            const double u = static_cast<double>(random() >> 11) * 0x1p-53 - 0.5;
            double v = 0.02 * u + (j == 7 ? 0.002 : 0.0);
            if (j == 5) {
                // Column 2 of this row is already stored because j rises, so the copy is exact. A
                // caller with six columns still gets this pair of equals, but not columns 7 and 9.
                v = x[static_cast<std::size_t>(t * N + 2)];
            }
            if (j == 9) {
                v = 0;
            }
            x[static_cast<std::size_t>(t * N + j)] = v;
        }
    }
    return x;
}

// Writes a header and T rows, each led by a label. The label column is not a strategy: the tests
// expect N columns, named s0 onwards. The labels only look like dates, since t runs past the end
// of a month. Binary mode keeps the CR LF line ends as written on every platform.
void WriteCsv(const std::string& path, const std::vector<double>& x, int T, int N) {
    std::ofstream out(path, std::ios::binary);
    out << "date";
    for (int j = 0; j < N; ++j) {
        out << ",s" << j;
    }
    out << "\r\n";
    char cell[40];
    for (int t = 0; t < T; ++t) {
        out << "2020-01-" << t;
        for (int j = 0; j < N; ++j) {
            // Seventeen significant digits are enough for a double to be read back unchanged,
            // which the comparison to the bit with the .npy file depends on. The longest such
            // number, with its sign, exponent and leading comma, fits the 40 characters.
            std::snprintf(cell, sizeof cell, ",%.17g", x[static_cast<std::size_t>(t * N + j)]);
            out << cell;
        }
        out << "\r\n";
    }
}

// Writes x as a version 1.0 .npy file: magic and version, a two-byte header length, the header
// text, then the raw values. x must hold T * N values row by row, which is what a fortran_order of
// False declares.
void WriteNpy(const std::string& path, const std::vector<double>& x, int T, int N) {
    std::string header = "{'descr': '<f8', 'fortran_order': False, 'shape': (" + std::to_string(T) +
                         ", " + std::to_string(N) + "), }";
    // The 10 bytes before the header, the header itself and its closing newline must together fill
    // a multiple of 64 bytes. For a shape of (300, 20) the text is 62 characters, so 10 + 62 + 1 =
    // 73 and 55 spaces bring the total to 128.
    while ((10 + header.size() + 1) % 64 != 0) {
        header += ' ';
    }
    header += '\n';
    std::ofstream out(path, std::ios::binary);
    // The length is given explicitly because the version ends in a zero byte, which would end a C
    // string one byte early.
    out.write("\x93NUMPY\x01\x00", 8);
    // The header length is stored low byte first and counts the padding and the newline: 118 for a
    // shape of (300, 20), so the bytes are 118 and 0.
    const char length[2] = {static_cast<char>(header.size() & 0xff),
                            static_cast<char>(header.size() >> 8)};
    out.write(length, 2);
    out << header;
    // The values go out in the machine's own byte order, which matches the declared '<f8' on a
    // little-endian host.
    out.write(reinterpret_cast<const char*>(x.data()),
              static_cast<std::streamsize>(x.size() * sizeof(double)));
}

// Runs the same matrix through both readers and compares the JSON, then recounts the PBO from the
// lines of the ways file. Only the CSV run writes that file, so the recount is checked against its
// JSON.
TEST(EstimateCommandTest, CsvAndNpyGiveTheSameFiguresWaysAndPicture) {
    TempDir dir;
    const int T = 300, N = 20;
    const std::vector<double> x = Matrix(T, N);
    WriteCsv(dir / "r.csv", x, T, N);
    WriteNpy(dir / "r.npy", x, T, N);
    const test::Result csv =
        Tool({"estimate", "--returns", dir / "r.csv", "--json", "--ways", dir / "ways.csv",
              "--blocks", "10", "--periods-per-year", "252"});
    // Stops here on failure, with the tool's own message, because parsing the output of a refused
    // run as JSON would throw.
    ASSERT_EQ(csv.status, 0) << csv.err;
    const test::Result npy = Tool({"estimate", "--returns", dir / "r.npy", "--json", "--blocks",
                                   "10", "--periods-per-year", "252"});
    ASSERT_EQ(npy.status, 0) << npy.err;
    nlohmann::json a = nlohmann::json::parse(csv.out), b = nlohmann::json::parse(npy.out);
    EXPECT_EQ(a["names"][7], "s7");
    // A .npy matrix carries no column names, so its columns are named by their index.
    EXPECT_EQ(b["names"][7], "7");
    EXPECT_EQ(a["rows"], T);
    EXPECT_EQ(a["columns"], N);
    // The ways to choose 5 of 10 blocks as in-sample: 10! / (5! * 5!) = 252. That it equals the
    // periods per year given above is a coincidence.
    EXPECT_EQ(a["ways"], 252);
    EXPECT_EQ(a["rows_left_out"], 0);
    EXPECT_EQ(a["block_length"], 30);
    // Column 9 is zero throughout, so its deviation is zero and it has no Sharpe ratio. Column 7
    // has the raised mean and comes out greatest.
    EXPECT_EQ(a["sharpe"]["without_sr"], 1);
    EXPECT_EQ(a["sharpe"]["column"], "s7");
    // Apart from the names, the same numbers to the bit.
    for (nlohmann::json* j : {&a, &b}) {
        // The three keys that hold column names differ by design between the two files. They are
        // removed after the checks that need them; the keys read further down, overfit_ways and
        // pbo, stay in a.
        j->erase("names");
        j->erase("chosen");
        (*j)["sharpe"].erase("column");
    }
    EXPECT_EQ(a, b);

    // The ways: one line each, L <= 0 as often as the PBO says; the copy of column 2 is never
    // chosen (the first of equals is).
    std::istringstream ways(ReadFile(dir / "ways.csv"));
    std::string line;
    std::getline(ways, line);
    EXPECT_EQ(line, "way,in_sample_blocks,chosen,in_sample,held_out,rank,relative_rank,logit");
    int rows = 0, overfit = 0;
    while (std::getline(ways, line)) {
        std::vector<std::string> cells;
        std::stringstream split(line);
        for (std::string cell; std::getline(split, cell, ',');) {
            cells.push_back(cell);
        }
        // This must stop the test, since cells[7] is read below. An empty last cell would also be
        // caught here, because getline yields nothing after a final comma and only 7 cells would
        // be counted.
        ASSERT_EQ(cells.size(), 8u) << line;
        EXPECT_EQ(cells[0], std::to_string(rows));
        // The second cell is a bit mask with one bit per block, and half of the 10 blocks are
        // in-sample in each way.
        EXPECT_EQ(std::bitset<32>(std::stoul(cells[1])).count(), 5u) << line;
        EXPECT_NE(cells[2], "s5");
        overfit += std::stod(cells[7]) <= 0 ? 1 : 0;
        ++rows;
    }
    EXPECT_EQ(rows, 252);
    EXPECT_EQ(overfit, a["overfit_ways"]);
    // The cast keeps the division from being done in integers, where any count below 252 would
    // give 0.
    EXPECT_DOUBLE_EQ(static_cast<double>(overfit) / rows, a["pbo"].get<double>());
}

TEST(EstimateCommandTest, TextAndPicture) {
    TempDir dir;
    const std::vector<double> x = Matrix(200, 20);
    WriteCsv(dir / "r.csv", x, 200, 20);
    // Without the export, --plot must be refused with a message that opens with the option's name;
    // rfind from position 0 tests for a prefix. GTEST_SKIP then leaves the test, so the picture
    // checks below run only where a picture can be drawn.
    if (!PicturesAvailable()) {
        const test::Result refused =
            Tool({"estimate", "--returns", dir / "r.csv", "--plot", dir / "p.svg"});
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.err.rfind("--plot: ", 0), 0u) << refused.err;
        GTEST_SKIP() << "built without the Qt export";
    }
    const test::Result r = Tool(
        {"estimate", "--returns", dir / "r.csv", "--plot", dir / "p.svg", "--metric", "ratio"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("200 rows x 20 columns, metric ratio"), std::string::npos) << r.out;
    // No --blocks is given, so the default of 16 applies: 200 / 16 gives blocks of 12 rows, 16 *
    // 12 = 192 rows are used and the 8 left over are dropped from the start. Choosing 8 of 16
    // blocks gives 12870 ways.
    EXPECT_NE(r.out.find("16 blocks of 12 rows (the first 8 rows left out), 12870 ways"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("PBO "), std::string::npos);
    EXPECT_NE(r.out.find("minimum track record length"), std::string::npos);
    const std::string svg = ReadFile(dir / "p.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("Logits L of the ways"), std::string::npos);
}

// Each case must end with status 2, a message containing the given text and nothing on standard
// output, so that a caller never takes part of a result for a whole one.
TEST(EstimateCommandTest, RefusalsWithStatus2) {
    TempDir dir;
    auto write = [&](const std::string& name, const std::string& text) {
        // The stream is a temporary, closed at the end of the statement. The tool runs in this
        // same process, so text still held in an open stream would not be in the file when it
        // reads it.
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    };
    // Twenty rows are enough for the default 16 blocks, and neither column is constant. The cases
    // that use this file are therefore refused for their option and not for the matrix.
    std::string rows = "a,b\n";
    for (int t = 0; t < 20; ++t) {
        rows += std::to_string(t % 3) + "," + std::to_string(t % 5) + "\n";
    }
    const std::string good = write("good.csv", rows);
    // A regular file whose every read fails.
    const std::string memory = dir / "memory.csv";
    // Reading starts at address 0 of the process, which is not mapped, so the first read fails
    // with an input/output error although the file opens and counts as regular. This relies on
    // Linux's /proc.
    std::filesystem::create_symlink("/proc/self/mem", memory);
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"--returns", write("ragged.csv", "a,b\n1,2\n3\n")}, "row 2 (line 3): 1 field,"},
        {{"--returns", write("word.csv", "a,b\n1,2\n3,x\n")},
         "row 2 (line 3), column 2 \"b\": \"x\" is not a number"},
        {{"--returns", write("nan.csv", "a,b\n1,2\nNaN,1\n")},
         "column 1 \"a\": \"NaN\" is not finite"},
        {{"--returns", write("dup.csv", "a,a\n1,2\n")}, "\"a\" names column 1 as well"},
        {{"--returns", write("short.csv", "a,b\n1,2\n3,4\n")},
         "rows: at least as many as blocks (16), not 2"},
        {{"--returns", write("one.csv", "a\n1\n2\n")}, "columns: at least 2 strategies, not 1"},
        {{"--returns", write("cut.npy", "\x93NUMPY\x01")}, "not a .npy file"},
        {{"--returns", dir / "missing.csv"}, "cannot be read: No such file or directory"},
        {{"--returns", memory}, "cannot be read: Input/output error"},
        {{"--returns", dir / ""}, "cannot be read: it is not a regular file"},
        {{"--returns", good, "--blocks", "5"}, "--blocks: enter an even whole number from 2 to 20"},
        {{"--returns", good, "--blocks", "22"}, "--blocks: enter an even whole number"},
        {{"--returns", good, "--metric", "mean"}, "--metric: choose sum, sharpe or ratio"},
        {{"--returns", good, "--trials", "0"}, "--trials: enter a whole number from 1"},
        {{"--returns", good, "--periods-per-year", "-3"},
         "--periods-per-year: enter a number above 0"},
        {{"--returns", good, "--plot", dir / "p.txt"}, "--plot: give a file name ending in .png"},

        {{"--returns", good, "--ways", "-", "--json"},
         "--json and --ways both write to standard output"},
    };
    // The case of one file named twice is added only where pictures can be drawn, as elsewhere
    // --plot is refused with another message.
    std::vector<Case> all = cases;
    if (PicturesAvailable()) {
        all.push_back({{"--returns", good, "--ways", dir / "w.png", "--plot", dir / "w.png"},
                       "--ways and --plot name the same file"});
    }
    for (const Case& c : all) {
        std::vector<std::string> args = {"estimate"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::Result r = Tool(args);
        EXPECT_EQ(r.status, 2) << c.says << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // The same file with a valid option is accepted, which shows that the refusals above came from
    // the options.
    EXPECT_EQ(Tool({"estimate", "--returns", good, "--blocks", "4"}).status, 0);
}

// A price series of 3001 steps with a flat stretch, where many settings hold the same position.
std::string Prices(double drift = 0.0003) {
    std::mt19937_64 random(5);
    std::string text;
    double price = 100;
    char line[40];
    for (int t = 0; t <= 3000; ++t) {
        // Steps 1200 to 1500 repeat the price of step 1199 and take no draw. Elsewhere the price
        // is multiplied by 1 + drift plus noise in [-0.01, 0.01), so with the small drifts used
        // here it stays above zero.
        if (t < 1200 || t > 1500) {
            const double u = static_cast<double>(random() >> 11) * 0x1p-53 - 0.5;
            price *= 1 + 0.02 * u + drift;
        }
        std::snprintf(line, sizeof line, "%.17g\n", price);
        text += line;
    }
    return text;
}

// backtest --returns-out writes a matrix estimate reads, and the PBO is backtest's own, under
// both criteria; the grid options shape the matrix; a series on which nothing trades has no
// estimate.
TEST(BacktestReturnsOut, FeedsEstimateWithTheSamePbo) {
    TempDir dir;
    std::ofstream(dir / "p.txt", std::ios::binary) << Prices();
    // Each pair is backtest's criterion and the metric of estimate that must agree with it: profit
    // goes with sum. The file r.csv is rewritten on each pass, so estimate has to run straight
    // after its backtest.
    for (const auto& [criterion, metric] : {std::pair{"profit", "sum"}, {"ratio", "ratio"}}) {
        for (const char* blocks : {"16", "8"}) {
            SCOPED_TRACE(std::string(criterion) + " " + blocks);
            const test::Result b =
                Tool({"backtest", "--prices", dir / "p.txt", "--optimization", criterion,
                      "--cscv-blocks", blocks, "--returns-out", dir / "r.csv", "--json"});
            ASSERT_EQ(b.status, 0) << b.err;
            const test::Result e = Tool({"estimate", "--returns", dir / "r.csv", "--metric", metric,
                                         "--blocks", blocks, "--json"});
            ASSERT_EQ(e.status, 0) << e.err;
            const nlohmann::json bj = nlohmann::json::parse(b.out);
            const nlohmann::json ej = nlohmann::json::parse(e.out);
            // The 3001 prices give 3000 steps between them. The 80 columns are the default grid,
            // one per setting, each named by its window and level as in m3_p0.005.
            EXPECT_EQ(ej["rows"], 3000);
            EXPECT_EQ(ej["columns"], 80);
            EXPECT_EQ(ej["pbo"], bj["estimators"]["cscv"]["pbo"]);
            EXPECT_EQ(ej["ways_with_choice"], bj["estimators"]["cscv"]["chosen_ways"]);
            EXPECT_EQ(ej["overfit_ways"], bj["estimators"]["cscv"]["overfit_ways"]);
            EXPECT_EQ(ej["names"][0], "m3_p0.005");
        }
    }
    const test::Result grid = Tool({"backtest", "--prices", dir / "p.txt", "--windows", "3:5",
                                    "--levels", "4", "--returns-out", dir / "g.csv", "--json"});
    ASSERT_EQ(grid.status, 0) << grid.err;
    const nlohmann::json gj = nlohmann::json::parse(grid.out);
    EXPECT_EQ(gj["windows"], nlohmann::json::array({3, 5}));
    EXPECT_EQ(gj["levels"].size(), 4u);
    std::istringstream g(ReadFile(dir / "g.csv"));
    std::string header;
    std::getline(g, header);
    // Windows 3, 4 and 5 with 4 levels make 12 settings. Eleven commas therefore also show that
    // the matrix has no label column.
    EXPECT_EQ(std::count(header.begin(), header.end(), ','), 11) << header;
    // Default outputs have no grid keys.
    const test::Result plain = Tool({"backtest", "--prices", dir / "p.txt", "--json"});
    EXPECT_EQ(nlohmann::json::parse(plain.out).count("windows"), 0u);

    // A price that never moves leaves no setting with a trade. That is a valid result and not a
    // refusal: the status stays 0, the PBO is null and the reason is given beside it.
    std::string flat;
    for (int t = 0; t < 200; ++t) {
        flat += "10\n";
    }
    std::ofstream(dir / "flat.txt", std::ios::binary) << flat;
    const test::Result none = Tool(
        {"backtest", "--prices", dir / "flat.txt", "--json", "--returns-out", dir / "flat.csv"});
    ASSERT_EQ(none.status, 0) << none.err;
    const nlohmann::json nj = nlohmann::json::parse(none.out);
    EXPECT_TRUE(nj["estimators"]["cscv"]["pbo"].is_null());
    EXPECT_EQ(nj["estimators"]["cscv"]["status"], "no choice");
    // The text says "no estimate" for it, not a figure of n/a.
    const test::Result noneText = Tool({"backtest", "--prices", dir / "flat.txt"});
    ASSERT_EQ(noneText.status, 0) << noneText.err;
    EXPECT_NE(noneText.out.find("CSCV estimate no estimate (16 blocks, 12870 ways, 0 with an "
                                "in-sample choice)\n"),
              std::string::npos)
        << noneText.out;
    const test::Result flatEstimate =
        Tool({"estimate", "--returns", dir / "flat.csv", "--metric", "sum"});
    ASSERT_EQ(flatEstimate.status, 0) << flatEstimate.err;
    EXPECT_NE(flatEstimate.out.find("no estimate"), std::string::npos) << flatEstimate.out;

    // With --returns-out set to "-", the matrix and the JSON would share standard output, the same
    // clash that estimate refuses for --ways.
    EXPECT_EQ(Tool({"backtest", "--prices", dir / "p.txt", "--returns-out", "-", "--json"}).status,
              2);
    EXPECT_EQ(Tool({"backtest", "--prices", dir / "p.txt", "--windows", "3:9999"}).status, 2);
}

// backtest --tests and estimate --tests on the backtest's own --returns-out matrix: the same
// incomes and the same keys of the draws, so the same "tests" to the bit, StepM's settings
// named by their labels; the text as backtest words it, with columns for settings.
TEST(EstimateTests, EqualTheBacktestsOnItsReturns) {
    TempDir dir;
    // The drift is higher than the default so that StepM rejects for some settings. Without that,
    // the comparison of its lists would hold trivially with both empty; the ASSERT_GT below guards
    // against it.
    std::ofstream(dir / "p.txt", std::ios::binary) << Prices(0.001);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--tests", "all"},
          {"--tests", "rc,stepm,haircut", "--block-length", "20", "--bootstrap", "300"}}) {
        // The second element is the list of tests. It labels the pass in a failure message and
        // later decides whether spa is expected in the result.
        SCOPED_TRACE(options[1]);
        std::vector<std::string> backtest = {"backtest", "--prices",      dir / "p.txt",
                                             "--json",   "--returns-out", dir / "r.csv"};
        backtest.insert(backtest.end(), options.begin(), options.end());
        const test::Result b = Tool(backtest);
        ASSERT_EQ(b.status, 0) << b.err;
        std::vector<std::string> estimate = {"estimate", "--returns", dir / "r.csv", "--json"};
        estimate.insert(estimate.end(), options.begin(), options.end());
        const test::Result e = Tool(estimate);
        ASSERT_EQ(e.status, 0) << e.err;
        const nlohmann::json bj = nlohmann::json::parse(b.out);
        nlohmann::json ej = nlohmann::json::parse(e.out);
        // The haircut and the PSR are of backtest's setting found and of the estimate's column
        // of the greatest Sharpe ratio: on this series they are the same setting.
        ASSERT_EQ(ej["sharpe"]["column"], "m" + std::to_string(bj["window"].get<int>()) + "_p" +
                                              RoundTrip(bj["level"].get<double>()));
        // bt is a copy that may be rewritten, while et refers into ej, which must outlive it.
        nlohmann::json bt = bj["tests"];
        nlohmann::json& et = ej["tests"];
        ASSERT_TRUE(bt.contains("stepm"));
        ASSERT_GT(bt["stepm"]["count"].get<int>(), 0) << "a fixture where StepM finds settings";
        // backtest lists the rejected settings as objects with a window and a level, estimate as
        // column names. The objects are turned into names of the form m<window>_p<level>, in the
        // same order, so that the two results can be compared whole.
        nlohmann::json labels = nlohmann::json::array();
        for (const nlohmann::json& s : bt["stepm"]["rejected"]) {
            labels.push_back("m" + std::to_string(s["window"].get<int>()) + "_p" +
                             RoundTrip(s["level"].get<double>()));
        }
        bt["stepm"]["rejected"] = labels;
        EXPECT_EQ(et, bt);
        EXPECT_TRUE(et.contains("haircut"));
        // Both option sets ask for rc, stepm and haircut, but only "all" brings in spa. A test
        // that was not asked for must have no key at all.
        EXPECT_EQ(et.count("spa"), options[1] == "all" ? 1u : 0u);
    }
    // Reads the r.csv left by the last pass of the loop.
    const test::Result text =
        Tool({"estimate", "--returns", dir / "r.csv", "--tests", "stepm", "--bootstrap", "200"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("data-snooping tests of the 80 columns over 3000 steps (stationary "
                            "bootstrap, mean block 55, 200 replicates)\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find(" columns beat holding nothing: m"), std::string::npos) << text.out;
}

// Against a benchmark column: d is the column minus the benchmark, which leaves the tested
// columns; a benchmark equal to a column makes that column's d nil; the chosen column is the
// greatest Sharpe ratio of d; the same as the tests on the differences with no benchmark.
TEST(EstimateTests, BenchmarkColumnIsTakenAwayAndLeftOut) {
    TempDir dir;
    const int T = 300, N = 6;
    // With six columns there is no raised column 7 and no constant column 9, so the edge built
    // into column 3 below is the only deliberate one. Column 5 is still a copy of column 2.
    std::vector<double> x = Matrix(T, N);
    for (int t = 0; t < T; ++t) {
        // Column 3 is the benchmark plus an edge and noise of its own: it beats it.
        x[static_cast<std::size_t>(t * N + 3)] =
            x[static_cast<std::size_t>(t * N + 1)] + 0.003 + x[static_cast<std::size_t>(t * N + 4)];
    }
    WriteCsv(dir / "r.csv", x, T, N);
    // The differences from column 1, written out: the columns but the benchmark.
    std::vector<double> d;
    for (int t = 0; t < T; ++t) {
        for (int j = 0; j < N; ++j) {
            // Dropping column 1 moves the later ones down by one: columns 0, 2, 3, 4, 5 become 0,
            // 1, 2, 3, 4. The subtraction is done in doubles here so that the file holds the
            // differences the tool should form itself.
            if (j != 1) {
                d.push_back(x[static_cast<std::size_t>(t * N + j)] -
                            x[static_cast<std::size_t>(t * N + 1)]);
            }
        }
    }
    WriteNpy(dir / "d.npy", d, T, N - 1);
    const test::Result b = Tool({"estimate", "--returns", dir / "r.csv", "--json", "--tests", "all",
                                 "--benchmark", "s1", "--bootstrap", "400"});
    ASSERT_EQ(b.status, 0) << b.err;
    const test::Result plain = Tool(
        {"estimate", "--returns", dir / "d.npy", "--json", "--tests", "all", "--bootstrap", "400"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    nlohmann::json bt = nlohmann::json::parse(b.out)["tests"];
    const nlohmann::json pj = nlohmann::json::parse(plain.out);
    EXPECT_EQ(bt["columns"], N - 1);
    EXPECT_EQ(bt["benchmark"], "s1");
    EXPECT_EQ(bt["chosen"], "s3");
    EXPECT_EQ(pj["sharpe"]["column"], "2"); // s3 is column 2 of the differences
    // StepM finds s3, and the chance edge of s2 (and of its copy s5) over s1.
    const nlohmann::json found = bt["stepm"]["rejected"];
    EXPECT_EQ(found, nlohmann::json::array({"s2", "s3", "s5"}));
    nlohmann::json indices = nlohmann::json::array();
    std::string line = "StepM at 0.05: 3 columns beat column s1";
    for (const nlohmann::json& name : found) {
        const int j = std::stoi(name.get<std::string>().substr(1));
        // Translates a name from the first run into the column index of the difference matrix: s2,
        // s3 and s5 become "1", "2" and "4". The benchmark itself cannot appear among the names.
        indices.push_back(std::to_string(j > 1 ? j - 1 : j));
        // The index was pushed just before, so a size of 1 marks the first name. The finished line
        // reads "StepM at 0.05: 3 columns beat column s1: s2, s3, s5".
        line += (indices.size() == 1 ? ": " : ", ") + name.get<std::string>();
    }
    // These keys describe the benchmark run or use its column names. With them removed and the
    // names translated, the rest must match the run on the differences exactly.
    bt.erase("benchmark");
    bt.erase("chosen");
    bt["stepm"]["rejected"] = indices;
    EXPECT_EQ(bt, pj["tests"]);
    const test::Result text = Tool({"estimate", "--returns", dir / "r.csv", "--tests", "all",
                                    "--benchmark", "s1", "--bootstrap", "400"});
    EXPECT_NE(text.out.find(line + "\n"), std::string::npos) << text.out;
    // The differences of s3 are 0.003 plus noise spread evenly over a width of 0.02, whose
    // deviation is 0.02 / sqrt(12), about 0.0058. The expected ratio is thus near 0.52, and these
    // 300 steps give 0.5103.
    EXPECT_NE(text.out.find("  haircut Sharpe of s3: SR 0.5103 per step"), std::string::npos)
        << text.out;
}

// The matrix is valid in every case of the table, so each message must come from the option. It
// has columns s0 to s3, which makes s9 unknown, and "date" is the header of the labels and not a
// column.
TEST(EstimateTests, RefusalsNameTheOption) {
    TempDir dir;
    const std::vector<double> x = Matrix(40, 4);
    WriteCsv(dir / "r.csv", x, 40, 4);
    const std::string r = dir / "r.csv";
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"--tests", "rc,white"}, "--tests: give rc, spa, stepm and haircut separated by commas"},
        {{"--tests", ""}, "--tests: needs a value"},
        {{"--tests", "rc,"}, "--tests: give rc, spa"},
        {{"--tests", "all", "--block-length", "0"},
         "--block-length: enter a whole number from 1 to 1000000"},
        {{"--tests", "all", "--block-length", "2.5"}, "--block-length: enter a whole number"},
        {{"--tests", "all", "--bootstrap", "100001"},
         "--bootstrap: enter a whole number from 1 to 100000"},
        {{"--tests", "all", "--bootstrap", "-1"}, "--bootstrap: enter a whole number"},
        {{"--tests", "all", "--benchmark", "s9"},
         "--benchmark: the matrix has no column \"s9\"; give a column's name"},
        {{"--tests", "all", "--benchmark", "date"}, "--benchmark: the matrix has no column"},
        {{"--tests", "all", "--benchmark", "s1", "--benchmark", "s2"},
         "--benchmark: given more than once"},
        {{"--block-length", "5"}, "--block-length: give it with --tests"},
        {{"--bootstrap", "50"}, "--bootstrap: give it with --tests"},
        {{"--benchmark", "s1"}, "--benchmark: give it with --tests"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"estimate", "--returns", r};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::Result result = Tool(args);
        EXPECT_EQ(result.status, 2) << c.says << ": " << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
    // A complete and valid set of the same options is accepted on the same file.
    EXPECT_EQ(Tool({"estimate", "--returns", r, "--tests", "all", "--benchmark", "s1"}).status, 0);

    // 100000 replicates of 1343 columns: more means than the tests keep (2^27 replicates times
    // columns; 1342 would fit), refused before the estimate.
    std::string wide;
    // The limit of 2^27 is 134217728 means. 100000 * 1343 = 134300000 is just above it and 100000
    // * 1342 = 134200000 just below, so this is the smallest width that is refused at that number
    // of replicates.
    for (int j = 0; j < 1343; ++j) {
        wide += (j > 0 ? ",c" : "c") + std::to_string(j);
    }
    // Two rows of zeros are the least that --blocks 2 accepts, so the matrix passes that check and
    // the refusal is about the replicates. Each row starts with its own newline, and the last one
    // is closed when the file is written.
    for (int t = 0; t < 2; ++t) {
        wide += "\n0";
        for (int j = 1; j < 1343; ++j) {
            wide += ",0";
        }
    }
    std::ofstream(dir / "wide.csv", std::ios::binary) << wide << "\n";
    const test::Result refused = Tool({"estimate", "--returns", dir / "wide.csv", "--blocks", "2",
                                       "--tests", "rc", "--bootstrap", "100000"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err.rfind("--bootstrap: 100000 replicates of 1343 columns are more means "
                                "than the tests keep",
                                0),
              0u)
        << refused.err;
}

} // namespace
} // namespace zorvane::cli

// The bootstrap price model through the batch tool: sample and a sweep's rows on a price file of
// one's own, and their refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/tests/cli_test_support.h"

namespace zorvane::cli {
namespace {

using Json = nlohmann::ordered_json;
using test::Result;
using test::TempDir;
using test::Tool;

// 300 closes of a walk around 20 with a date column beside them.
std::string WriteSource(const TempDir& dir) {
    const std::string path = dir / "closes.csv";
    std::ofstream out(path, std::ios::binary);
    // Two named columns let the tests ask for one the header lacks. The first cell is a bare row
    // label, 2024-0 to 2024-299, not a calendar date.
    out << "date,close\n";
    double price = 20.0;
    for (int i = 0; i < 300; ++i) {
        out << "2024-" << i << "," << price << "\n";
        // 7919 leaves 2 when divided by 13, so the steps run through -0.30, -0.20, -0.10, 0, ...
        // in a fixed order and sum to zero over 13 rows. The walk therefore stays between about
        // 19.4 and 20, the same on each run and well above zero.
        price += (i * 7919 % 13 - 6) * 0.05;
    }
    // The stream is closed, and so flushed, on leaving this scope; a caller can hand the path to
    // the tool at once.
    return path;
}

// Splits at each newline and keeps empty lines, but drops a tail that has no newline: "a\nb" gives
// only "a". The line counts asserted below are thus counts of finished lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// The cells of a CSV line; a quoted cell ("3,5") without its quotes.
std::vector<std::string> Cells(const std::string& line) {
    // Starting with one empty cell makes the count one more than the number of unquoted commas:
    // "a," gives "a" and an empty cell, and an empty line gives a single empty cell. A field left
    // blank in a row so keeps its place under the header.
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // The doubled quote has to be tested before the single one, which would otherwise end the
        // quoted part. Inside quotes, "" adds one quote character and the extra step of i passes
        // over its second half.
        if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"') {
            cells.back() += '"';
            ++i;
        } else if (c == '"') {
            // A lone quote only switches the state and is not stored, so "3,5" in quotes comes out
            // as the one cell 3,5.
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            cells.emplace_back();
        } else {
            cells.back() += c;
        }
    }
    return cells;
}

// Runs one set of arguments on one thread and on four and compares the whole JSON text, then
// changes only the block length and expects another text.
TEST(BootstrapCli, SampleResamplesTheSourceOnAnyThreadCount) {
    const TempDir dir;
    const std::string source = WriteSource(dir);
    // With --pairs the JSON lists all 40 pairs, so comparing the texts compares each pair and not
    // just the summary figures.
    const std::vector<std::string> args = {"sample", "--model",     "bootstrap", "--source",
                                           source,   "--generator", "counter",   "--sample-volume",
                                           "40",     "--length",    "150",       "--seed",
                                           "9",      "--json",      "--pairs"};
    // The lambda extends a copy, leaving args free of --threads for the runs that follow.
    const Result one = Tool([&] {
        auto a = args;
        a.insert(a.end(), {"--threads", "1"});
        return a;
    }());
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.err, "");
    const Json json = Json::parse(one.out);
    EXPECT_EQ(json["parameters"]["model"], "bootstrap");
    EXPECT_EQ(json["parameters"]["source"], source);
    EXPECT_EQ(json["parameters"]["generator"], "counter");
    EXPECT_EQ(json["pairs"].size(), 40u);
    auto four = args;
    four.insert(four.end(), {"--threads", "4"});
    // Equality of the full text also means that the thread count itself must not show up in the
    // output.
    EXPECT_EQ(Tool(four).out, one.out);
    // Another block length is another study, and says so.
    auto blocks = args;
    blocks.insert(blocks.end(), {"--source-block-length", "1"});
    const Result other = Tool(blocks);
    ASSERT_EQ(other.status, 0) << other.err;
    EXPECT_NE(other.out, one.out);
    // The parameter is echoed as a string, so it is compared with "1" and not with the number 1.
    EXPECT_EQ(Json::parse(other.out)["parameters"]["source_block_length"], "1");
}

// Each case is the arguments after the model and the exact message, final newline included. Both
// commands must refuse with the same words, status 2 and nothing on standard output.
TEST(BootstrapCli, RefusalsNameTheOption) {
    const TempDir dir;
    const std::string source = WriteSource(dir);
    const std::string missing = dir / "none.csv";
    const std::string zero = dir / "zero.csv";
    // The zero is the third price, and the expected message says price 3: it counts prices from 1
    // and leaves out the header line. The temporary stream closes at the end of this statement,
    // before any run reads the file.
    std::ofstream(zero, std::ios::binary) << "close\n4\n2\n0\n1\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Apart from the first two, which each lack a required option, the cases give both the
    // generator and a source, so that the refusal reached is the one about the option under test.
    const Case cases[] = {
        {{"--source", source},
         "--generator: the bootstrap model draws from the counter generator; give --generator "
         "counter\n"},
        {{"--generator", "counter"},
         "--source: give the file of prices whose steps the bootstrap model resamples\n"},
        {{"--generator", "counter", "--source", missing},
         "--source: " + missing + " cannot be read: No such file or directory\n"},
        {{"--generator", "counter", "--source", source, "--column", "open"},
         "--column: " + source + " has no column \"open\"; its header names date, close\n"},
        {{"--generator", "counter", "--source", source, "--source-block-length", "0"},
         "--source-block-length: enter a number of 1 or more (the mean block length in steps)\n"},
        {{"--generator", "counter", "--source", zero, "--bootstrap-of", "geometric"},
         "--source: " + zero +
             " holds a price of 0 or below (0, price 3 of the file); --bootstrap-of geometric "
             "resamples log differences and takes the logarithm of every price, so each must be "
             "above 0\n"},
        {{"--generator", "counter", "--source", source, "--bootstrap-of", "log"},
         "--bootstrap-of: choose additive (price differences) or geometric (log differences)\n"},
    };
    for (const Case& c : cases) {
        for (const char* command : {"sample", "sweep"}) {
            std::vector<std::string> args = {command, "--model", "bootstrap"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            if (std::string(command) == "sweep") {
                // Directs the sweep's rows to standard output, so the empty output checked below
                // shows that not even a header was written before the refusal.
                args.push_back("--out=-");
            }
            const Result result = Tool(args);
            EXPECT_EQ(result.status, 2) << command << " " << c.err;
            EXPECT_EQ(result.err, c.err) << command;
            EXPECT_EQ(result.out, "") << command;
        }
    }
}

// A model's refusal that names its option reaches the sweep's user as it stands.
TEST(BootstrapCli, SweepGivesAModelsRefusalAsItStands) {
    // 0.5 + 0.6 is 1.1, past the limit of 1. The sweep must pass the message on with no prefix of
    // its own.
    const Result garch =
        Tool({"sweep", "--model", "garch", "--garch-a", "0.5", "--garch-b", "0.6", "--out=-"});
    EXPECT_EQ(garch.status, 2);
    EXPECT_EQ(garch.err,
              "--garch-a: a + b must be below 1 for a stationary variance (a 0.5, b 0.6)\n");
}

// A sweep over the block length: a row each, with the model, the source and the block length in
// their columns, and each row the sample of its own parameters.
TEST(BootstrapCli, SweepRowsVaryTheBlockLength) {
    const TempDir dir;
    const std::string source = WriteSource(dir);
    const Result sweep = Tool({"sweep", "--model", "bootstrap", "--source", source, "--generator",
                               "counter", "--sample-volume", "20", "--length", "120", "--vary",
                               "source_block_length=1,5,40", "--out=-"});
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    const std::vector<std::string> lines = Lines(sweep.out);
    // The header and one row for each of the three block lengths.
    ASSERT_EQ(lines.size(), 4u);
    const std::vector<std::string> header = Cells(lines[0]);
    // An absent name gives header.size(), one past the last cell, which is why the asserts below
    // check names before they are used as indexes into a row.
    const auto column = [&](const std::string& name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                        header.begin());
    };
    ASSERT_LT(column("source_block_length"), header.size());
    ASSERT_LT(column("source"), header.size());
    ASSERT_LT(column("base_income_mean"), header.size());
    const char* lengths[] = {"1", "5", "40"};
    for (std::size_t r = 0; r < 3; ++r) {
        // Row 0 is the header, hence r + 1. The rows are expected in the order in which --vary
        // lists the values.
        const std::vector<std::string> row = Cells(lines[r + 1]);
        ASSERT_EQ(row.size(), header.size());
        EXPECT_EQ(row[column("model")], "bootstrap");
        EXPECT_EQ(row[column("source")], source);
        EXPECT_EQ(row[column("source_block_length")], lengths[r]);
        // The row is the sample of its parameters.
        const Result sample =
            Tool({"sample", "--model", "bootstrap", "--source", source, "--generator", "counter",
                  "--sample-volume", "20", "--length", "120", "--seed", row[column("seed")],
                  "--source-block-length", lengths[r], "--json"});
        ASSERT_EQ(sample.status, 0) << sample.err;
        const double mean = Json::parse(sample.out)["base"]["income"]["mean"].get<double>();
        // The doubles are compared exactly: the CSV cell has to carry enough digits to read back
        // as the very value in the JSON.
        EXPECT_EQ(std::stod(row[column("base_income_mean")]), mean) << lengths[r];
    }
    // Lengths 1 and 40 must differ in their mean, which shows that the varied value reaches the
    // model and not just its column.
    EXPECT_NE(Cells(lines[1])[column("base_income_mean")],
              Cells(lines[3])[column("base_income_mean")]);
}

// Rules and models varied side by side with each one's fields given: each row is the sample of
// its own rule, model and fields, the cells of the fields it does not have are empty, a cut file
// resumes to the same file, and a field of no row is refused naming it (sample keeps refusing a
// field of another rule or model).
TEST(BootstrapCli, SweepRowsOfOtherModelsAndRulesDropTheirFields) {
    const TempDir dir;
    const std::string source = WriteSource(dir);
    const std::string out = dir / "rows.csv";
    // "3,5" is one value of --fast, a list of windows, and does not multiply the rows; only the
    // two --vary options do.
    const std::vector<std::string> sweep = {"sweep",
                                            "--vary",
                                            "rule=ttest,ma-cross",
                                            "--vary",
                                            "model=additive,bootstrap",
                                            "--source",
                                            source,
                                            "--fast",
                                            "3,5",
                                            "--generator",
                                            "counter",
                                            "--seed",
                                            "4",
                                            "--sample-volume",
                                            "20",
                                            "--length",
                                            "120",
                                            "--out",
                                            out};
    const Result run = Tool(sweep);
    ASSERT_EQ(run.status, 0) << run.err;
    // Kept before the file is cut below, as the text the resumed run has to reproduce.
    const std::string whole = test::ReadFile(out);
    const std::vector<std::string> lines = Lines(whole);
    // Two rules by two models make four rows, plus the header.
    ASSERT_EQ(lines.size(), 5u);
    const std::vector<std::string> header = Cells(lines[0]);
    const auto column = [&](const std::string& name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                        header.begin());
    };
    ASSERT_LT(column("fast"), header.size());
    ASSERT_LT(column("source"), header.size());
    for (std::size_t r = 1; r < lines.size(); ++r) {
        const std::vector<std::string> row = Cells(lines[r]);
        ASSERT_EQ(row.size(), header.size());
        const std::string rule = row[column("rule")];
        const std::string model = row[column("model")];
        // The list holds a comma and is quoted in the file; Cells gives it back as 3,5. The
        // expectation follows the row's own rule and model, so it does not depend on row order.
        EXPECT_EQ(row[column("fast")], rule == "ma-cross" ? "3,5" : "") << r;
        EXPECT_EQ(row[column("source")], model == "bootstrap" ? source : "") << r;
        // The seed is the sweep's own 4 for each row, so rows of different rules and models must
        // all be drawn from that same seed.
        std::vector<std::string> sample = {
            "sample",  "--rule",   rule,  "--model",         model, "--seed", "4", "--generator",
            "counter", "--length", "120", "--sample-volume", "20",  "--json"};
        // These two fields are added only where the row's rule or model has them, since sample
        // refuses a stray one, as the end of this test shows.
        if (rule == "ma-cross") {
            sample.insert(sample.end(), {"--fast", "3,5"});
        }
        if (model == "bootstrap") {
            sample.insert(sample.end(), {"--source", source});
        }
        const Result alone = Tool(sample);
        ASSERT_EQ(alone.status, 0) << alone.err;
        const Json json = Json::parse(alone.out);
        EXPECT_EQ(std::stod(row[column("base_income_mean")]),
                  json["base"]["income"]["mean"].get<double>())
            << rule << " " << model;
        EXPECT_EQ(std::stod(row[column("test_drawdown_max")]),
                  json["test"]["drawdown"]["max"].get<double>())
            << rule << " " << model;
    }
    // Cut after its second row, the file is resumed to the whole one.
    std::ofstream(out, std::ios::binary | std::ios::trunc)
        << lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n";
    // The same arguments run again over a file holding the header and two of four rows. The result
    // must match byte for byte, with no second header and no repeated row.
    const Result resumed = Tool(sweep);
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(test::ReadFile(out), whole);

    // A source is dropped from a row only if another row can use it. Neither additive nor garch
    // does, so the whole sweep is refused, and the message names the default rule ttest beside
    // both varied models.
    const Result stray = Tool({"sweep", "--vary", "model=additive,garch", "--source", source,
                               "--generator", "counter", "--out=-"});
    EXPECT_EQ(stray.status, 2);
    EXPECT_EQ(stray.err, "--source: not a field of rule ttest or any of the models additive, "
                         "garch\n");
    EXPECT_EQ(stray.out, "");
    const Result single = Tool({"sample", "--fast", "3,5"});
    EXPECT_EQ(single.status, 2);
    EXPECT_EQ(single.err, "--fast: not a field of rule ttest or model additive\n");
}

} // namespace
} // namespace zorvane::cli

// Extreme parameter records through the batch tool, run in-process: every command succeeds, the
// JSON holds only numbers, nulls and the infinity strings, what is not a number reads "n/a" in the
// readable output, and the pictures are drawn (on the recording surface and into files).
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/pictures.h"
#include "cli/row_command.h"
#include "cli/run.h"
#include "cli/sample_command.h"
#include "cli/tests/cli_test_support.h"
#include "core/optimize.h"
#include "render/recording_surface.h"
#include "tests/hardening/extreme_cases.h"

namespace zorvane::hardening {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using cli::test::Result;
using cli::test::Tool;

// The order is the command's name, the seed, the case's records and then the extra options. The
// sample volume and histogram size are added for the sample command only. Both lists belong to
// this function, so their strings can be moved out.
std::vector<std::string> Command(const char* name, const ExtremeCase& c,
                                 std::vector<std::string> extra) {
    std::vector<std::string> args = {name, "--seed", std::to_string(kExtremeSeed)};
    for (std::string& option : RecordOptions(c, std::string(name) == "sample")) {
        args.push_back(std::move(option));
    }
    for (std::string& option : extra) {
        args.push_back(std::move(option));
    }
    return args;
}

// Demands exit status 0 and nothing on the error stream before reading the output. The checks here
// are EXPECT because gtest's ASSERT cannot be used in a function that returns a value; callers
// therefore assert is_object again before they look up keys.
Json ParseOne(const Result& result) {
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The last argument turns exceptions off: text that does not parse gives a discarded value,
    // which is not an object, so the next line reports it with the start of the output.
    Json json = Json::parse(result.out, nullptr, false);
    EXPECT_TRUE(json.is_object()) << result.out.substr(0, 200);
    return json;
}

// A double as the tool writes it: a finite number, null for not a number, or an infinity string.
bool IsDoubleValue(const Json& value) {
    return value.is_number() || value.is_null() ||
           (value.is_string() && (value == "inf" || value == "-inf"));
}

// A fresh folder for the pictures of one test.
using TempFolder = cli::test::TempDir;

void ExpectPicturesWritten(const std::vector<fs::path>& files) {
    for (const fs::path& file : files) {
        std::error_code error;
        // This check is the one that catches an absent file. With an error code, file_size does
        // not throw but returns the largest unsigned value, which passes the size check below.
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
        EXPECT_GT(fs::file_size(file, error), 0u) << file;
    }
}

class ExtremeRecords : public testing::TestWithParam<ExtremeCase> {
protected:
    // A skip in SetUp keeps the test body from running, so a heavy case is still registered and
    // listed but reported as skipped.
    void SetUp() override {
        if (GetParam().heavy && !HeavyCasesWanted()) {
            GTEST_SKIP() << "length 1050 with sample volume 2006 runs with the long label";
        }
    }
};

// Runs the tool twice on one case, for JSON and for the readable text with picture files, then
// draws the same row in-process to inspect its primitives.
TEST_P(ExtremeRecords, SingleRun) {
    const ExtremeCase& c = GetParam();
    const int N = c.sim.m_nLength;
    const Json json = ParseOne(Tool(Command("row", c, {"--json", "--series"})));
    ASSERT_TRUE(json.is_object());

    // The records reach the tool unchanged.
    const Json& parameters = json["parameters"];
    EXPECT_EQ(parameters["length"], N);
    // Exact equality is meant: the option text reads back to the same double, so even the noise
    // next to 10000 must arrive without being rounded to it.
    EXPECT_EQ(parameters["noise"].get<double>(), c.sim.m_dNoise);
    EXPECT_EQ(parameters["seed_price"].get<double>(), c.sim.m_dSeedPrice);
    EXPECT_EQ(parameters["lambda"].get<double>(), c.sim.m_dLambda);
    EXPECT_EQ(parameters["angle_average"].get<double>(), c.sim.m_dAngleAverage);
    EXPECT_EQ(parameters["angle_variation"].get<double>(), c.sim.m_dAngleVariation);

    const int m = json["window"].get<int>();
    EXPECT_GE(m, kDefaultMinWindow);
    EXPECT_LE(m, kDefaultMaxWindow);
    // The level must equal one of the default grid's levels exactly, not merely lie between them.
    bool gridLevel = false;
    for (int j = 0; j < kDefaultLevelCount; ++j) {
        gridLevel = gridLevel || json["level"].get<double>() == GridLevel(j);
    }
    EXPECT_TRUE(gridLevel) << json["level"];
    EXPECT_TRUE(IsDoubleValue(json["best_value"]));

    for (const char* side : {"base", "test"}) {
        SCOPED_TRACE(side);
        const Json& run = json[side];
        for (const char* key : {"income", "final_equity", "drawdown"}) {
            EXPECT_TRUE(IsDoubleValue(run[key])) << key << " " << run[key];
        }
        // Both ends are indices into the equity curve, which has N + 1 points, so N itself is
        // allowed. Equal ends are allowed too.
        const int start = run["drawdown_start"].get<int>();
        const int end = run["drawdown_end"].get<int>();
        EXPECT_LE(0, start);
        EXPECT_LE(start, end);
        EXPECT_LE(end, N);
        EXPECT_GE(run["entries"].get<int>(), 0);
        for (const char* series : {"prices", "trend", "equity"}) {
            ASSERT_EQ(run[series].size(), static_cast<std::size_t>(N) + 1) << series;
            for (const Json& value : run[series]) {
                ASSERT_TRUE(IsDoubleValue(value)) << series << " " << value;
            }
        }
        // There is no signal until a full window of prices is past, hence N - m: length 10 with a
        // window of 3 gives 7 signals beside 11 prices.
        ASSERT_EQ(run["signals"].size(), static_cast<std::size_t>(N - m));
        for (const Json& signal : run["signals"]) {
            ASSERT_TRUE(signal == -1 || signal == 0 || signal == 1) << signal;
        }
    }

    // The readable summary and the three pictures, from one run of the tool.
    TempFolder folder;
    const fs::path png = folder / "row.png", svg = folder / "row.svg", pdf = folder / "row.pdf";
    std::vector<std::string> pictures;
    // Without picture support the list stays empty, and the readable output is still checked.
    if (cli::PicturesAvailable()) {
        pictures = {"--png", png.string(), "--svg", svg.string(), "--pdf", pdf.string()};
    }
    const Result readable = Tool(Command("row", c, pictures));
    ASSERT_EQ(readable.status, 0) << readable.err;
    for (const char* side : {"base", "test"}) {
        const std::size_t line = readable.out.find(std::string(side) + ": income ");
        ASSERT_NE(line, std::string::npos) << readable.out;
        const bool notANumber = json[side]["income"].is_null();
        EXPECT_EQ(readable.out.compare(line, std::string(side).size() + 11,
                                       std::string(side) + ": income n/a") == 0,
                  notANumber)
            << readable.out;
    }
    if (cli::PicturesAvailable()) {
        ExpectPicturesWritten({png, svg, pdf});
    }

    RecordingSurface surface;
    cli::DrawRowPicture(surface, cli::ComputeRow(kExtremeSeed, c.sim));
    const std::vector<std::string> texts = surface.Texts();
    // Stops the test here if there are too few texts, since size() - 6 below is unsigned and would
    // wrap round to a huge index.
    ASSERT_GE(texts.size(), 6u);
    // At least the N segments of the price curve.
    EXPECT_GE(surface.Of(Primitive::Kind::Line).size(), static_cast<std::size_t>(c.sim.m_nLength));
    // The five annotations, then the seed.
    EXPECT_EQ(texts[texts.size() - 6], c.sim.m_nShow == 0 ? "Row: base," : "Row: test,");
    EXPECT_EQ(texts.back(), "seed " + std::to_string(kExtremeSeed));
}

// Checks the sample's JSON first, then holds the readable output and the in-process picture to the
// same rule about values that are not numbers.
TEST_P(ExtremeRecords, Sample) {
    const ExtremeCase& c = GetParam();
    const int V = c.hist.m_nSampleVolume;
    const int B = c.hist.m_nHistSize;
    const Json json = ParseOne(Tool(Command("sample", c, {"--json", "--pairs"})));
    ASSERT_TRUE(json.is_object());
    EXPECT_EQ(json["parameters"]["sample_volume"], V);
    EXPECT_EQ(json["parameters"]["hist_size"], B);

    // Gathers nulls over both sides and all three quantities, for comparison with the readable
    // output further down. Infinities do not count, as they are written as strings.
    bool anyNotANumber = false;
    for (const char* side : {"base", "test"}) {
        for (const char* quantity : {"income", "drawdown", "ratio"}) {
            SCOPED_TRACE(std::string(side) + " " + quantity);
            const Json& q = json[side][quantity];
            for (const char* key : {"min", "max", "mean", "variance"}) {
                EXPECT_TRUE(IsDoubleValue(q[key])) << key << " " << q[key];
                anyNotANumber = anyNotANumber || q[key].is_null();
            }
            ASSERT_EQ(q["counts"].size(), static_cast<std::size_t>(B));
            long long sum = 0;
            for (const Json& count : q["counts"]) {
                EXPECT_GE(count.get<int>(), 0);
                sum += count.get<int>();
            }
            // Ratios are counted against their own n, which may be less than V. The total is only
            // bounded from above, so values left out of the bins are accepted.
            const int most = std::string(quantity) == "ratio" ? q["n"].get<int>() : V;
            EXPECT_LE(sum, most);
            if (std::string(quantity) == "ratio") {
                EXPECT_GE(q["n"].get<int>(), 0);
                EXPECT_LE(q["n"].get<int>(), V);
                // With no ratios there is nothing to average, so mean and variance must be null.
                // The minimum and maximum are held only to the general check above.
                if (q["n"] == 0) {
                    EXPECT_TRUE(q["mean"].is_null());
                    EXPECT_TRUE(q["variance"].is_null());
                }
            }
        }
    }
    ASSERT_EQ(json["pairs"].size(), static_cast<std::size_t>(V));
    for (const Json& pair : json["pairs"]) {
        // ASSERT ends the test at the first bad pair, where a sample of 2006 pairs could otherwise
        // repeat the same failure thousands of times.
        ASSERT_GE(pair["window"].get<int>(), kDefaultMinWindow);
        ASSERT_LE(pair["window"].get<int>(), kDefaultMaxWindow);
        for (const char* key : {"base_income", "base_drawdown", "test_income", "test_drawdown"}) {
            ASSERT_TRUE(IsDoubleValue(pair[key])) << key << " " << pair[key];
        }
    }

    TempFolder folder;
    const fs::path png = folder / "hist.png", svg = folder / "hist.svg", pdf = folder / "hist.pdf";
    std::vector<std::string> pictures;
    if (cli::PicturesAvailable()) {
        pictures = {"--png", png.string(), "--svg", svg.string(), "--pdf", pdf.string()};
    }
    const Result readable = Tool(Command("sample", c, pictures));
    ASSERT_EQ(readable.status, 0) << readable.err;
    // The check works both ways: n/a must appear if some statistic was null, and must not appear
    // if none was.
    EXPECT_EQ(readable.out.find("n/a") != std::string::npos, anyNotANumber) << readable.out;
    EXPECT_EQ(readable.out.find("nan"), std::string::npos) << readable.out;
    if (cli::PicturesAvailable()) {
        ExpectPicturesWritten({png, svg, pdf});
    }

    cli::SampleRun run;
    run.seed = kExtremeSeed;
    run.sim = c.sim;
    run.hist = c.hist;
    run.threads = 0;
    cli::ComputeSample(run, nullptr);
    RecordingSurface surface;
    cli::DrawSamplePicture(surface, run);
    EXPECT_FALSE(surface.Of(Primitive::Kind::Rectangle).empty());
    // The picture is compared with the shown side alone, unlike the readable output, which is
    // compared with both.
    const SideSummary& side = run.summary.Side(SideOf(c.sim.m_nShow));
    bool shownNotANumber = false;
    // kQuantities holds pointers to members, so one loop reads the mean and variance of each
    // quantity on that side. Minimum and maximum play no part in this comparison.
    for (QuantityStats SideSummary::*quantity : kQuantities) {
        shownNotANumber = shownNotANumber || std::isnan((side.*quantity).mean) ||
                          std::isnan((side.*quantity).variance);
    }
    bool cellNotANumber = false;
    for (const std::string& text : surface.Texts()) {
        // The whole text must match, including the two leading spaces, so a change to the cell's
        // padding has to be made here as well.
        cellNotANumber = cellNotANumber || text == "  n/a";
        EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    }
    EXPECT_EQ(cellNotANumber, shownNotANumber);
}

// gtest needs the names within one instantiation to be unique, which the entry names and their
// criterion suffixes provide.
std::string CaseName(const testing::TestParamInfo<ExtremeCase>& info) {
    return info.param.name;
}

// The prefix becomes part of the test's name, as in
// Bounds/ExtremeRecords.Sample/length_10_profit_base, so the two groups can be filtered apart.
INSTANTIATE_TEST_SUITE_P(Bounds, ExtremeRecords, testing::ValuesIn(ExtremeCases(false)), CaseName);
// These cases are instantiated whatever the environment says; SetUp decides at run time whether
// they do any work.
INSTANTIATE_TEST_SUITE_P(Heavy, ExtremeRecords, testing::ValuesIn(ExtremeCases(true)), CaseName);

} // namespace
} // namespace zorvane::hardening

// The toy rule and model through the batch tool's sample and sweep, in-process: registered from
// their own file, they are options, sweep axes and columns like the built-in ones.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/run.h"
#include "research/estimators.h"
#include "study/price_model.h"
#include "study/rule.h"
#include "study/study.h"
#include "tests/extensions/toy_extensions.h"

namespace zorvane {
namespace {

// What one in-process run of the tool leaves behind: its exit status and the two texts it wrote,
// kept apart so that a test can parse one and print the other on failure.
struct Ran {
    int status = 0;
    std::string out, err;
};

// The arguments start at the subcommand, with no program name before it. The streams are local, so
// each run captures its own text and nothing from an earlier one.
Ran RunTool(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    Ran ran;
    ran.status = cli::run(args, out, err);
    ran.out = out.str();
    ran.err = err.str();
    return ran;
}

// The study that the command lines below have to reproduce: seed 11, 25 pairs and 60 steps match
// their --seed, --sample-volume and --length. Change a value here and in those flags together, or
// the exact comparisons fail. Everything else stays at the defaults of StudySetup.
StudySetup ToySetup(bool toyRule, bool toyModel) {
    StudySetup setup;
    setup.seed = 11;
    setup.hist.m_nSampleVolume = 25;
    setup.sim.m_nLength = 60;
    setup.rule = toyRule ? toy::kRuleName : kDefaultRuleName;
    setup.model = toyModel ? toy::kModelName : kDefaultModelName;
    return setup;
}

TEST(ToyExtensions, TheSampleCommandRunsThemAsTheStudyDoes) {
    const Ran ran = RunTool({"sample", "--rule", toy::kRuleName, "--model", toy::kModelName,
                             "--seed", "11", "--sample-volume", "25", "--length", "60", "--json"});
    // Stops the test before the parse, which would throw on output that is not JSON and hide the
    // tool's own message.
    ASSERT_EQ(ran.status, 0) << ran.err;
    const nlohmann::json json = nlohmann::json::parse(ran.out);
    EXPECT_EQ(json["parameters"]["rule"], toy::kRuleName);
    EXPECT_EQ(json["parameters"]["model"], toy::kModelName);
    const StudyResult study = RunStudy(ToySetup(true, true));
    // Exact equality of doubles, without a tolerance: the tool must run the same study from the
    // same seed and print enough digits for the parsed number to be the one computed.
    EXPECT_EQ(json["base"]["income"]["mean"].get<double>(), study.summary.base.income.mean);
    EXPECT_EQ(json["test"]["income"]["mean"].get<double>(), study.summary.test.income.mean);
    EXPECT_EQ(json["test"]["drawdown"]["variance"].get<double>(),
              study.summary.test.drawdown.variance);

    // An unknown name is refused with status 2, and the message must mention the toy rule, so the
    // names it offers include rules registered outside the library.
    const Ran unknown = RunTool({"sample", "--rule", "no-such-rule"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find(toy::kRuleName), std::string::npos) << unknown.err;
}

TEST(ToyExtensions, ASweepVariesThemAsAxesWithTheirOwnColumns) {
    // Two values on each of two axes, so the sweep has 2 x 2 = 4 combinations. The first value of
    // each has to be the default name that ToySetup falls back to.
    const std::string rules = std::string("rule=ttest,") + toy::kRuleName;
    const std::string models = std::string("model=additive,") + toy::kModelName;
    const Ran ran = RunTool({"sweep", "--vary", rules, "--vary", models, "--seed", "11",
                             "--sample-volume", "25", "--length", "60", "--threads", "2"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    std::istringstream lines(ran.out);
    std::string header;
    std::getline(lines, header);
    std::vector<std::string> columns;
    // Each pass appends an empty string before reading into it, so the read that fails at the end
    // leaves one spare: "a,b" gives "a", "b" and "".
    for (std::istringstream cells(header); std::getline(cells, columns.emplace_back(), ',');) {
    }
    // Drops that spare, so that the size of columns is the number of header cells.
    columns.pop_back();
    // Looks a column up by name, so the test does not depend on the order of the columns. A
    // missing name is reported but does not end the test: the index returned is then
    // columns.size().
    const auto column = [&](const std::string& name) {
        const auto found = std::find(columns.begin(), columns.end(), name);
        EXPECT_NE(found, columns.end()) << name;
        return static_cast<std::size_t>(found - columns.begin());
    };
    const std::size_t rule = column("rule"), model = column("model"),
                      mean = column("test_income_mean");
    int rows = 0;
    for (std::string line; std::getline(lines, line); ++rows) {
        std::vector<std::string> cells;
        // The same splitting as for the header. The spare empty cell can stay, as cells are read
        // by index only.
        for (std::istringstream row(line); std::getline(row, cells.emplace_back(), ',');) {
        }
        // The row itself says which study to run for comparison, so the order in which the sweep
        // prints its combinations does not matter.
        const bool toyRule = cells.at(rule) == toy::kRuleName;
        const bool toyModel = cells.at(model) == toy::kModelName;
        const StudyResult study = RunStudy(ToySetup(toyRule, toyModel));
        EXPECT_EQ(std::stod(cells.at(mean)), study.summary.test.income.mean) << line;
    }
    // Also catches a sweep that prints only a header, for which the loop above would check
    // nothing.
    EXPECT_EQ(rows, 4);
}

// The trend rule once more, without its fast paths: the estimators take it by its literal
// signals, as they take any rule but the trend rule itself.
class LiteralTrendRule : public Rule {
public:
    std::string_view Name() const override { return "test-literal-ttest"; }
    std::string_view Help() const override { return "the t-test rule by its signals"; }
    std::string Problem(const StudySetup& setup) const override {
        return TrendRule().Problem(setup);
    }
    RuleSettings Settings(const StudySetup& setup) const override {
        return TrendRule().Settings(setup);
    }
    // Forwards to the trend rule's own code, so the two rules cannot differ in their signals: a
    // difference in the estimates can only come from the path that the estimators take.
    int Signal(const StudySetup& setup, int index, const double* prices, int N,
               int* out) const override {
        return TrendRule().Signal(setup, index, prices, N, out);
    }
    int Positions(const StudySetup& setup, int index, const double* prices, int N,
                  int* out) const override {
        return TrendRule().Positions(setup, index, prices, N, out);
    }
    // Needed by the long-short cases below, since a rule that takes long positions only is refused
    // for them.
    bool TakesShort() const override { return true; }
};
// Built during static initialization, before the tests run, so that a setup can select the rule by
// its name alone.
const RegisterRule kLiteralTrend{std::make_unique<LiteralTrendRule>()};

// The estimate, the deflated Sharpe ratio, its variance and the Reality Check's p of two
// estimates, bit for bit.
void ExpectSameBits(const research::PairEstimate& generic, const research::PairEstimate& own) {
    // Comparing bits is stricter than == on signed zeros, which == takes as equal, and accepts two
    // identical NaNs, which == takes as different.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(generic.cscv.estimate),
              std::bit_cast<std::uint64_t>(own.cscv.estimate));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(generic.dsr.dsr),
              std::bit_cast<std::uint64_t>(own.dsr.dsr));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(generic.dsr.variance),
              std::bit_cast<std::uint64_t>(own.dsr.variance));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(generic.tests.rcP),
              std::bit_cast<std::uint64_t>(own.tests.rcP));
}

TEST(ToyExtensions, TheEstimatorsOfAnyRuleFromItsSignalsEqualTheTrendRulesOwnPath) {
    const research::CscvPlan plan(8);
    research::SnoopingOptions tests;
    tests.rc = true;
    tests.replicates = 50;
    for (const Criterion criterion : {Criterion::Income, Criterion::Ratio}) {
        for (const int seed : {3, 8}) {
            StudySetup setup;
            setup.sim.m_nLength = 120;
            Generator stream;
            stream.seed(seed);
            SeriesSource source;
            source.stream = &stream;
            // 120 steps need 121 prices, the starting one included.
            std::vector<double> prices(121);
            WalkModel().NewMaker(setup, kSampleStartPrice)->Generate(source, prices.data());
            // This call passes only the grid, with no rule named; the one below passes the whole
            // setup, from which the rule is taken.
            const auto own =
                research::EstimatePair(plan, prices.data(), 120, criterion, 5, setup.grid, &tests);
            setup.rule = "test-literal-ttest";
            const auto generic =
                research::EstimatePair(plan, prices.data(), 120, criterion, 5, setup, &tests);
            // Without this, two estimates that failed alike could pass as equal.
            ASSERT_EQ(own.cscv.status, research::CscvStatus::kOk);
            EXPECT_EQ(generic.cscv.status, own.cscv.status);
            EXPECT_EQ(generic.cscv.chosen, own.cscv.chosen);
            EXPECT_EQ(generic.cscv.overfit, own.cscv.overfit);
            ExpectSameBits(generic, own);
            EXPECT_TRUE(own.tests.valid);
        }
    }
}

// Trading long-short or at a cost, the estimators read the incomes of the rule's positions: the
// trend rule leaves its own path for the one any rule takes, and the figures move.
TEST(Trading, TheEstimatorsReadTheIncomesOfThePositionsAndTheCost) {
    const research::CscvPlan plan(8);
    research::SnoopingOptions tests;
    tests.rc = true;
    tests.replicates = 50;
    // Short positions alone, a cost alone, then both, so that a failure shows which of them the
    // paths treat differently.
    const std::vector<std::map<std::string, std::string>> tradings = {
        {{"positions", "long-short"}},
        {{"cost", "0.2"}},
        {{"positions", "long-short"}, {"cost", "0.2"}}};
    for (const auto& trading : tradings) {
        for (const Criterion criterion : {Criterion::Income, Criterion::Ratio}) {
            StudySetup setup;
            setup.sim.m_nLength = 120;
            Generator stream;
            stream.seed(8);
            SeriesSource source;
            source.stream = &stream;
            std::vector<double> prices(121);
            WalkModel().NewMaker(setup, kSampleStartPrice)->Generate(source, prices.data());
            // Taken before the extras are set, on the same prices, as the figure that trading must
            // move.
            const auto plain =
                research::EstimatePair(plan, prices.data(), 120, criterion, 5, setup, &tests);
            setup.extras = trading;
            const auto own =
                research::EstimatePair(plan, prices.data(), 120, criterion, 5, setup, &tests);
            setup.rule = "test-literal-ttest";
            const auto generic =
                research::EstimatePair(plan, prices.data(), 120, criterion, 5, setup, &tests);
            ASSERT_EQ(own.cscv.status, research::CscvStatus::kOk);
            ExpectSameBits(generic, own);
            // Guards the comparison above: if both paths ignored the extras, they would still
            // agree with each other, but also with the plain estimate.
            EXPECT_NE(std::bit_cast<std::uint64_t>(plain.dsr.variance),
                      std::bit_cast<std::uint64_t>(own.dsr.variance));
        }
    }
}

TEST(Trading, TheSampleCommandTradesLongShortAtACostAsTheStudyDoes) {
    const Ran ran = RunTool({"sample", "--rule", "ma-cross", "--positions", "long-short", "--cost",
                             "0.01", "--seed", "11", "--sample-volume", "25", "--length", "60",
                             "--fast", "2,3", "--slow", "5,8", "--json", "--pairs"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const nlohmann::json json = nlohmann::json::parse(ran.out);
    EXPECT_EQ(json["parameters"]["positions"], "long-short");
    EXPECT_EQ(json["parameters"]["cost"], "0.01");
    // Used for its seed, volume and length; the rule is replaced on the next line.
    StudySetup setup = ToySetup(false, false);
    setup.rule = "ma-cross";
    setup.extras = {
        {"positions", "long-short"}, {"cost", "0.01"}, {"fast", "2,3"}, {"slow", "5,8"}};
    const StudyResult study = RunStudy(setup);
    EXPECT_EQ(json["base"]["income"]["mean"].get<double>(), study.summary.base.income.mean);
    EXPECT_EQ(json["test"]["income"]["mean"].get<double>(), study.summary.test.income.mean);
    EXPECT_EQ(json["test"]["drawdown"]["variance"].get<double>(),
              study.summary.test.drawdown.variance);
    // Keeps the two grids and drops only the positions and the cost, so a changed mean must come
    // from the trading.
    setup.extras = {{"fast", "2,3"}, {"slow", "5,8"}};
    EXPECT_NE(RunStudy(setup).summary.test.income.mean, study.summary.test.income.mean);

    // One value below the range, one that is not finite and one outside the choices; each must be
    // refused with status 2, naming the option and what it accepts.
    for (const auto& [option, text, refusal] :
         {std::tuple{"--cost", "-0.01", "enter a finite number of at least 0"},
          std::tuple{"--cost", "nan", "enter a finite number of at least 0"},
          std::tuple{"--positions", "short", "choose long or long-short"}}) {
        const Ran bad = RunTool({"sample", "--rule", "ma-cross", option, text});
        EXPECT_EQ(bad.status, 2) << option << " " << text;
        EXPECT_NE(bad.err.find(option), std::string::npos) << bad.err;
        EXPECT_NE(bad.err.find(refusal), std::string::npos) << bad.err;
    }
    // The value itself is valid, as the ma-cross run above shows; it is the toy rule that cannot
    // take it.
    const Ran longOnly = RunTool({"sample", "--rule", toy::kRuleName, "--positions", "long-short"});
    EXPECT_EQ(longOnly.status, 2);
    EXPECT_NE(longOnly.err.find("--positions: rule toy-breakout takes long positions only"),
              std::string::npos)
        << longOnly.err;
}

TEST(ToyExtensions, TheSampleCommandGivesTheToyRuleItsEstimatorsAndReport) {
    const Ran ran =
        RunTool({"sample", "--rule", toy::kRuleName, "--seed", "11", "--sample-volume", "25",
                 "--length", "60", "--estimators", "--report", "--json", "--pairs"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    // The parse takes the whole output as one JSON document, so the report and the estimators must
    // not add loose text around it.
    const nlohmann::json json = nlohmann::json::parse(ran.out);
    EXPECT_EQ(json["pairs"].size(), 25u);
}

} // namespace
} // namespace zorvane

// The study's options of sample and sweep as the study table declares and reads them, with the
// toy rule and price model of tests/extensions linked in: --rule and --model run them and name
// them in the JSON only away from the defaults, and every refusal is the table row's own.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/tests/cli_test_support.h"
#include "study/rule.h"
#include "study/study.h"
#include "study/study_fields.h"
#include "tests/extensions/span_rule.h"
#include "tests/extensions/toy_extensions.h"

namespace zorvane::cli::test {
namespace {

using Json = nlohmann::json;

const RegisterRule kSpanRule{std::make_unique<testing_rules::SpanRule>("span-cli")};

const std::vector<std::string> kSmall = {"--seed", "3", "--sample-volume", "6", "--length", "60"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(StudyOptions, EveryRefusalOfSampleAndSweepIsTheTableRowsOwn) {
    for (const StudyField& row : StudyFields()) {
        // The seed's and the blocks' options have words of their own (the generator's range,
        // --estimators); the rest refuse text as their row does.
        if (row.name == "seed" || row.name == "cscv_blocks") {
            continue;
        }
        for (const char* command : {"sample", "sweep"}) {
            const Result result = Tool({command, row.option, "no such value"});
            EXPECT_EQ(result.status, 2) << command << " " << row.option;
            // A field that takes any text (the bootstrap's file and column) is refused as a
            // field the study's model does not have.
            const std::string refusal = row.Accepts().empty() ? row.name + ": not a field of rule"
                                                              : row.option + ": " + row.Accepts();
            EXPECT_NE(result.err.find(refusal), std::string::npos)
                << command << " " << row.option << ": " << result.err;
        }
    }
}

TEST(StudyOptions, TheDefaultRuleAndModelNamedChangeNothing) {
    for (const char* format : {"--json", "--csv=-"}) {
        const Result plain = Tool(With({"sample", format}, kSmall));
        const Result named = Tool(With(
            {"sample", format, "--rule", kDefaultRuleName, "--model", kDefaultModelName}, kSmall));
        ASSERT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(named.status, 0) << named.err;
        EXPECT_EQ(named.out, plain.out) << format;
    }
    const Result plain = Tool(With({"sample", "--json"}, kSmall));
    const Json json = Json::parse(plain.out);
    EXPECT_FALSE(json["parameters"].contains("rule"));
    EXPECT_FALSE(json["parameters"].contains("model"));

    const std::vector<std::string> sweep = {"sweep",  "--sample-volume", "4", "--length", "40",
                                            "--vary", "noise=0.1,0.2"};
    const Result rows = Tool(sweep);
    ASSERT_EQ(rows.status, 0) << rows.err;
    EXPECT_EQ(Tool(With(sweep, {"--rule", kDefaultRuleName, "--model", kDefaultModelName})).out,
              rows.out);
    const std::string header = rows.out.substr(0, rows.out.find('\n'));
    EXPECT_EQ(header.find(",rule,"), std::string::npos) << header;
    EXPECT_EQ(header.find(",model,"), std::string::npos) << header;
}

TEST(StudyOptions, AnotherRuleOrModelRunsAndIsNamed) {
    const Result model = Tool(With({"sample", "--json", "--model", toy::kModelName}, kSmall));
    ASSERT_EQ(model.status, 0) << model.err;
    const Json json = Json::parse(model.out);
    EXPECT_EQ(json["parameters"]["model"], toy::kModelName);
    EXPECT_FALSE(json["parameters"].contains("rule"));
    // The toy model's series, as RunStudy makes them.
    StudySetup setup;
    setup.seed = 3;
    setup.hist.m_nSampleVolume = 6;
    setup.sim.m_nLength = 60;
    setup.model = toy::kModelName;
    const StudyResult study = RunStudy(setup);
    EXPECT_EQ(json["base"]["income"]["mean"].get<double>(), study.summary.base.income.mean);
    EXPECT_EQ(json["test"]["drawdown"]["max"].get<double>(), study.summary.test.drawdown.max);

    const Result rule = Tool(With({"sample", "--json", "--rule", toy::kRuleName}, kSmall));
    ASSERT_EQ(rule.status, 0) << rule.err;
    const Json ruled = Json::parse(rule.out);
    EXPECT_EQ(ruled["parameters"]["rule"], toy::kRuleName);
    setup.model = kDefaultModelName;
    setup.rule = toy::kRuleName;
    EXPECT_EQ(ruled["base"]["income"]["mean"].get<double>(),
              RunStudy(setup).summary.base.income.mean);

    const Result sweep = Tool({"sweep", "--sample-volume", "4", "--length", "40", "--model",
                               toy::kModelName, "--vary", "noise=0.1,0.2"});
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    const std::string header = sweep.out.substr(0, sweep.out.find('\n'));
    EXPECT_NE(header.find(",generator,model,seed,"), std::string::npos) << header;
    EXPECT_NE(sweep.out.find("," + std::string(toy::kModelName) + ","), std::string::npos);

    const Result varied = Tool({"sweep", "--sample-volume", "4", "--length", "40", "--vary",
                                "model=" + std::string(kDefaultModelName) + "," + toy::kModelName});
    ASSERT_EQ(varied.status, 0) << varied.err;
    EXPECT_TRUE(varied.out.starts_with("sweep_id,row,model,")) << varied.out.substr(0, 80);
}

TEST(StudyOptions, TheFieldsARuleAddsAreOptionsOfItsStudiesAlone) {
    const Result run =
        Tool(With({"sample", "--json", "--rule", "span-cli", "--span", "5"}, kSmall));
    ASSERT_EQ(run.status, 0) << run.err;
    const Json json = Json::parse(run.out);
    EXPECT_EQ(json["parameters"]["rule"], "span-cli");
    EXPECT_EQ(json["parameters"]["span"], "5");
    EXPECT_EQ(json["base"]["income"]["max"].get<double>(), 0.0);
    // At its default it is not named.
    const Json plain = Json::parse(
        Tool(With({"sample", "--json", "--rule", "span-cli", "--span", "3"}, kSmall)).out);
    EXPECT_FALSE(plain["parameters"].contains("span"));

    const std::string stray = "span: not a field of rule " + std::string(kDefaultRuleName) +
                              " or model " + kDefaultModelName + "\n";
    const Result sample = Tool(With({"sample", "--span", "5"}, kSmall));
    EXPECT_EQ(sample.status, 2);
    EXPECT_EQ(sample.err, "--" + stray);
    const Result sweep = Tool({"sweep", "--span", "5"});
    EXPECT_EQ(sweep.status, 2);
    EXPECT_EQ(sweep.err, "--" + stray);
    const Result refused = Tool(With({"sample", "--rule", "span-cli", "--span", "1"}, kSmall));
    EXPECT_EQ(refused.err, "--span: enter a whole number from 2 to 9\n");
    EXPECT_NE(Tool({"sweep", "--help"}).out.find("--span K"), std::string::npos);
}

// sample refuses an option its rule and model do not have at any value, its default too (a
// value at the default leaves nothing in the setup), and the grid options beside another rule.
TEST(StudyOptions, SampleRefusesAnotherRulesOrModelsOptionsAtAnyValue) {
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--span", "3"}, "--span: not a field of rule ttest or model additive\n"},
        {{"--rule", "momentum", "--fast", "5"},
         "--fast: not a field of rule momentum or model additive\n"},
        {{"--garch-a", "0.1"}, "--garch-a: not a field of rule ttest or model additive\n"},
        {{"--rule", "ma-cross", "--windows", "3:20"}, "--windows: not a field of rule ma-cross\n"},
        {{"--rule", "breakout", "--levels", "4"}, "--levels: not a field of rule breakout\n"},
        {{"--rule", "span-cli", "--level-list", "0.1"},
         "--level-list: not a field of rule span-cli\n"},
    };
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"sample"}, {"sweep", "--out=-"}}) {
        for (const auto& c : cases) {
            const Result result = Tool(With(With(command, c.args), kSmall));
            EXPECT_EQ(result.status, 2) << command[0] << " " << c.err;
            EXPECT_EQ(result.err, c.err) << command[0];
            EXPECT_EQ(result.out, "");
        }
    }
    // A sweep's rows together: a field some row has is taken, the grid beside no t-test row is
    // not.
    const Result rows = Tool(
        With({"sweep", "--out=-", "--vary", "rule=ma-cross,momentum", "--levels", "4"}, kSmall));
    EXPECT_EQ(rows.err, "--levels: not a field of any of the rules ma-cross, momentum\n");
    const Result some =
        Tool(With({"sweep", "--out=-", "--vary", "model=additive,garch", "--garch-a", "0.1",
                   "--vary", "rule=ttest,ma-cross", "--windows", "3:20"},
                  kSmall));
    EXPECT_EQ(some.status, 0) << some.err;
    // Their own rule and model take them.
    for (const std::vector<std::string>& own :
         {std::vector<std::string>{"--rule", "span-cli", "--span", "3"},
          {"--model", "garch", "--garch-a", "0.1"},
          {"--windows", "3:20"}}) {
        const Result result = Tool(With(With({"sample"}, own), kSmall));
        EXPECT_EQ(result.status, 0) << own[1] << ": " << result.err;
    }
}

TEST(StudyOptions, RuleAndModelRefuseUnknownNamesWithTheRegisteredOnes) {
    // Every registered rule, the default first (the others in the order the program's files
    // registered them).
    const auto choices = [](const std::vector<std::string>& names) {
        std::string text;
        for (std::size_t i = 0; i < names.size(); ++i) {
            text += (i == 0 ? "" : (i + 1 == names.size() ? " or " : ", ")) + names[i];
        }
        return text;
    };
    const std::vector<std::string> names = RuleNames();
    const std::string rules = choices(names);
    // The five built-in rules, the toy one and this test's.
    EXPECT_EQ(names.size(), 7u);
    EXPECT_EQ(names.front(), kDefaultRuleName);
    const Result rule = Tool(With({"sample", "--rule", "nothing"}, kSmall));
    EXPECT_EQ(rule.status, 2);
    EXPECT_EQ(rule.err, "--rule: choose " + rules + "\n");
    const Result model = Tool({"sweep", "--model", "nothing"});
    EXPECT_EQ(model.status, 2);
    EXPECT_EQ(PriceModelNames().front(), kDefaultModelName);
    EXPECT_EQ(PriceModelNames().back(), toy::kModelName);
    EXPECT_EQ(model.err, "--model: choose " + choices(PriceModelNames()) + "\n");
    const Result help = Tool({"sample", "--help"});
    EXPECT_NE(help.out.find("--rule NAME"), std::string::npos);
    EXPECT_NE(help.out.find(toy::kRuleName), std::string::npos);
}

} // namespace
} // namespace zorvane::cli::test

// The toy rule and model through the batch tool's sample and sweep, in-process: registered from
// their own file, they are options, sweep axes and columns like the built-in ones.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/run.h"
#include "study/study.h"
#include "tests/extensions/toy_extensions.h"

namespace zorvane {
namespace {

struct Ran {
    int status = 0;
    std::string out, err;
};

Ran RunTool(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    Ran ran;
    ran.status = cli::run(args, out, err);
    ran.out = out.str();
    ran.err = err.str();
    return ran;
}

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
    ASSERT_EQ(ran.status, 0) << ran.err;
    const nlohmann::json json = nlohmann::json::parse(ran.out);
    EXPECT_EQ(json["parameters"]["rule"], toy::kRuleName);
    EXPECT_EQ(json["parameters"]["model"], toy::kModelName);
    const StudyResult study = RunStudy(ToySetup(true, true));
    EXPECT_EQ(json["base"]["income"]["mean"].get<double>(), study.summary.base.income.mean);
    EXPECT_EQ(json["test"]["income"]["mean"].get<double>(), study.summary.test.income.mean);
    EXPECT_EQ(json["test"]["drawdown"]["variance"].get<double>(),
              study.summary.test.drawdown.variance);

    const Ran unknown = RunTool({"sample", "--rule", "no-such-rule"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find(toy::kRuleName), std::string::npos) << unknown.err;
}

} // namespace
} // namespace zorvane

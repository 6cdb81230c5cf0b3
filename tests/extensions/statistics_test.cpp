// The built-in models' statistics against their formulas, with fixed seeds and stated
// tolerances, and the refusals of the built-in rules' and models' fields.
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "core/counter.h"
#include "core/random.h"
#include "study/price_model.h"
#include "study/rule.h"
#include "study/rules/masks.h"
#include "study/sample.h"
#include "study/study.h"

namespace zorvane {
namespace {

// Kurtosis here is the plain ratio of the fourth central moment to the squared second, with no 3
// subtracted, so a normal sample comes out near 3. The expected values in the tests below are on
// the same scale.
struct Moments {
    double variance;
    double kurtosis;
};

// Takes two passes, the mean first and then the powers of the deviations, and divides by n rather
// than n - 1. For 1, 2, 3, 4 the mean is 2.5, m2 is 1.25 and m4 is 2.5625, so the kurtosis is
// 2.5625 / 1.5625 = 1.64. An empty sample, or one with all values equal, divides zero by zero and
// yields NaN.
Moments MomentsOf(const std::vector<double>& x) {
    double mean = 0.0;
    for (const double v : x) {
        mean += v;
    }
    mean /= static_cast<double>(x.size());
    double m2 = 0.0;
    double m4 = 0.0;
    for (const double v : x) {
        const double d = (v - mean) * (v - mean);
        m2 += d;
        m4 += d * d;
    }
    m2 /= static_cast<double>(x.size());
    m4 /= static_cast<double>(x.size());
    return {m2, m4 / (m2 * m2)};
}

// The steps of one series of 10^6 steps with no trend, started high enough never to be cut.
std::vector<double> Steps(const StudySetup& setup, GeneratorKind generator) {
    const int N = setup.sim.m_nLength;
    // N steps join N + 1 points, the start price being the first, hence the extra element here and
    // the i + 1 in the loop that takes the differences.
    std::vector<double> prices(static_cast<std::size_t>(N) + 1);
    Generator stream;
    stream.seed(20240611);
    SeriesSource source;
    // A source is either a seeded stream or a seed with a pair number, and the unused half keeps
    // its defaults. The stream is a local that the source only points to, so it has to outlive the
    // Generate call.
    if (generator == GeneratorKind::Classic) {
        source.stream = &stream;
    } else {
        source.seed = 20240611;
        source.pair = 7;
    }
    // With noise 1 and no trend, 10^6 independent steps wander about 1000 from the start, so 1e7
    // is some 10000 standard deviations above zero. It is still small enough for a double to hold
    // prices to about 2e-9, which keeps rounding out of the differences.
    FindPriceModel(setup.model)->NewMaker(setup, 1e7)->Generate(source, prices.data());
    std::vector<double> steps(static_cast<std::size_t>(N));
    for (int i = 0; i < N; ++i) {
        steps[static_cast<std::size_t>(i)] =
            prices[static_cast<std::size_t>(i) + 1] - prices[static_cast<std::size_t>(i)];
    }
    return steps;
}

// A setup whose steps have mean zero and a target variance of 1, so that the tests can compare a
// sample variance with 1 directly. The length has to stay at 10^6 for their tolerances to hold, as
// these were chosen for that many steps.
StudySetup Flat(const char* model, std::map<std::string, std::string> extras) {
    StudySetup setup;
    setup.model = model;
    setup.extras = std::move(extras);
    setup.sim.m_nLength = 1000000;
    setup.sim.m_dNoise = 1.0;
    setup.sim.m_dAngleAverage = 0.0;
    setup.sim.m_dAngleVariation = 0.0;
    return setup;
}

// Stationary variance noise^2; kurtosis 3 (1 - (a + b)^2) / (1 - (a + b)^2 - 2 a^2) with normal
// innovations, k (1 - (a + b)^2) / (1 - (a + b)^2 - (k - 1) a^2) with innovations of kurtosis k.
// The weights keep the eighth moment finite, so that the sample kurtosis settles. Tolerances:
// about five standard errors of the estimates at 10^6 steps (their spread over 12 seeds was
// 0.003 for the variance and at most 0.014 for the kurtosis).
TEST(GarchModel, SampleVarianceAndKurtosisOfItsStepsMatchTheFormulas) {
    struct Case {
        const char* a;
        const char* b;
        const char* innovations;
        double innovationKurtosis;
    };
    // The third row's innovation kurtosis is 3 + 6 / 16 = 3.375, from the 20 degrees of freedom
    // set in the loop below. That number and the "dof" text have to change together.
    for (const Case& c : {Case{"0.05", "0.9", "normal", 3.0}, Case{"0.1", "0.8", "normal", 3.0},
                          Case{"0.05", "0.9", "student", 3.0 + 6.0 / (20.0 - 4.0)}}) {
        for (const auto generator : {GeneratorKind::Classic, GeneratorKind::Counter}) {
            SCOPED_TRACE(std::string(c.a) + " " + c.b + " " + c.innovations + " " +
                         std::to_string(static_cast<int>(generator)));
            // The weights stay text because the extras are text. The formula parses the same
            // strings, so the model and the expected value can't drift apart.
            const StudySetup setup = Flat("garch", {{"garch_a", c.a},
                                                    {"garch_b", c.b},
                                                    {"innovations", c.innovations},
                                                    {"dof", "20"}});
            // A refused setup ends the whole test here, before any series is made from weights
            // that the formula doesn't cover.
            ASSERT_EQ(StudyProblem(setup), "");
            const Moments moments = MomentsOf(Steps(setup, generator));
            const double a = std::stod(c.a);
            // This is the square of a + b, not the sum itself. For a = 0.05 and b = 0.9 it is
            // 0.9025, and the normal kurtosis becomes 3 * 0.0975 / 0.0925 = 3.16; for 0.1 and 0.8
            // it is 0.81, which gives 3 * 0.19 / 0.17 = 3.35. The student row comes to about 3.59.
            const double persistence = std::pow(a + std::stod(c.b), 2.0);
            const double k = c.innovationKurtosis;
            const double kurtosis =
                k * (1.0 - persistence) / (1.0 - persistence - (k - 1.0) * a * a);
            EXPECT_NEAR(moments.variance, 1.0, 0.015);
            EXPECT_NEAR(moments.kurtosis, kurtosis, 0.07);
        }
    }
}

// Student-t innovations scaled to unit variance: variance noise^2, kurtosis 3 + 6 / (NU - 4)
// (NU = 12 and 30 keep the eighth moment finite); normal ones kurtosis 3. Tolerances: about five
// standard errors (the spread over 12 seeds: 0.0015 for the variance, 0.011, 0.005 and 0.005
// for the kurtosis).
TEST(StudentInnovations, HaveUnitVarianceAndTheKurtosisOfTheirDegreesOfFreedom) {
    struct Case {
        const char* innovations;
        const char* dof;
        double kurtosis;
        // Set for each row, because the sample kurtosis scatters more when the tails are heavier:
        // 12 degrees of freedom get 0.06, the normal row 0.025.
        double tolerance;
    };
    for (const Case& c :
         {Case{"student", "12", 3.75, 0.06}, Case{"student", "30", 3.0 + 6.0 / 26.0, 0.03},
          Case{"normal", "12", 3.0, 0.025}}) {
        for (const char* model : {"additive", "garch"}) {
            for (const auto generator : {GeneratorKind::Classic, GeneratorKind::Counter}) {
                SCOPED_TRACE(std::string(c.innovations) + " " + c.dof + " " + model + " " +
                             std::to_string(static_cast<int>(generator)));
                std::map<std::string, std::string> extras = {{"innovations", c.innovations},
                                                             {"dof", c.dof}};
                // The two weights are added for garch alone, since the additive model has no such
                // fields; the refusal test below expects garch_a to be turned down there.
                if (std::string(model) == "garch") {
                    // No memory: the GARCH steps are the innovations times the noise.
                    extras["garch_a"] = "0";
                    extras["garch_b"] = "0";
                }
                const Moments moments = MomentsOf(Steps(Flat(model, extras), generator));
                EXPECT_NEAR(moments.variance, 1.0, 0.008);
                EXPECT_NEAR(moments.kurtosis, c.kurtosis, c.tolerance);
            }
        }
    }
}

// The geometric model's prices stay positive where the additive model's, on the same
// parameters, are cut to zero; its log steps have the noise as standard deviation.
TEST(GeometricModel, PricesArePositiveAndLogStepsHaveTheNoisesDeviation) {
    StudySetup setup;
    setup.model = "geometric";
    setup.sim.m_nLength = 1050;
    setup.sim.m_dNoise = 0.3;
    setup.sim.m_dAngleAverage = -0.005;
    setup.sim.m_dAngleVariation = 0.0;
    for (const char* innovations : {"normal", "student"}) {
        // Three degrees of freedom leave the variance finite but not the fourth moment, so this
        // test compares the deviation of the log steps and never their kurtosis.
        setup.extras = {{"innovations", innovations}, {"dof", "3"}};
        SCOPED_TRACE(innovations);
        std::vector<double> prices(1051), logSteps;
        int additiveCut = 0;
        for (int pair = 0; pair < 200; ++pair) {
            // The stream is left unset, so the seed and the pair number pick the series. Both
            // models below get the same source, and each pair number gives another series.
            SeriesSource source;
            source.seed = 99;
            source.pair = static_cast<std::uint32_t>(pair);
            FindPriceModel("geometric")
                ->NewMaker(setup, kSampleStartPrice)
                ->Generate(source, prices.data());
            for (std::size_t i = 0; i < prices.size(); ++i) {
                // Checked before the logarithm is taken, and fatal, so that a zero or infinite
                // price can't put a NaN or an infinity among the log steps and blur the failure.
                ASSERT_GT(prices[i], 0.0) << "pair " << pair << " point " << i;
                ASSERT_TRUE(std::isfinite(prices[i]));
                if (i > 0) {
                    logSteps.push_back(std::log(prices[i] / prices[i - 1]));
                }
            }
            // The additive run writes into the same prices buffer, so it has to come after the
            // geometric checks and after the log steps have been collected.
            StudySetup additive = setup;
            additive.model = "additive";
            FindPriceModel("additive")
                ->NewMaker(additive, kSampleStartPrice)
                ->Generate(source, prices.data());
            // Only the last point counts, so a series adds at most one, and only if it ends at
            // exactly zero.
            additiveCut += prices.back() == 0.0 ? 1 : 0;
        }
        // Guards against an empty success: over a quarter of the 200 additive series must end at
        // zero, which shows that these parameters really are harsh enough to test positivity.
        EXPECT_GT(additiveCut, 50);
        // 210000 log steps of sd 0.3: the sample sd within 1%.
        EXPECT_NEAR(std::sqrt(MomentsOf(logSteps).variance), 0.3, 0.003);
    }
}

TEST(BuiltInRules, DefaultGridsHaveAbout80SettingsLabelledByTheirAxes) {
    for (const char* name : {"ma-cross", "momentum", "breakout", "bollinger"}) {
        StudySetup setup;
        setup.rule = name;
        setup.sim.m_nLength = 100;
        SCOPED_TRACE(name);
        EXPECT_EQ(StudyProblem(setup), "");
        const RuleSettings settings = FindRule(name)->Settings(setup);
        EXPECT_EQ(settings.Size(), 80);
        ASSERT_EQ(settings.axes.size(), 2u);
    }
    StudySetup setup;
    setup.rule = "ma-cross";
    // Blanks around the numbers are put in on purpose. They must be accepted and must not show up
    // in the labels. Two fast and three slow windows make 2 * 3 = 6 settings, and labels 0 and 5
    // are the first and last corners of that grid.
    setup.extras = {{"fast", " 2, 3"}, {"slow", "10 ,20,30"}};
    ASSERT_EQ(StudyProblem(setup), "");
    const RuleSettings settings = FindRule("ma-cross")->Settings(setup);
    EXPECT_EQ(settings.Size(), 6);
    EXPECT_EQ(settings.Label(0), "fast = 2, slow = 10");
    EXPECT_EQ(settings.Label(5), "fast = 3, slow = 30");
}

TEST(StudyProblem, RefusesBadFieldsOfTheBuiltInRulesAndModelsNamingTheOption) {
    struct Case {
        const char* rule;
        const char* model;
        std::map<std::string, std::string> extras;
        const char* starts;
        // The step count, used by the look-back refusals. A row that leaves it out gets 100, so a
        // slow window of 200 with its look-back of 199 is too long; the momentum row sets 10 to
        // make a look-back of 10 fail.
        int N = 100;
    };
    // Each row breaks one rule and gives only the start of the message. Messages about a known
    // field begin with its option, such as --garch-a, while a key that neither the rule nor the
    // model has is reported by its raw name, garch_a.
    const std::vector<Case> cases = {
        {"ttest", "garch", {{"garch_a", "0.5"}, {"garch_b", "0.5"}}, "--garch-a: a + b must be"},
        {"ttest", "garch", {{"garch_a", "0.2"}, {"garch_b", "0.9"}}, "--garch-a: a + b must be"},
        {"ttest", "garch", {{"garch_a", "-0.1"}}, "--garch-a: enter a number from 0"},
        {"ttest", "garch", {{"garch_b", "1"}}, "--garch-b: enter a number from 0"},
        {"ttest", "garch", {{"garch_b", "nan"}}, "--garch-b: enter a number from 0"},
        {"ttest", "additive", {{"dof", "2"}}, "--dof: enter a number above 2"},
        {"ttest", "geometric", {{"dof", "1.5"}}, "--dof: enter a number above 2"},
        {"ttest", "garch", {{"dof", "five"}}, "--dof: enter a number above 2"},
        {"ttest",
         "additive",
         {{"innovations", "cauchy"}},
         "--innovations: choose normal or student"},
        {"ttest",
         "additive",
         {{"garch_a", "0.1"}},
         "garch_a: not a field of rule ttest or model additive"},
        {"ma-cross",
         "additive",
         {{"fast", "5,20"}, {"slow", "20,30"}},
         "--fast: every fast window must be shorter"},
        {"ma-cross",
         "additive",
         {{"fast", "30"}, {"slow", "10"}},
         "--fast: every fast window must be shorter"},
        {"ma-cross", "additive", {{"fast", ""}}, "--fast: enter whole numbers from 1 to 999"},
        {"ma-cross",
         "additive",
         {{"slow", "10,,20"}},
         "--slow: enter whole numbers from 2 to 1000"},
        {"ma-cross", "additive", {{"slow", "20,20"}}, "--slow: enter whole numbers from 2 to 1000"},
        {"ma-cross",
         "additive",
         {{"slow", "20,2.5"}},
         "--slow: enter whole numbers from 2 to 1000"},
        {"ma-cross", "additive", {{"slow", "20,200"}}, "--slow: the look-back 199 leaves no step"},
        {"ma-cross", "additive", {{"lookback", "3"}}, "lookback: not a field of rule ma-cross"},
        {"momentum",
         "additive",
         {{"lookback", "0"}},
         "--lookback: enter whole numbers from 1 to 1000"},
        {"momentum", "additive", {{"threshold", " "}}, "--threshold: enter numbers of at least -1"},
        {"momentum",
         "additive",
         {{"threshold", "-2"}},
         "--threshold: enter numbers of at least -1"},
        {"momentum",
         "additive",
         {{"lookback", "5,10"}},
         "--lookback: the look-back 10 leaves no step",
         10},
        {"breakout",
         "additive",
         {{"entry", "2000"}},
         "--entry: enter whole numbers from 1 to 1000"},
        {"breakout", "additive", {{"exit", ""}}, "--exit: enter whole numbers from 1 to 1000"},
        {"breakout",
         "additive",
         {{"entry", "5"}, {"exit", "100"}},
         "--exit: the look-back 100 leaves no step"},
        {"bollinger", "additive", {{"width", "-1"}}, "--width: enter numbers of at least 0"},
        {"bollinger", "additive", {{"width", "inf"}}, "--width: enter numbers of at least 0"},
        {"bollinger",
         "additive",
         {{"window", "1"}},
         "--window: enter whole numbers from 2 to 1000"},
    };
    for (const Case& c : cases) {
        StudySetup setup;
        setup.rule = c.rule;
        setup.model = c.model;
        setup.extras = c.extras;
        setup.sim.m_nLength = c.N;
        const std::string problem = StudyProblem(setup);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test; any other message gives npos.
        EXPECT_EQ(problem.rfind(c.starts, 0), 0u) << c.rule << " " << c.model << ": " << problem;
        // Running the study must refuse the same setup by throwing, so a caller who skips the
        // StudyProblem check still gets no result.
        EXPECT_THROW(RunStudy(setup), std::invalid_argument) << c.starts;
    }
}

} // namespace
} // namespace zorvane

namespace zorvane {
namespace {

// The rules' masks on every path the processor has, against the scalar comparisons: ties,
// NaNs, infinities and signed zeros, at lengths around the words' and the lanes' edges.
TEST(RuleMasks, EveryPathGivesTheScalarComparisonsBits) {
    using namespace rules::masks;
    Generator stream;
    stream.seed(3);
    const double specials[] = {0.0, -0.0, 1.0, std::nan(""), INFINITY, -INFINITY};
    // About three values in ten are specials, chosen by a second draw. The rest lie on a coarse
    // grid: u from 0.3 up to 1 gives 1.0 to 3.5 in steps of 0.5, so ties between two arrays are
    // frequent.
    const auto value = [&] {
        const double u = stream();
        return u < 0.3 ? specials[static_cast<int>(stream() * 6.0)] : std::floor(u * 8.0) * 0.5;
    };
    for (const int count : {0, 1, 3, 4, 63, 64, 65, 130, 1049}) {
        std::vector<double> a(static_cast<std::size_t>(count) + 4), b(a.size()), sd(a.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            a[i] = value();
            b[i] = value();
            sd[i] = std::fabs(value());
        }
        for (const double k : {0.0, 1.5}) {
            // Rounds up to whole 64-bit words: 0 elements need none, 64 need one, 65 need two and
            // 1049 need 17.
            const auto words = static_cast<std::size_t>(count + 63) / 64;
            Operands o;
            o.b = b.data();
            // For k = 1.5 this is 1.0, a value the arrays often hold, so the comparison with a
            // single value meets ties as well.
            o.q = k - 0.5;
            o.mean = b.data();
            o.sd = sd.data();
            o.k = k;
            // The arguments matter only through their types, which carry the enumerators as
            // compile-time constants. That lets one lambda instantiate each path's template for a
            // given pairing.
            const auto check = [&](auto compare, auto right) {
                constexpr Compare C = decltype(compare)::value;
                constexpr Right R = decltype(right)::value;
                // The outputs start as 1 and the expected words as 0, so a path that leaves a word
                // unwritten, or only adds bits to it, is caught.
                std::vector<std::uint64_t> expected(words, 0), baseline(words, 1), avx2(words, 1);
                for (int i = 0; i < count; ++i) {
                    if (Holds<C>(a[static_cast<std::size_t>(i)], RightOf<R>(o, i))) {
                        // Element i is bit i % 64 of word i / 64, so element 64 is the lowest bit
                        // of the second word. Bits past count stay 0, and as whole words are
                        // compared, a path must clear them too.
                        expected[static_cast<std::size_t>(i) / 64] |= std::uint64_t{1} << (i % 64);
                    }
                }
                MaskBaseline<C, R>(a.data(), o, count, baseline.data());
                EXPECT_EQ(baseline, expected)
                    << count << " " << static_cast<int>(C) << " " << static_cast<int>(R);
#if defined(ZORVANE_X86_LANES)
                // The processor is asked at run time, since executing instructions it lacks would
                // end the program. With AVX-512 as the widest path, this branch and the next both
                // run.
                if (WidestLanePath() != LanePath::kBaseline) {
                    MaskAvx2<C, R>(a.data(), o, count, avx2.data());
                    EXPECT_EQ(avx2, expected)
                        << count << " " << static_cast<int>(C) << " " << static_cast<int>(R);
                }
                if (WidestLanePath() == LanePath::kAvx512) {
                    std::vector<std::uint64_t> avx512(words, 1);
                    MaskAvx512<C, R>(a.data(), o, count, avx512.data());
                    EXPECT_EQ(avx512, expected)
                        << count << " " << static_cast<int>(C) << " " << static_cast<int>(R);
                }
#endif
            };
            using Above = std::integral_constant<Compare, Compare::Above>;
            using Below = std::integral_constant<Compare, Compare::Below>;
            using AtLeast = std::integral_constant<Compare, Compare::AtLeast>;
            using Array = std::integral_constant<Right, Right::Array>;
            using Value = std::integral_constant<Right, Right::Value>;
            using Band = std::integral_constant<Right, Right::Band>;
            check(Above{}, Array{});
            check(Below{}, Array{});
            check(AtLeast{}, Array{});
            check(Above{}, Value{});
            check(Below{}, Band{});
            check(AtLeast{}, Band{});
        }
    }
}

} // namespace
} // namespace zorvane

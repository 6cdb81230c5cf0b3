// Every registered rule and price model, the toy ones of this directory among them, against
// their literal versions, and through the study.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/optimize.h"
#include "core/random.h"
#include "core/series.h"
#include "study/price_model.h"
#include "study/rule.h"
#include "study/sample.h"
#include "study/study.h"
#include "study/trading.h"
#include "tests/extensions/toy_extensions.h"

namespace zorvane {
namespace {

void ExpectSameBits(const std::vector<double>& a, const std::vector<double>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i]))
            << what << " " << i << ": " << a[i] << " against " << b[i];
    }
}

std::uint64_t Bits(double x) {
    return std::bit_cast<std::uint64_t>(x);
}

// Series to score: the walk's, trending, flat and wild (cut to zero), short and long, the
// geometric model's, and a constant series, where every mean ties and every band is empty.
std::vector<std::vector<double>> SeriesFor(int N) {
    std::vector<std::vector<double>> series;
    for (const double variation : {0.01, 0.0, 0.2}) {
        StudySetup setup;
        setup.sim.m_nLength = N;
        setup.sim.m_dAngleVariation = variation;
        Generator stream;
        stream.seed(17 + N);
        SeriesSource source;
        source.stream = &stream;
        const auto maker = WalkModel().NewMaker(setup, kSampleStartPrice);
        for (int k = 0; k < 3; ++k) {
            std::vector<double> prices(static_cast<std::size_t>(N) + 1);
            maker->Generate(source, prices.data());
            series.push_back(std::move(prices));
        }
    }
    StudySetup wild;
    wild.sim.m_nLength = N;
    wild.sim.m_dNoise = 3.0;
    wild.model = "geometric";
    Generator stream;
    stream.seed(5);
    SeriesSource source;
    source.stream = &stream;
    // The additive walk cut to zero; the geometric one, and one so wild that its prices
    // overflow to infinity and fall to 0 (returns and bands of NaN, equity curves of NaN).
    for (const auto& [model, noise] : {std::pair{"additive", 3.0}, std::pair{"geometric", 0.05},
                                       std::pair{"geometric", 400.0}}) {
        std::vector<double> prices(static_cast<std::size_t>(N) + 1);
        wild.sim.m_dNoise = noise;
        FindPriceModel(model)->NewMaker(wild, kSampleStartPrice)->Generate(source, prices.data());
        series.push_back(std::move(prices));
    }
    series.emplace_back(static_cast<std::size_t>(N) + 1, 10.7);
    // Whole prices stepping by -1, 0 or +1: returns of exactly 0, closes equal to a channel's
    // high or low and to a band's mean.
    std::vector<double> steps(static_cast<std::size_t>(N) + 1, 20.0);
    for (std::size_t i = 1; i < steps.size(); ++i) {
        steps[i] = steps[i - 1] + static_cast<double>(static_cast<int>(stream() * 3.0) - 1);
    }
    series.push_back(std::move(steps));
    return series;
}

struct RuleCase {
    std::string rule;
    int N;
    std::map<std::string, std::string> extras;
};

// Every registered rule on its default grid at the default length and the longest the window
// takes, and each built-in rule on a small grid at a short length, down to a look-back that
// leaves a single slot.
std::vector<RuleCase> RuleCases() {
    std::vector<RuleCase> cases;
    for (const Rule* rule : Rules()) {
        for (const int N : {100, 1050}) {
            cases.push_back({std::string(rule->Name()), N, {}});
        }
    }
    cases.push_back({"ttest", 12, {}});
    cases.push_back({"ma-cross", 12, {{"fast", "1,2,3"}, {"slow", "4,11,12"}}});
    cases.push_back({"momentum", 12, {{"lookback", "1,11"}, {"threshold", "-1,-0.01,0,0.02"}}});
    cases.push_back({"breakout", 12, {{"entry", "1,2,11"}, {"exit", "1,4"}}});
    cases.push_back({"bollinger", 12, {{"window", "2,3,12"}, {"width", "0,1,2.5"}}});
    // Grids that fill one group of settings measured together and leave a ragged one, with
    // settings that never trade (a threshold no return reaches, a band no close falls below),
    // at lengths whose points end at, just past and just before a word of 64 steps.
    cases.push_back(
        {"momentum", 127, {{"lookback", "1,2,3,5,8,13"}, {"threshold", "-1,0,0.001,1000"}}});
    cases.push_back({"ma-cross", 128, {{"fast", "1,2,3"}, {"slow", "5,7,9,11,13,64"}}});
    cases.push_back({"breakout", 191, {{"entry", "1,2,3,63,190"}, {"exit", "1,2,62,64"}}});
    cases.push_back({"bollinger", 64, {{"window", "2,3,5,62"}, {"width", "0,0.5,1,2,1000"}}});
    // Trading long-short, at a cost, and both, for every rule that takes the positions asked.
    const std::map<std::string, std::string> tradings[] = {
        {{"positions", "long-short"}},
        {{"cost", "0.01"}},
        {{"positions", "long-short"}, {"cost", "0.25"}},
    };
    for (const Rule* rule : Rules()) {
        for (const auto& trading : tradings) {
            if (rule->TakesShort() || !trading.contains("positions")) {
                cases.push_back({std::string(rule->Name()), 100, trading});
            }
        }
    }
    cases.push_back({"momentum",
                     12,
                     {{"lookback", "1,11"},
                      {"threshold", "-1,-0.01,0,0.02"},
                      {"positions", "long-short"},
                      {"cost", "1e-3"}}});
    cases.push_back({"bollinger",
                     12,
                     {{"window", "2,3,12"}, {"width", "0,1,2.5"}, {"positions", "long-short"}}});
    return cases;
}

TEST(EveryRule, ItsScorerGivesTheLiteralScorersBits) {
    ASSERT_NE(FindRule(toy::kRuleName), nullptr);
    for (const RuleCase& c : RuleCases()) {
        const Rule* rule = FindRule(c.rule);
        ASSERT_NE(rule, nullptr) << c.rule;
        std::string trace = c.rule + " N " + std::to_string(c.N);
        for (const auto& [name, text] : c.extras) {
            trace += " " + name + " " + text;
        }
        SCOPED_TRACE(trace);
        StudySetup setup;
        setup.rule = c.rule;
        setup.sim.m_nLength = c.N;
        setup.extras = c.extras;
        if (c.rule == toy::kRuleName && c.N > 100) {
            continue; // the toy has no fast scorer worth the time
        }
        ASSERT_EQ(StudyProblem(setup), "");
        const int N = c.N;
        // The scorer a study uses: the rule's own, or with long-short or a cost the literal one.
        const auto fast = StudyScorer(*rule, setup);
        const auto literal = LiteralScorer(*rule, setup);
        const int size = rule->Settings(setup).Size();
        for (const auto& prices : SeriesFor(N)) {
            for (const Criterion criterion : {Criterion::Income, Criterion::Ratio}) {
                GridScores a, b;
                fast->ScoreAll(prices.data(), N, criterion, a);
                literal->ScoreAll(prices.data(), N, criterion, b);
                ExpectSameBits(a.income, b.income, "income");
                ExpectSameBits(a.score, b.score, "score");
                ASSERT_EQ(static_cast<int>(a.score.size()), size);
                for (int index = 0; index < size; ++index) {
                    EXPECT_EQ(Bits(fast->DrawdownOf(prices.data(), N, index)),
                              Bits(literal->DrawdownOf(prices.data(), N, index)))
                        << "drawdown of " << index;
                }
            }
            // Trade on a series other than the one scored last.
            const std::vector<double> other(prices.rbegin(), prices.rend());
            for (int index = 0; index < size; ++index) {
                double incomes[2], drawdowns[2];
                fast->Trade(other.data(), N, index, &incomes[0], &drawdowns[0]);
                literal->Trade(other.data(), N, index, &incomes[1], &drawdowns[1]);
                EXPECT_EQ(Bits(incomes[0]), Bits(incomes[1])) << "income of " << index;
                EXPECT_EQ(Bits(drawdowns[0]), Bits(drawdowns[1])) << "drawdown of " << index;
            }
        }
    }
}

struct ModelCase {
    std::string model;
    int N;
    std::map<std::string, std::string> extras;
    double lambda = 0.09;
};

// Every registered model with its defaults; each built-in one with Student-t innovations, thin
// and fat; GARCH at its edges (no memory at all, all weight on the last step).
// The bootstrap model's source: 400 prices of a walk of uneven steps, some of them large enough
// to cut a series at zero.
std::string BootstrapSource() {
    // Written once, under a name of this run's own (another tree's run may be writing its copy
    // at once), and removed when the program ends.
    struct File {
        File() {
            std::random_device random;
            path = ::testing::TempDir() + "extensions-bootstrap-" + std::to_string(random()) +
                   std::to_string(random()) + ".csv";
            std::ofstream out(path, std::ios::binary);
            out << "date,close\n";
            double price = 100.0;
            for (int i = 0; i < 400; ++i) {
                out << i << "," << price << "\n";
                price += (i % 7 == 0 ? 2.5 : -0.75) + (i % 3) * 0.125;
                price = price < 1.0 ? 1.0 : price;
            }
        }
        ~File() { std::remove(path.c_str()); }
        std::string path;
    };
    static const File file;
    return file.path;
}

std::vector<ModelCase> ModelCases() {
    std::vector<ModelCase> cases;
    for (const PriceModel* model : PriceModels()) {
        std::map<std::string, std::string> extras;
        if (model->Name() == "bootstrap") {
            extras["source"] = BootstrapSource();
        }
        for (const int N : {10, 60, 1050}) {
            cases.push_back({std::string(model->Name()), N, extras});
        }
    }
    // The bootstrap at the edges of its block length, and with one trend segment.
    for (const char* length : {"1", "3.5", "1e6"}) {
        cases.push_back(
            {"bootstrap", 500, {{"source", BootstrapSource()}, {"source_block_length", length}}});
    }
    cases.push_back({"bootstrap", 500, {{"source", BootstrapSource()}}, 0.0});
    // Its geometric form: log differences, never cut, over the same lengths and edges.
    for (const int N : {10, 60, 1050}) {
        cases.push_back(
            {"bootstrap", N, {{"source", BootstrapSource()}, {"bootstrap_of", "geometric"}}});
    }
    cases.push_back({"bootstrap",
                     500,
                     {{"source", BootstrapSource()},
                      {"bootstrap_of", "geometric"},
                      {"source_block_length", "1"}},
                     0.0});
    for (const char* model : {"additive", "geometric", "garch"}) {
        for (const char* dof : {"2.5", "4", "30"}) {
            cases.push_back({model, 60, {{"innovations", "student"}, {"dof", dof}}, 0.5});
        }
        cases.push_back({model, 1050, {{"innovations", "student"}, {"dof", "5"}}});
    }
    cases.push_back({"garch", 60, {{"garch_a", "0"}, {"garch_b", "0"}}});
    cases.push_back({"garch", 60, {{"garch_a", "0.3"}, {"garch_b", "0"}}, 0.0});
    cases.push_back({"garch", 200, {{"garch_a", "0.05"}, {"garch_b", "0.94"}}});
    return cases;
}

TEST(EveryModel, ItsMakerGivesTheLiteralSeriesAndSkipsWhatItDraws) {
    ASSERT_NE(FindPriceModel(toy::kModelName), nullptr);
    for (const ModelCase& c : ModelCases()) {
        const PriceModel* model = FindPriceModel(c.model);
        ASSERT_NE(model, nullptr) << c.model;
        StudySetup setup;
        setup.model = c.model;
        setup.sim.m_nLength = c.N;
        setup.sim.m_dLambda = c.lambda;
        setup.extras = c.extras;
        // The bootstrap draws from the counter generator alone.
        const bool counterOnly = c.model == "bootstrap";
        if (counterOnly) {
            setup.generator = GeneratorKind::Counter;
        }
        std::string trace = c.model + " N " + std::to_string(c.N);
        for (const auto& [name, text] : c.extras) {
            trace += " " + name + " " + text;
        }
        SCOPED_TRACE(trace);
        ASSERT_EQ(StudyProblem(setup), "");
        const auto maker = model->NewMaker(setup, kSampleStartPrice);
        const auto size = static_cast<std::size_t>(c.N) + 1;
        std::vector<double> fast(size), literal(size);
        for (const std::int32_t seed : {1, 12345, -7}) {
            Generator a, b, c2;
            a.seed(seed);
            b.seed(seed);
            c2.seed(seed);
            SeriesSource fromA, fromB;
            fromA.stream = &a;
            fromB.stream = &b;
            if (counterOnly) {
                EXPECT_THROW(maker->Generate(fromA, fast.data()), std::invalid_argument);
            }
            for (int k = 0; k < 3 && !counterOnly; ++k) {
                maker->Generate(fromA, fast.data());
                model->GenerateLiteral(setup, kSampleStartPrice, fromB, literal.data());
                ExpectSameBits(fast, literal, "classic");
                maker->Skip(c2, c.N);
                EXPECT_EQ(a, b);
                EXPECT_EQ(a, c2);
            }
            for (const std::uint32_t side : {kBaseSide, kTestSide}) {
                SeriesSource counter;
                counter.seed = static_cast<std::uint64_t>(seed);
                counter.pair = 3;
                counter.side = side;
                maker->Generate(counter, fast.data());
                model->GenerateLiteral(setup, kSampleStartPrice, counter, literal.data());
                ExpectSameBits(fast, literal, "counter");
            }
        }
    }
}

TEST(EveryModel, WithNormalInnovationsTheAdditiveModelIsTheSeedsWalk) {
    StudySetup setup;
    setup.sim.m_nLength = 300;
    for (const bool named : {false, true}) {
        if (named) {
            setup.extras = {{"innovations", "normal"}, {"dof", "3"}};
        }
        Generator a, b;
        a.seed(99);
        b.seed(99);
        SeriesSource source;
        source.stream = &a;
        std::vector<double> prices(301), noise(301), trend(301), walk(301);
        FindPriceModel("additive")
            ->NewMaker(setup, kSampleStartPrice)
            ->Generate(source, prices.data());
        GenBrownian(setup.sim.m_dNoise, 300, noise.data(), b);
        GenTrend(setup.sim.m_dLambda, setup.sim.m_dAngleAverage, setup.sim.m_dAngleVariation, 300,
                 trend.data(), b);
        MakePrice(noise.data(), trend.data(), 300, kSampleStartPrice, walk.data());
        ExpectSameBits(prices, walk, "walk");
    }
}

struct Literal {
    std::vector<double> baseIncome, baseDrawdown, testIncome, testDrawdown;
    std::vector<int> settings;
};

// The study step by step on one thread: the model's literal series, the rule's literal scorer,
// the first strictly best setting, else the previous pair's (classic) or the first (counter).
Literal LiteralStudy(const StudySetup& setup) {
    const Rule& rule = *FindRule(setup.rule);
    const PriceModel& model = *FindPriceModel(setup.model);
    const int N = setup.sim.m_nLength;
    const int V = setup.hist.m_nSampleVolume;
    const auto scorer = LiteralScorer(rule, setup);
    std::vector<double> base(static_cast<std::size_t>(N) + 1), test(base.size());
    Generator stream;
    stream.seed(static_cast<std::int32_t>(setup.seed));
    Literal out;
    int current = 0;
    for (int i = 0; i < V; ++i) {
        SeriesSource source;
        if (setup.generator == GeneratorKind::Classic) {
            source.stream = &stream;
        } else {
            source.seed = static_cast<std::uint64_t>(setup.seed);
            source.pair = static_cast<std::uint32_t>(i);
        }
        model.GenerateLiteral(setup, kSampleStartPrice, source, base.data());
        GridScores scores;
        scorer->ScoreAll(base.data(), N, CriterionOf(setup.sim.m_nOptimType), scores);
        const int chosen = ChooseSetting(scores);
        const int traded =
            chosen >= 0 ? chosen : (setup.generator == GeneratorKind::Classic ? current : 0);
        current = traded;
        double income = 0, drawdown = 0;
        scorer->Trade(base.data(), N, traded, &income, &drawdown);
        out.baseIncome.push_back(income);
        out.baseDrawdown.push_back(drawdown);
        source.side = kTestSide;
        model.GenerateLiteral(setup, kSampleStartPrice, source, test.data());
        scorer->Trade(test.data(), N, traded, &income, &drawdown);
        out.testIncome.push_back(income);
        out.testDrawdown.push_back(drawdown);
        out.settings.push_back(traded);
    }
    return out;
}

// Grids that fit series of 40 steps.
std::map<std::string, std::string> ShortGrid(const std::string& rule) {
    if (rule == "ma-cross") {
        return {{"fast", "2,3,5"}, {"slow", "8,13,20"}};
    }
    if (rule == "momentum") {
        return {{"lookback", "1,3,8"}, {"threshold", "0,0.01"}};
    }
    if (rule == "breakout") {
        return {{"entry", "3,8"}, {"exit", "2,5"}};
    }
    if (rule == "bollinger") {
        return {{"window", "5,10"}, {"width", "1,2"}};
    }
    return {};
}

TEST(RunStudy, RunsEveryRuleAndModelAsTheirLiteralVersionsOnAnyThreads) {
    const std::vector<std::pair<std::string, std::map<std::string, std::string>>> models = {
        {kDefaultModelName, {}},
        {toy::kModelName, {}},
        {"geometric", {{"innovations", "student"}, {"dof", "3"}}},
        {"garch", {{"garch_a", "0.2"}, {"garch_b", "0.7"}}},
    };
    for (const Rule* rule : Rules()) {
        for (const auto& [model, modelExtras] : models) {
            for (const auto generator : {GeneratorKind::Classic, GeneratorKind::Counter}) {
                for (const int criterion : {0, 1}) {
                    StudySetup setup;
                    setup.rule = std::string(rule->Name());
                    setup.model = model;
                    setup.extras = ShortGrid(setup.rule);
                    setup.extras.insert(modelExtras.begin(), modelExtras.end());
                    setup.generator = generator;
                    setup.seed = 4242;
                    setup.sim.m_nLength = 40;
                    setup.sim.m_nOptimType = criterion;
                    setup.hist.m_nSampleVolume = 30;
                    SCOPED_TRACE(setup.rule + " " + setup.model + " " +
                                 std::to_string(static_cast<int>(generator)) + " " +
                                 std::to_string(criterion));
                    ASSERT_EQ(StudyProblem(setup), "");
                    const Literal literal = LiteralStudy(setup);
                    for (const int threads : {1, 3}) {
                        Wants wants;
                        wants.threads = threads;
                        wants.settings = true;
                        const StudyResult result = RunStudy(setup, wants);
                        ASSERT_TRUE(result.Done());
                        ExpectSameBits(result.baseIncome, literal.baseIncome, "base income");
                        ExpectSameBits(result.baseDrawdown, literal.baseDrawdown, "base dd");
                        ExpectSameBits(result.testIncome, literal.testIncome, "test income");
                        ExpectSameBits(result.testDrawdown, literal.testDrawdown, "test dd");
                        EXPECT_EQ(result.settings, literal.settings);
                    }
                }
            }
        }
    }
}

// The toy observer of toy_observer.cpp, registered there by one line: the study makes it by its
// name, brings the carry-over it needs, and keeps its figures, whatever the threads, rule or
// generator; its values are the literal ones of the study's own arrays.
TEST(RunStudy, RunsAnObserverRegisteredInItsOwnFileAndKeepsItsFigures) {
    for (const bool toyRule : {false, true}) {
        for (const auto generator : {GeneratorKind::Classic, GeneratorKind::Counter}) {
            StudySetup setup;
            setup.rule = toyRule ? toy::kRuleName : kDefaultRuleName;
            setup.generator = generator;
            setup.seed = 77;
            setup.sim.m_nLength = 50;
            setup.sim.m_nOptimType = 1; // the ratio: some searches choose no setting
            setup.sim.m_dAngleVariation = 0;
            setup.hist.m_nSampleVolume = 25;
            SCOPED_TRACE(setup.rule + " " + std::to_string(static_cast<int>(generator)));
            for (const int threads : {1, 3}) {
                Wants wants;
                wants.threads = threads;
                wants.scores = true;
                wants.observe = {"toy-gap"};
                const StudyResult result = RunStudy(setup, wants);
                ASSERT_EQ(result.observed.size(), 2u);
                EXPECT_EQ(result.observed[0].name, kCarryOverObserver);
                const ObservedFigures* toy = result.Observed("toy-gap");
                ASSERT_NE(toy, nullptr);
                const std::vector<FigureHead> heads = {
                    {"toy_chose", FigureKind::Integer, "pairs"},
                    {"toy_mean_gap", FigureKind::Real, "price"},
                    {"toy_mean_logit", FigureKind::Real, "logit"}};
                EXPECT_EQ(toy->figures, heads);

                std::int64_t chose = 0;
                double gap = 0, logit = 0;
                int logits = 0;
                for (std::size_t i = 0; i < result.testIncome.size(); ++i) {
                    chose += ChooseSetting(result.baseScores[i]) >= 0 ? 1 : 0;
                    gap += result.testIncome[i] - result.baseIncome[i];
                    if (std::isfinite(result.carryOver->logits[i])) {
                        logit += result.carryOver->logits[i];
                        ++logits;
                    }
                }
                ASSERT_EQ(toy->values.size(), 3u);
                EXPECT_EQ(std::get<std::int64_t>(toy->values[0]), chose);
                EXPECT_EQ(Bits(std::get<double>(toy->values[1])), Bits(gap / 25));
                EXPECT_EQ(Bits(std::get<double>(toy->values[2])), Bits(logit / logits));
            }
        }
    }
}

TEST(RunStudy, RefusesUnknownNamesAndEndsCancelledWithNothingToTake) {
    StudySetup setup;
    setup.rule = "no-such-rule";
    EXPECT_EQ(StudyProblem(setup).rfind("rule: choose ttest", 0), 0u) << StudyProblem(setup);
    EXPECT_THROW(RunStudy(setup), std::invalid_argument);
    setup.rule = kDefaultRuleName;
    setup.model = "no-such-model";
    EXPECT_EQ(StudyProblem(setup).rfind("model: choose additive", 0), 0u) << StudyProblem(setup);

    setup.model = toy::kModelName;
    CancelToken cancel;
    cancel.Cancel();
    const StudyResult result = RunStudy(setup, {}, nullptr, &cancel);
    EXPECT_EQ(result.state, StudyState::Cancelled);
    EXPECT_TRUE(result.baseIncome.empty());
    EXPECT_TRUE(result.testIncome.empty());
}

// A series of one's own is searched as a pair's base series: the rule's literal scores and the
// first strictly best setting, for every registered rule and both criteria.
TEST(SearchSeries, ScoresAndChoosesAsTheRulesLiteralSearch) {
    for (const Rule* rule : Rules()) {
        SCOPED_TRACE(std::string(rule->Name()));
        for (const int criterion : {0, 1}) {
            StudySetup setup;
            setup.rule = std::string(rule->Name());
            setup.sim.m_nOptimType = criterion;
            // The series gives the length: the setup's is another.
            setup.sim.m_nLength = 12;
            for (const auto& prices : SeriesFor(100)) {
                const SeriesSearch search = SearchSeries(setup, prices);
                StudySetup literalSetup = setup;
                literalSetup.sim.m_nLength = 100;
                GridScores scores;
                LiteralScorer(*rule, literalSetup)
                    ->ScoreAll(prices.data(), 100, CriterionOf(criterion), scores);
                ExpectSameBits(search.scores.income, scores.income, "income");
                ExpectSameBits(search.scores.score, scores.score, "score");
                EXPECT_EQ(search.chosen, ChooseSetting(scores));
            }
        }
    }
    // Rising prices never draw down: under the ratio criterion nothing is chosen.
    StudySetup ratio;
    ratio.sim.m_nOptimType = 1;
    std::vector<double> rising(40);
    for (std::size_t t = 0; t < rising.size(); ++t) {
        rising[t] = 10.0 + static_cast<double>(t);
    }
    EXPECT_EQ(SearchSeries(ratio, rising).chosen, -1);
}

TEST(SearchSeries, RefusesAnUnknownRuleAndASeriesTooShortForItsSettings) {
    StudySetup setup;
    const std::vector<double> shortSeries(8, 10.0); // length 7: the longest window is 7
    try {
        SearchSeries(setup, shortSeries);
        ADD_FAILURE() << "a series of length 7 was searched with windows up to 7";
    } catch (const std::invalid_argument& refusal) {
        EXPECT_EQ(std::string(refusal.what()),
                  "the longest window (7) must be shorter than the length (7)");
    }
    EXPECT_THROW(SearchSeries(setup, std::vector<double>{}), std::invalid_argument);
    setup.rule = "no-such-rule";
    EXPECT_THROW(SearchSeries(setup, std::vector<double>(50, 10.0)), std::invalid_argument);
}

TEST(StudyThreads, OneThreadForAStudyTooSmallToGainAndTheAskedCountOtherwise) {
    StudySetup setup; // 80 pairs of 101 prices over 80 settings
    EXPECT_EQ(StudyThreads(setup, 0), 1);
    EXPECT_EQ(StudyThreads(setup, 6), 6);
    setup.hist.m_nSampleVolume = 4;
    EXPECT_EQ(StudyThreads(setup, 6), 4);
    setup.hist.m_nSampleVolume = 2000;
    setup.sim.m_nLength = 1050;
    EXPECT_GE(StudyThreads(setup, 0), 1);
    EXPECT_LE(StudyThreads(setup, 0), 2000);
}

} // namespace
} // namespace zorvane

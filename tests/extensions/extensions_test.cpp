// Every registered rule and price model, the toy ones of this directory among them, against
// their literal versions, and through the study.
#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/optimize.h"
#include "core/random.h"
#include "study/price_model.h"
#include "study/rule.h"
#include "study/sample.h"
#include "study/study.h"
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

// Series to score: the walk's, trending and flat, short and long.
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
        for (int k = 0; k < 4; ++k) {
            std::vector<double> prices(static_cast<std::size_t>(N) + 1);
            maker->Generate(source, prices.data());
            series.push_back(std::move(prices));
        }
    }
    return series;
}

TEST(EveryRule, ItsScorerGivesTheLiteralScorersBits) {
    ASSERT_NE(FindRule(toy::kRuleName), nullptr);
    for (const Rule* rule : Rules()) {
        SCOPED_TRACE(std::string(rule->Name()));
        for (const int N : {12, 100}) {
            StudySetup setup;
            setup.rule = std::string(rule->Name());
            setup.sim.m_nLength = N;
            ASSERT_EQ(StudyProblem(setup), "");
            const auto fast = rule->NewScorer(setup);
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
                                  Bits(literal->DrawdownOf(prices.data(), N, index)));
                        double incomes[2], drawdowns[2];
                        fast->Trade(prices.data(), N, index, &incomes[0], &drawdowns[0]);
                        literal->Trade(prices.data(), N, index, &incomes[1], &drawdowns[1]);
                        EXPECT_EQ(Bits(incomes[0]), Bits(incomes[1]));
                        EXPECT_EQ(Bits(drawdowns[0]), Bits(drawdowns[1]));
                    }
                }
            }
        }
    }
}

TEST(EveryModel, ItsMakerGivesTheLiteralSeriesAndSkipsWhatItDraws) {
    ASSERT_NE(FindPriceModel(toy::kModelName), nullptr);
    for (const PriceModel* model : PriceModels()) {
        SCOPED_TRACE(std::string(model->Name()));
        StudySetup setup;
        setup.model = std::string(model->Name());
        setup.sim.m_nLength = 60;
        const auto maker = model->NewMaker(setup, kSampleStartPrice);
        std::vector<double> fast(61), literal(61);
        for (const std::int32_t seed : {1, 12345, -7}) {
            Generator a, b, c;
            a.seed(seed);
            b.seed(seed);
            c.seed(seed);
            SeriesSource fromA, fromB;
            fromA.stream = &a;
            fromB.stream = &b;
            for (int k = 0; k < 3; ++k) {
                maker->Generate(fromA, fast.data());
                model->GenerateLiteral(setup, kSampleStartPrice, fromB, literal.data());
                ExpectSameBits(fast, literal, "classic");
                maker->Skip(c, 60);
                EXPECT_EQ(a, b);
                EXPECT_EQ(a, c);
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

TEST(RunStudy, RunsARegisteredRuleAndModelAsTheirLiteralVersionsOnAnyThreads) {
    for (const bool toyRule : {false, true}) {
        for (const bool toyModel : {false, true}) {
            for (const auto generator : {GeneratorKind::Classic, GeneratorKind::Counter}) {
                for (const int criterion : {0, 1}) {
                    StudySetup setup;
                    setup.rule = toyRule ? toy::kRuleName : kDefaultRuleName;
                    setup.model = toyModel ? toy::kModelName : kDefaultModelName;
                    setup.generator = generator;
                    setup.seed = 4242;
                    setup.sim.m_nLength = 40;
                    setup.sim.m_nOptimType = criterion;
                    setup.hist.m_nSampleVolume = 30;
                    SCOPED_TRACE(setup.rule + " " + setup.model + " " +
                                 std::to_string(static_cast<int>(generator)) + " " +
                                 std::to_string(criterion));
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

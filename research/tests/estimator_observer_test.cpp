// The estimators observer against the estimators wired by hand, step by step, as the sample,
// the sweep and the window's carry-over wired them before the observer: every pair estimated
// right after the search on its base series and the pairs summarised beside the carry-over's
// logits.
#include "research/estimator_observer.h"

#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "research/estimator_figures.h"
#include "study/figures.h"

namespace zorvane::research {
namespace {

// Runs the same study twice, once with a hand-written hook that estimates each pair and once
// through the estimators observer, and requires equal results to the bit. The hand-wired run fills
// one slot per pair during the study and summarises them once it has finished, as the summary
// needs the carry-over's logits and the test incomes. The observer's pairs, figures and order of
// running are then checked against it for several setups and thread counts. A second test covers
// options of the wrong type, a study without the observer and repeated requests.
std::uint64_t Bits(double x) {
    return std::bit_cast<std::uint64_t>(x);
}

// An integer and a real can share a bit pattern, so callers compare the alternatives' indices as
// well.
std::uint64_t Bits(const FigureValue& v) {
    return v.index() == 0 ? static_cast<std::uint64_t>(std::get<0>(v)) : Bits(std::get<1>(v));
}

// The literal version: the study with the carry-over, each pair estimated by a hook on its base
// series with the tests keyed by the study's seed and the pair's index, then the summary.
EstimatorsResult Literal(const StudySetup& setup, SnoopingOptions tests, int threads,
                         StudyResult* study) {
    // A block count of 0 stands for the default.
    const CscvPlan plan(setup.cscvBlocks > 0 ? setup.cscvBlocks : kDefaultCscvBlocks);
    const Criterion criterion = CriterionOf(setup.sim.m_nOptimType);
    // The counter generator keeps all 64 bits of the seed, while the classic one keeps the low 32,
    // widened without sign: -7 becomes 4294967289. Keying the tests any other way would change
    // their p-values.
    tests.seed = setup.generator == GeneratorKind::Counter
                     ? static_cast<std::uint64_t>(setup.seed)
                     : static_cast<std::uint32_t>(static_cast<std::int32_t>(setup.seed));
    EstimatorsResult literal;
    // Sized before the run so that each hook call writes its own slot by index and the order in
    // which pairs finish does not matter.
    literal.pairs.assign(static_cast<std::size_t>(setup.hist.m_nSampleVolume), PairEstimate{});
    Wants wants;
    wants.threads = threads;
    // Without this there would be no logits for the summary below to read.
    wants.carryOver = true;
    wants.onBaseSeries = [&](int pair, const double* prices, int chosen) {
        // Each call sets the pair's index on its own copy, since the hook captures tests by
        // reference and calls must not overwrite one another's key.
        SnoopingOptions own = tests;
        own.pair = static_cast<std::uint32_t>(pair);
        literal.pairs[static_cast<std::size_t>(pair)] =
            EstimatePair(plan, prices, setup.sim.m_nLength, criterion, chosen, setup, &own);
    };
    *study = RunStudy(setup, wants);
    // Trendless needs both the average and the variation of the angle to be exactly zero.
    const bool trendless = setup.sim.m_dAngleAverage == 0 && setup.sim.m_dAngleVariation == 0;
    literal.summary = SummarizeEstimates(plan, literal.pairs, study->carryOver->logits,
                                         study->testIncome, trendless);
    return literal;
}

// Reals go through Bits because an undefined estimate is NaN, which EXPECT_EQ would report as
// different from itself.
void ExpectSamePair(const PairEstimate& a, const PairEstimate& b) {
    EXPECT_EQ(a.cscv.status, b.cscv.status);
    EXPECT_EQ(Bits(a.cscv.estimate), Bits(b.cscv.estimate));
    EXPECT_EQ(a.cscv.chosen, b.cscv.chosen);
    EXPECT_EQ(Bits(a.dsr.dsr), Bits(b.dsr.dsr));
    EXPECT_EQ(a.dsr.withoutSharpe, b.dsr.withoutSharpe);
    EXPECT_EQ(a.searched, b.searched);
    EXPECT_EQ(a.tests.valid, b.tests.valid);
    EXPECT_EQ(Bits(a.tests.rcP), Bits(b.tests.rcP));
    EXPECT_EQ(Bits(a.tests.spa.consistent), Bits(b.tests.spa.consistent));
    EXPECT_EQ(a.tests.stepm, b.tests.stepm);
    EXPECT_EQ(Bits(a.tests.haircut.bhy.p), Bits(b.tests.haircut.bhy.p));
    EXPECT_EQ(Bits(a.tests.psr), Bits(b.tests.psr));
}

TEST(EstimatorsObserver, GivesTheHandWiredEstimatorsBitForBitOnAnyThreads) {
    SnoopingOptions all;
    all.rc = all.spa = all.stepm = all.haircut = true;
    all.replicates = 40;
    // The rows cover both criteria, both generators, default and explicit block counts, and runs
    // with and without tests. The seed 12345678901 does not fit in 32 bits, so cutting it short
    // for the counter generator would show.
    const struct {
        const char* name;
        int criterion;
        GeneratorKind generator;
        std::int64_t seed;
        int blocks;
        double variation; // 0: trendless
        bool tests;
    } cases[] = {
        {"income, classic, default blocks", 0, GeneratorKind::Classic, 3, 0, 0.01, false},
        {"ratio, classic, 8 blocks, tests", 1, GeneratorKind::Classic, -7, 8, 0.01, true},
        {"income, counter, tests, trendless", 0, GeneratorKind::Counter, 12345678901, 8, 0, true},
        {"ratio, counter, 4 blocks", 1, GeneratorKind::Counter, 9, 4, 0.05, false},
    };
    for (const auto& c : cases) {
        // One thread and three must both match the literal run; 14 pairs do not divide evenly
        // among three.
        for (const int threads : {1, 3}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            StudySetup setup;
            setup.seed = c.seed;
            setup.generator = c.generator;
            // With 8 blocks, 90 steps give 11 per block and leave the first 2 out.
            setup.sim.m_nLength = 90;
            setup.sim.m_nOptimType = c.criterion;
            setup.sim.m_dAngleVariation = c.variation;
            setup.hist.m_nSampleVolume = 14;
            setup.cscvBlocks = c.blocks;
            const SnoopingOptions tests = c.tests ? all : SnoopingOptions{};
            StudyResult plain;
            const EstimatorsResult literal = Literal(setup, tests, threads, &plain);

            Wants wants;
            wants.threads = threads;
            WantEstimators(wants, tests);
            const StudyResult result = RunStudy(setup, wants);
            const EstimatorsResult* observed = EstimatorsOf(result);
            ASSERT_NE(observed, nullptr);
            ASSERT_EQ(observed->pairs.size(), literal.pairs.size());
            for (std::size_t i = 0; i < literal.pairs.size(); ++i) {
                SCOPED_TRACE("pair " + std::to_string(i));
                ExpectSamePair(observed->pairs[i], literal.pairs[i]);
            }
            EXPECT_EQ(observed->summary.truth.any, c.tests);
            // The setup leaves the average angle at its default, so this also relies on that
            // default being zero.
            EXPECT_EQ(observed->summary.truth.trendless, c.variation == 0);

            // Its figures: the estimators' table and, with tests, the truth table's.
            std::vector<FigureHead> heads = HeadsOf(EstimatorFigures());
            std::vector<FigureValue> values;
            // Expected values come from the literal summary, not the observed one, so an error in
            // the observer's summary cannot cancel out here.
            AppendFigureValues(values, EstimatorFigures(), literal.summary);
            if (c.tests) {
                const FigureTable<TruthTable> truth = TruthFigures(tests);
                // Truth figures follow the estimators' own, in heads and values alike, as both
                // lists are compared by position.
                for (FigureHead& head : HeadsOf(truth)) {
                    heads.push_back(std::move(head));
                }
                AppendFigureValues(values, truth, literal.summary.truth);
            }
            const ObservedFigures* figures = result.Observed(kEstimatorsObserver);
            ASSERT_NE(figures, nullptr);
            EXPECT_EQ(figures->figures, heads);
            ASSERT_EQ(figures->values.size(), values.size());
            for (std::size_t i = 0; i < values.size(); ++i) {
                SCOPED_TRACE(heads[i].name);
                EXPECT_EQ(figures->values[i].index(), values[i].index());
                EXPECT_EQ(Bits(figures->values[i]), Bits(values[i]));
            }
            // The carry-over it needs ran first, and the study's arrays are the plain study's.
            ASSERT_EQ(result.observed.size(), 2u);
            // The test asked only for the estimators, yet the carry-over has its own entry, and it
            // has to come first because the summary uses its logits.
            EXPECT_EQ(result.observed[0].name, kCarryOverObserver);
            ASSERT_EQ(result.testIncome.size(), plain.testIncome.size());
            for (std::size_t i = 0; i < plain.testIncome.size(); ++i) {
                EXPECT_EQ(Bits(result.testIncome[i]), Bits(plain.testIncome[i]));
            }
        }
    }
}

TEST(EstimatorsObserver, RefusesOptionsOfAnotherTypeAndIsFoundOnlyWhenItRan) {
    StudySetup setup;
    setup.sim.m_nLength = 60;
    setup.hist.m_nSampleVolume = 4;
    Wants wants;
    wants.observe = {kEstimatorsObserver};
    // A string where SnoopingOptions is expected must make the study throw, not run with default
    // tests.
    wants.observerOptions[kEstimatorsObserver] = std::string("rc");
    EXPECT_THROW(RunStudy(setup, wants), std::invalid_argument);
    const StudyResult plain = RunStudy(setup, Wants{});
    EXPECT_EQ(EstimatorsOf(plain), nullptr);
    // Asked for twice, it runs once, with the tests asked last.
    Wants twice;
    WantEstimators(twice);
    SnoopingOptions rc;
    rc.rc = true;
    rc.replicates = 20;
    WantEstimators(twice, rc);
    // The second request replaces the options without adding the name again.
    EXPECT_EQ(twice.observe, std::vector<std::string>{kEstimatorsObserver});
    const StudyResult tested = RunStudy(setup, twice);
    ASSERT_NE(EstimatorsOf(tested), nullptr);
    // The first request asked for no tests, so this holds only if the second one's options were
    // used.
    EXPECT_TRUE(EstimatorsOf(tested)->summary.truth.any);
}

} // namespace
} // namespace zorvane::research

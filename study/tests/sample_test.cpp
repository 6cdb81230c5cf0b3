/*
 * Checks RunSample bit for bit against literal, step-by-step versions of the same sample, for the
 * classic stream and for the counter generator. A Params case goes through Compute or Counter into
 * a Result, and ExpectIdentical compares two Results. A Recorder copies what an observer is shown
 * of each pair, so that ExpectObserved can score those prices again after the run. The remaining
 * tests pin down the number of draws, the progress calls, refused input and cancellation.
 */
#include "study/sample.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/optimize.h"
#include "core/random.h"
#include "core/reference/literal.h"
#include "core/scoring.h"
#include "core/series.h"
#include "core/signal.h"
#include "study/reference/sample_literal.h"
#include "study/statistics.h"

namespace zorvane {
namespace {

// The cases override single fields with designated initializers, which C++ accepts only in
// declaration order. Moving a field here breaks cases such as {.N = 10, .V = 60, .criterion =
// ...}.
struct Params {
    double noise = 0.1;
    double lambda = 0.09;
    double angleAverage = 0.0;
    double angleVariation = 0.01;
    int N = 100;
    int V = 20;
    Criterion criterion = Criterion::Income;
    SettingGrid grid = DefaultGrid();
};

SettingGrid Grid(int minWindow, int maxWindow, std::vector<double> levels) {
    SettingGrid grid;
    grid.minWindow = minWindow;
    grid.maxWindow = maxWindow;
    grid.levels = std::move(levels);
    return grid;
}

// What an observer saw of each pair, by pair index.
class Recorder : public PairObserver {
public:
    // All V slots exist from the start and the vector does not grow afterwards. Observe writes
    // only to the slot of its own pair, so calls for different pairs touch no common element.
    Recorder(int V, bool scores) : scores_(scores), seen_(static_cast<std::size_t>(V)) {}

    // The view is kept for its plain values. The prices and scores it points to are copied into
    // the vectors, and the checks after the run read those copies instead of following the view's
    // pointers.
    struct Seen {
        int calls = 0;
        PairView view;
        std::vector<double> basePrices, testPrices;
        GridScores baseScores, testScores;
    };

    bool WantsScores() const override { return scores_; }
    void Observe(const PairView& pair) override {
        // at() throws for an index outside the sample, so a wrong pair index shows up instead of
        // writing past the slots.
        Seen& seen = seen_.at(static_cast<std::size_t>(pair.index));
        ++seen.calls;
        seen.view = pair;
        // A series of N steps has N + 1 prices, the start included.
        seen.basePrices.assign(pair.basePrices, pair.basePrices + pair.N + 1);
        seen.testPrices.assign(pair.testPrices, pair.testPrices + pair.N + 1);
        if (scores_) {
            seen.baseScores = *pair.baseScores;
            seen.testScores = *pair.testScores;
        } else {
            EXPECT_EQ(pair.baseScores, nullptr);
        }
    }
    const std::vector<Seen>& seen() const { return seen_; }

private:
    bool scores_;
    std::vector<Seen> seen_;
};

// The four result series and the per-pair extras of one sample.
struct Result {
    std::vector<double> baseIncome, baseDrawdown, testIncome, testDrawdown;
    std::vector<int> windows;
    std::vector<double> levels;
    std::vector<GridScores> baseScores, testScores;
    // The generator as the run left it. Equal states mean that two runs took the same number of
    // draws from the stream, even if the results alone would not show a difference.
    Generator after;
};

template <class Run>
Result Compute(Run run, const Params& p, std::uint32_t seed, int threads, bool scores,
               PairObserver* observer = nullptr) {
    // The function to run is a parameter so that RunSample and the literal version get the same
    // seed, options and buffers; whatever differs in the Result then comes from the algorithm.
    Result r;
    const auto count = static_cast<std::size_t>(p.V);
    // Filled with -1 so that a pair the run skips leaves a trace in its slots, which the
    // comparison with the other Result then brings out.
    r.baseIncome.assign(count, -1);
    r.baseDrawdown.assign(count, -1);
    r.testIncome.assign(count, -1);
    r.testDrawdown.assign(count, -1);
    Generator gen;
    gen.seed(static_cast<std::int32_t>(seed));
    SampleOptions options;
    options.threads = threads;
    options.generator = &gen;
    options.windows = &r.windows;
    options.levels = &r.levels;
    options.grid = p.grid;
    // The score lists are handed over only on request. Without them the lists in the Result stay
    // empty, and ExpectIdentical checks that they did.
    if (scores) {
        options.baseScores = &r.baseScores;
        options.testScores = &r.testScores;
    }
    if (observer != nullptr) {
        options.observers.push_back(observer);
    }
    run(p.noise, p.lambda, p.angleAverage, p.angleVariation, r.baseIncome.data(),
        r.baseDrawdown.data(), r.testIncome.data(), r.testDrawdown.data(), p.N, p.V, p.criterion,
        options);
    r.after = gen;
    return r;
}

Result Fast(const Params& p, std::uint32_t seed, int threads, bool scores,
            PairObserver* observer = nullptr) {
    return Compute(RunSample, p, seed, threads, scores, observer);
}

// One thread, with scores kept in every call: ExpectPreviousSettingRule and PairsWithoutChoice
// work out each pair's choice from them.
Result Literal(const Params& p, std::uint32_t seed) {
    return Compute(reference::RunSampleLiteral, p, seed, 1, true);
}

// Bit patterns make the comparison exact: a NaN matches the same NaN, and 0.0 does not match -0.0.
// Plain == on the vectors would get both of these the other way round.
std::vector<std::uint64_t> Bits(const std::vector<double>& values) {
    std::vector<std::uint64_t> bits;
    for (double v : values) {
        bits.push_back(std::bit_cast<std::uint64_t>(v));
    }
    return bits;
}

template <std::size_t n> std::vector<std::uint64_t> Bits(const std::array<double, n>& values) {
    return Bits(std::vector<double>(values.begin(), values.end()));
}

void ExpectIdentical(const Result& expected, const Result& actual, bool scores) {
    EXPECT_EQ(Bits(actual.baseIncome), Bits(expected.baseIncome));
    EXPECT_EQ(Bits(actual.baseDrawdown), Bits(expected.baseDrawdown));
    EXPECT_EQ(Bits(actual.testIncome), Bits(expected.testIncome));
    EXPECT_EQ(Bits(actual.testDrawdown), Bits(expected.testDrawdown));
    EXPECT_EQ(actual.windows, expected.windows);
    EXPECT_EQ(Bits(actual.levels), Bits(expected.levels));
    EXPECT_EQ(actual.after.state(), expected.after.state());
    // The literal Result has scores in either case, so with scores false its lists are ignored and
    // only their absence from the actual one is checked.
    if (!scores) {
        EXPECT_TRUE(actual.baseScores.empty());
        return;
    }
    // Asserted because the loop indexes both Results by the expected length.
    ASSERT_EQ(actual.baseScores.size(), expected.baseScores.size());
    ASSERT_EQ(actual.testScores.size(), expected.testScores.size());
    for (std::size_t i = 0; i < expected.baseScores.size(); ++i) {
        SCOPED_TRACE("pair " + std::to_string(i));
        EXPECT_EQ(Bits(actual.baseScores[i].income), Bits(expected.baseScores[i].income));
        EXPECT_EQ(Bits(actual.baseScores[i].score), Bits(expected.baseScores[i].score));
        EXPECT_EQ(Bits(actual.testScores[i].income), Bits(expected.testScores[i].income));
        EXPECT_EQ(Bits(actual.testScores[i].score), Bits(expected.testScores[i].score));
    }
}

struct Case {
    const char* name;
    std::uint32_t seed;
    Params params;
};

// Each pair is traded with its own choice, else the previous pair's setting, else the grid's
// first (3 / 0.005 by default), and on both series with that one setting: the test series is
// not searched.
void ExpectPreviousSettingRule(const Result& r, const SettingGrid& grid) {
    // Lives outside the loop because a pair without a choice inherits from the one before. Choices
    // of -1, 12, -1, 7 trade the settings 0, 12, 12, 7.
    int setting = 0; // the grid's first setting
    for (std::size_t i = 0; i < r.windows.size(); ++i) {
        const int index = ChooseSetting(r.baseScores[i]);
        if (index >= 0) {
            setting = index;
        }
        EXPECT_EQ(r.windows[i], grid.WindowOf(setting)) << "pair " << i;
        EXPECT_EQ(r.levels[i], grid.LevelOf(setting)) << "pair " << i;
        const auto k = static_cast<std::size_t>(setting);
        // The score surface already holds the income of every setting, so the traded income must
        // be its cell k. Reading the test income from the same k shows that the base side's
        // setting was carried over.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(r.baseIncome[i]),
                  std::bit_cast<std::uint64_t>(r.baseScores[i].income[k]))
            << "pair " << i;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(r.testIncome[i]),
                  std::bit_cast<std::uint64_t>(r.testScores[i].income[k]))
            << "pair " << i;
    }
}

// The observer saw every pair once, with the sample's own results, the setting it was traded
// with and, when it asked, the surfaces of the very series the pair was made of.
void ExpectObserved(const Result& r, const Recorder& recorder, const SettingGrid& grid,
                    Criterion criterion, bool scores) {
    ASSERT_EQ(recorder.seen().size(), r.windows.size());
    // Scores the copied prices once more with a workspace of its own, independent of what the run
    // kept. The workspace must be built for the same grid, or its settings would not line up with
    // the run's.
    OptimizerWorkspace workspace(grid);
    for (std::size_t i = 0; i < r.windows.size(); ++i) {
        SCOPED_TRACE("observed pair " + std::to_string(i));
        const Recorder::Seen& seen = recorder.seen()[i];
        ASSERT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.view.index, static_cast<int>(i));
        // The Result keeps no setting index, so the traded index is turned into window and level
        // before the comparison.
        EXPECT_EQ(grid.WindowOf(seen.view.traded), r.windows[i]);
        EXPECT_EQ(grid.LevelOf(seen.view.traded), r.levels[i]);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(seen.view.baseIncome),
                  std::bit_cast<std::uint64_t>(r.baseIncome[i]));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(seen.view.testDrawdown),
                  std::bit_cast<std::uint64_t>(r.testDrawdown[i]));
        GridScores base, test;
        workspace.ScoreAll(seen.basePrices.data(), seen.view.N, criterion, base);
        workspace.ScoreAll(seen.testPrices.data(), seen.view.N, criterion, test);
        // chose tells a setting found by the pair's own search from an inherited one. It is
        // checked against a new search of the base prices, since the traded index alone looks the
        // same in both cases.
        EXPECT_EQ(seen.view.chose, ChooseSetting(base) >= 0);
        if (scores) {
            EXPECT_EQ(Bits(seen.baseScores.score), Bits(base.score));
            EXPECT_EQ(Bits(seen.testScores.income), Bits(test.income));
        }
        // Runs without kept scores have nothing to compare here; their surfaces were checked above
        // only if the observer asked for them.
        if (!r.baseScores.empty()) {
            EXPECT_EQ(Bits(r.baseScores[i].score), Bits(base.score));
            EXPECT_EQ(Bits(r.testScores[i].score), Bits(test.score));
        }
    }
}

// Reads the kept base scores, so it needs a Result computed with them: with none kept it has
// nothing to count and returns 0.
int PairsWithoutChoice(const Result& r) {
    int none = 0;
    for (const GridScores& scores : r.baseScores) {
        none += ChooseSetting(scores) < 0 ? 1 : 0;
    }
    return none;
}

TEST(RunSample, EqualsTheLiteralAlgorithmForAnyThreadCount) {
    // Each case states only what differs from the defaults in Params. The short series with the
    // ratio criterion are there for pairs that choose nothing and so depend on the pair before,
    // which is the hard part to keep right across threads.
    const Case cases[] = {
        {"defaults, income", 1, {}},
        {"defaults, ratio", 7, {.V = 24, .criterion = Criterion::Ratio}},
        {"N = 10, ratio: many pairs choose none",
         1,
         {.N = 10, .V = 60, .criterion = Criterion::Ratio}},
        {"N = 10, ratio, other seed", 1234567, {.N = 10, .V = 45, .criterion = Criterion::Ratio}},
        {"N = 10, income", 4, {.N = 10, .V = 30}},
        {"lambda 1000", 5, {.lambda = 1000, .N = 60, .V = 12, .criterion = Criterion::Ratio}},
        {"lambda 0", 6, {.lambda = 0, .N = 60, .V = 12}},
        {"lambda 0, ratio", 16, {.lambda = 0, .N = 60, .V = 12, .criterion = Criterion::Ratio}},
        {"noise 0",
         8,
         {.noise = 0, .angleAverage = 0.01, .N = 80, .V = 12, .criterion = Criterion::Ratio}},
        {"V = 1", 9, {.N = 50, .V = 1, .criterion = Criterion::Ratio}},
        {"prices cut to zero",
         10,
         {.noise = 0.5, .angleAverage = -0.2, .V = 10, .criterion = Criterion::Ratio}},
        {"large noise", 0x7fffffff, {.noise = 5, .lambda = 0.5, .N = 120, .V = 10}},
        {"windows 2:9, 5 levels, ratio",
         11,
         {.N = 12, .V = 40, .criterion = Criterion::Ratio, .grid = Grid(2, 9, EvenLevels(5))}},
        {"listed levels", 12, {.N = 80, .V = 15, .grid = Grid(4, 6, {0.5, 0.01, 0.01, 1.0, 0.2})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Computed once per case, since the literal run does not depend on the thread count. It is
        // first held to the setting rule itself, so that the runs below are compared with
        // something already checked.
        const Result literal = Literal(c.params, c.seed);
        ExpectPreviousSettingRule(literal, c.params.grid);
        for (int threads : {1, 2, 3, 8}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            // New recorders for every thread count, because ExpectObserved requires exactly one
            // call per pair and a reused one would go on counting.
            Recorder withScores(c.params.V, true), without(c.params.V, false);
            const Result kept = Fast(c.params, c.seed, threads, true, &withScores);
            ExpectIdentical(literal, kept, true);
            ExpectObserved(kept, withScores, c.params.grid, c.params.criterion, true);
            // The second run drops the scores in both the options and the observer. The results
            // must stay the same when the surfaces are not asked for.
            const Result plain = Fast(c.params, c.seed, threads, false, &without);
            ExpectIdentical(literal, plain, false);
            ExpectObserved(plain, without, c.params.grid, c.params.criterion, false);
        }
    }
}

TEST(RunSample, SeriesComeFromTheStreamInPairOrderAtTenPointSeven) {
    // Per pair: base noise, base trend, test noise, test trend, every price from 10.7.
    const Params p{.N = 60, .V = 2, .criterion = Criterion::Ratio};
    const Result r = Literal(p, 31);
    Generator gen;
    gen.seed(31);
    const std::size_t size = static_cast<std::size_t>(p.N) + 1;
    std::vector<double> noise(size), trend(size), prices(size);
    // One generator runs through all the loops without being seeded again, so the order of the
    // calls is itself under test: swapping noise and trend, or the two sides, would shift all the
    // later draws.
    for (std::size_t i = 0; i < 2; ++i) {
        for (const GridScores* expected : {&r.baseScores[i], &r.testScores[i]}) {
            GenBrownian(p.noise, p.N, noise.data(), gen);
            GenTrend(p.lambda, p.angleAverage, p.angleVariation, p.N, trend.data(), gen);
            MakePrice(noise.data(), trend.data(), p.N, 10.7, prices.data());
            GridScores scores;
            reference::ScoreAllLiteral(prices.data(), p.N, p.criterion, scores);
            EXPECT_EQ(Bits(scores.income), Bits(expected->income)) << "pair " << i;
            EXPECT_EQ(Bits(scores.score), Bits(expected->score)) << "pair " << i;
        }
    }
    // Nothing more was drawn than these four series per pair: the hand-driven generator ends where
    // the run's did.
    EXPECT_EQ(gen, r.after);
}

// The per-pair call on the base series: once per pair, on any thread, with the pair's base prices
// and the search's own choice (-1 where the pair is traded with the setting before), and the
// results unchanged by it.
TEST(RunSample, ReportsEveryBaseSeriesOnce) {
    for (const Params& p :
         {Params{.N = 10, .V = 40, .criterion = Criterion::Ratio}, Params{.N = 60, .V = 9}}) {
        const Result literal = Literal(p, 3);
        for (int threads : {1, 4}) {
            SCOPED_TRACE(threads);
            const auto count = static_cast<std::size_t>(p.V);
            // chosen starts at -2, which is neither a setting nor the -1 of a search without a
            // choice, so a pair that was not reported cannot pass for one that chose none.
            std::vector<int> calls(count, 0), chosen(count, -2);
            std::vector<GridScores> seen(count);
            Result r;
            r.baseIncome.assign(count, 0);
            r.baseDrawdown.assign(count, 0);
            r.testIncome.assign(count, 0);
            r.testDrawdown.assign(count, 0);
            Generator gen;
            gen.seed(3);
            SampleOptions options;
            options.threads = threads;
            options.generator = &gen;
            // May run on a worker thread, so it writes only to the elements of its own pair. The
            // prices are scored inside the call, which avoids relying on the pointer afterwards.
            options.onBaseSeries = [&](int pair, const double* prices, int choice) {
                const auto i = static_cast<std::size_t>(pair);
                ++calls[i];
                chosen[i] = choice;
                reference::ScoreAllLiteral(prices, p.N, p.criterion, seen[i]);
            };
            RunSample(p.noise, p.lambda, p.angleAverage, p.angleVariation, r.baseIncome.data(),
                      r.baseDrawdown.data(), r.testIncome.data(), r.testDrawdown.data(), p.N, p.V,
                      p.criterion, options);
            EXPECT_EQ(Bits(r.baseIncome), Bits(literal.baseIncome));
            EXPECT_EQ(Bits(r.testDrawdown), Bits(literal.testDrawdown));
            for (std::size_t i = 0; i < count; ++i) {
                EXPECT_EQ(calls[i], 1) << i;
                EXPECT_EQ(Bits(seen[i].score), Bits(literal.baseScores[i].score)) << i;
                // The choice reported is the search's own, so it is compared with ChooseSetting
                // alone and not with the setting traded, which differs where a pair falls back.
                EXPECT_EQ(chosen[i], ChooseSetting(literal.baseScores[i])) << i;
            }
        }
    }
}

TEST(RunSample, ShortRatioCaseReallyFallsBack) {
    // Guards the differential test above: its N = 10 ratio case must exercise the rule.
    const Result r = Literal({.N = 10, .V = 60, .criterion = Criterion::Ratio}, 1);
    const int none = PairsWithoutChoice(r);
    // Of the 60 pairs some must fall back and some must choose. With all or none of them falling
    // back, the inheritance from pair to pair would hardly be tried.
    EXPECT_GT(none, 5);
    EXPECT_LT(none, 55);
    EXPECT_LT(ChooseSetting(r.baseScores[0]), 0) << "the first pair should test the fallback";
    // And so must the grid case: runs of pairs without a choice wait on one another.
    const Result g = Literal(
        {.N = 12, .V = 40, .criterion = Criterion::Ratio, .grid = Grid(2, 9, EvenLevels(5))}, 11);
    EXPECT_GT(PairsWithoutChoice(g), 3);
}

TEST(RunSample, ConsumesFourSeriesWorthOfDrawsPerPair) {
    // With lambda 1000 every gap is one step: K = N, so a pair takes 2 x (N + 2N) draws.
    const Params p{.lambda = 1000, .N = 40, .V = 7};
    Generator expected;
    expected.seed(99);
    // With N = 40 a pair takes 6 x 40 = 240 draws, so 7 pairs take 1680. Advancing a fresh
    // generator by that many must land on the state both versions leave behind, with one thread
    // and with three.
    expected.advance(6ull * 40 * 7);
    EXPECT_EQ(Literal(p, 99).after, expected);
    EXPECT_EQ(Fast(p, 99, 3, false).after, expected);
}

// There is no stream to fall back on: the classic generator without one is refused before any
// pair or progress call.
TEST(RunSample, ClassicWithoutAStreamIsRefused) {
    std::vector<double> a(3), b(3), c(3), d(3);
    SampleOptions options;
    options.threads = 2;
    EXPECT_THROW(RunSample(0.1, 0.09, 0.0, 0.01, a.data(), b.data(), c.data(), d.data(), 20, 3,
                           Criterion::Income, options),
                 std::invalid_argument);
    // The vector was filled with zeros when it was made, so unchanged zeros show that nothing was
    // written before the throw.
    EXPECT_EQ(a, std::vector<double>(3, 0.0));
}

TEST(RunSample, RisingPricesNeverDeclineAndTheRatioFallsBack) {
    // No noise, every slope 0.01: each series rises steadily, so no equity curve ever falls.
    const Params rising{.noise = 0, .angleAverage = 0.01, .angleVariation = 0, .N = 50, .V = 3};
    for (const Criterion criterion : {Criterion::Income, Criterion::Ratio}) {
        SCOPED_TRACE("criterion " + std::to_string(OptimTypeOf(criterion)));
        // A copy, so that setting the criterion leaves the shared case as it was for the next
        // pass.
        Params p = rising;
        p.criterion = criterion;
        const Result r = Fast(p, 17, 2, true);
        for (int i = 0; i < p.V; ++i) {
            // A drawdown of exactly 0 is what leaves the ratio without a divisor, and with it the
            // search without a choice under the ratio criterion.
            EXPECT_EQ(r.baseDrawdown[static_cast<std::size_t>(i)], 0);
            EXPECT_EQ(r.testDrawdown[static_cast<std::size_t>(i)], 0);
            EXPECT_GT(r.baseIncome[static_cast<std::size_t>(i)], 0);
            EXPECT_GT(r.testIncome[static_cast<std::size_t>(i)], 0);
        }
        if (criterion == Criterion::Ratio) {
            // Every setting scores -100000, so the grid's first setting is used throughout.
            EXPECT_EQ(PairsWithoutChoice(r), p.V);
            EXPECT_EQ(r.windows, (std::vector<int>{3, 3, 3}));
            EXPECT_EQ(r.levels, (std::vector<double>{0.005, 0.005, 0.005}));
        }
        SampleSummary s;
        SummarizeSample(r.baseIncome.data(), r.baseDrawdown.data(), r.testIncome.data(),
                        r.testDrawdown.data(), p.V, 4, s);
        // No pair has a drawdown to divide by, so the summary counts no ratio at all, and its mean
        // is NaN rather than 0.
        EXPECT_EQ(s.base.ratioCount, 0);
        EXPECT_TRUE(std::isnan(s.base.ratio.mean));
    }
}

// Writes each progress call down as text, so that order and arguments can be compared as one list.
// The constructing thread counts as the caller, so a sink must be made on the thread that calls
// RunSample. otherThread, once set, stays set, however many correct calls follow.
class RecordingSink : public ProgressSink {
public:
    void BeginProgress(int from, int to) override {
        Record("begin " + std::to_string(from) + " " + std::to_string(to));
    }
    void ShowProgress(int bShow) override { Record("show " + std::to_string(bShow)); }
    void StepProgress() override { Record("step"); }

    std::vector<std::string> calls;
    bool otherThread = false;

private:
    void Record(std::string call) {
        otherThread = otherThread || std::this_thread::get_id() != caller_;
        calls.push_back(std::move(call));
    }
    std::thread::id caller_ = std::this_thread::get_id();
};

// For V = 1 this is begin 0 1, show 1, step, show 0. For V = -3 the begin call still carries the
// -3, there are no steps, and show 1 and show 0 still come as a pair.
std::vector<std::string> ExpectedCalls(int V) {
    std::vector<std::string> calls = {"begin 0 " + std::to_string(V), "show 1"};
    for (int i = 0; i < V; ++i) { // none for V <= 0
        calls.push_back("step");
    }
    calls.push_back("show 0");
    return calls;
}

TEST(RunSample, ProgressCallsComeInOrderFromTheCallingThread) {
    for (const Criterion criterion : {Criterion::Income, Criterion::Ratio}) {
        for (int threads : {1, 3, 8}) {
            SCOPED_TRACE("criterion " + std::to_string(OptimTypeOf(criterion)) + ", threads " +
                         std::to_string(threads));
            for (int V : {80, 1, 0, -3}) {
                SCOPED_TRACE("V " + std::to_string(V));
                const auto count = static_cast<std::size_t>(V > 0 ? V : 0);
                // One block holds the four result arrays end to end with one element to spare. The
                // mark -7.5 in that last element shows a write past the fourth array. For V <= 0
                // the block is just this element, and all four pointers lead to it.
                std::vector<double> out(4 * count + 1, -7.5);
                RecordingSink sink;
                Generator gen(12345);
                SampleOptions options;
                options.threads = threads;
                options.generator = &gen;
                options.progress = &sink;
                RunSample(0.1, 0.09, 0, 0.01, out.data(), out.data() + count,
                          out.data() + 2 * count, out.data() + 3 * count, 10, V, criterion,
                          options);
                EXPECT_EQ(sink.calls, ExpectedCalls(V));
                EXPECT_FALSE(sink.otherThread);
                if (V <= 0) {
                    EXPECT_EQ(out.front(), -7.5); // nothing written
                    // An empty sample must not draw either: the generator still equals a fresh one
                    // with the same seed.
                    EXPECT_EQ(gen, Generator(12345));
                } else {
                    EXPECT_EQ(out.back(), -7.5); // nothing past the four arrays
                }
            }
        }
    }
}

// --- the counter generator ---------------------------------------------------------------------

Result Counter(const Params& p, std::uint64_t seed, std::uint64_t firstPair, int V, int threads,
               PairObserver* observer = nullptr) {
    Result r;
    const auto count = static_cast<std::size_t>(V);
    r.baseIncome.assign(count, -1);
    r.baseDrawdown.assign(count, -1);
    r.testIncome.assign(count, -1);
    r.testDrawdown.assign(count, -1);
    SampleOptions options;
    options.threads = threads;
    options.generatorKind = GeneratorKind::Counter;
    options.counterSeed = seed;
    // Entry i of the results is pair firstPair + i, and the series of a pair depend on that
    // number, not on i. This is what lets the tests below cut a study into slices.
    options.firstPair = firstPair;
    options.grid = p.grid;
    options.windows = &r.windows;
    options.levels = &r.levels;
    options.baseScores = &r.baseScores;
    options.testScores = &r.testScores;
    if (observer != nullptr) {
        options.observers.push_back(observer);
    }
    // The classic generator is passed in although this kind of run does not need it, to prove that
    // it is left alone. The check is made here because the Result's after is not filled in.
    Generator classic(2463534243u);
    options.generator = &classic;
    const Generator before = classic;
    RunSample(p.noise, p.lambda, p.angleAverage, p.angleVariation, r.baseIncome.data(),
              r.baseDrawdown.data(), r.testIncome.data(), r.testDrawdown.data(), p.N, V,
              p.criterion, options);
    EXPECT_EQ(classic, before); // the classic stream is not touched
    return r;
}

// The counter study step by step: pair k's series from (seed, k, side), the literal search and
// trades; a search that chooses none trades the grid's first setting.
Result CounterLiteral(const Params& p, std::uint64_t seed, std::uint64_t firstPair, int V) {
    Result r;
    const auto size = static_cast<std::size_t>(p.N) + 1;
    std::vector<double> noise(size), trend(size), prices(size), equity(size);
    std::vector<int> signals(size);
    // Works on the shared buffers: prices must hold the series to trade before the call, and
    // signals and equity are overwritten each time.
    const auto trade = [&](int m, double level, double* income, double* drawdown) {
        reference::CalcSignalLiteral(signals.data(), prices.data(), p.N, m, level);
        *income = CalcProfit(prices.data(), signals.data(), p.N, m);
        CalcEquity(prices.data(), signals.data(), p.N, m, equity.data());
        int start = 0, end = 0;
        FindDrawdown(equity.data(), p.N, &start, &end);
        *drawdown = equity[static_cast<std::size_t>(start)] - equity[static_cast<std::size_t>(end)];
    };
    for (int i = 0; i < V; ++i) {
        const auto pair = static_cast<std::uint32_t>(firstPair + static_cast<std::uint64_t>(i));
        double bi = 0, bd = 0, ti = 0, td = 0;
        GenCounterSeries(seed, pair, kBaseSide, p.noise, p.lambda, p.angleAverage, p.angleVariation,
                         p.N, noise.data(), trend.data());
        MakePrice(noise.data(), trend.data(), p.N, kSampleStartPrice, prices.data());
        // Set anew for every pair, before the search. A search without a choice leaves both values
        // as they are, so the pair trades the grid's first setting and, unlike in the classic
        // study, owes nothing to the pair before it.
        int m = p.grid.FallbackWindow();
        double level = p.grid.FallbackLevel();
        reference::OptimizeLiteral(prices.data(), p.N, &m, &level, p.criterion, p.grid);
        trade(m, level, &bi, &bd);
        // The test series replaces the base series in the same buffers, so the base trade has to
        // be done by now. There is no second search: m and level are still the base side's.
        GenCounterSeries(seed, pair, kTestSide, p.noise, p.lambda, p.angleAverage, p.angleVariation,
                         p.N, noise.data(), trend.data());
        MakePrice(noise.data(), trend.data(), p.N, kSampleStartPrice, prices.data());
        trade(m, level, &ti, &td);
        r.baseIncome.push_back(bi);
        r.baseDrawdown.push_back(bd);
        r.testIncome.push_back(ti);
        r.testDrawdown.push_back(td);
        r.windows.push_back(m);
        r.levels.push_back(level);
    }
    return r;
}

// Joins two slices in pair order, the scores included, to be compared with one run over the whole
// range. The generator left over is simply that of the first slice.
Result Concatenated(const Result& a, const Result& b) {
    Result r = a;
    const auto append = [](auto& to, const auto& from) {
        to.insert(to.end(), from.begin(), from.end());
    };
    append(r.baseIncome, b.baseIncome);
    append(r.baseDrawdown, b.baseDrawdown);
    append(r.testIncome, b.testIncome);
    append(r.testDrawdown, b.testDrawdown);
    append(r.windows, b.windows);
    append(r.levels, b.levels);
    append(r.baseScores, b.baseScores);
    append(r.testScores, b.testScores);
    return r;
}

TEST(RunSampleCounter, EqualsTheLiteralForAnyThreadCountAndAnySlice) {
    struct CounterCase {
        const char* name;
        std::uint64_t seed;
        Params params;
    };
    const CounterCase cases[] = {
        {"defaults, income", 12345678901, {.V = 24}},
        {"ratio, short: pairs choose none", 0, {.N = 10, .V = 40, .criterion = Criterion::Ratio}},
        {"the largest seed, ratio",
         ~std::uint64_t{0},
         {.N = 60, .V = 20, .criterion = Criterion::Ratio}},
        {"a grid of its own",
         7,
         {.N = 40, .V = 20, .criterion = Criterion::Ratio, .grid = Grid(2, 12, EvenLevels(9))}},
    };
    for (const CounterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int V = c.params.V;
        const Result literal = CounterLiteral(c.params, c.seed, 1000, V);
        for (int threads : {1, 2, 7, 16}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            Recorder recorder(V, true);
            const Result whole = Counter(c.params, c.seed, 1000, V, threads, &recorder);
            // The literal version keeps no scores, and ExpectIdentical with scores false insists
            // on empty lists, so they are cleared on a copy. The full Result is still needed for
            // the observer check and the slices.
            Result results = whole;
            results.baseScores.clear();
            results.testScores.clear();
            ExpectIdentical(literal, results, false);
            ExpectObserved(whole, recorder, c.params.grid, c.params.criterion, true);
            for (int i = 0; i < V; ++i) {
                // The view has two numbers: index counts from 0 within the run and picks the
                // result slot, while pair is the number in the whole study, here from 1000 on.
                EXPECT_EQ(recorder.seen()[static_cast<std::size_t>(i)].view.pair,
                          1000u + static_cast<std::uint64_t>(i));
            }
            // Pairs 1000 .. 1000 + V as two slices, cut anywhere, give the same pairs.
            const int cut = threads + 1;
            const Result halves =
                Concatenated(Counter(c.params, c.seed, 1000, cut, threads),
                             Counter(c.params, c.seed, 1000 + cut, V - cut, threads));
            ExpectIdentical(whole, halves, true);
        }
    }
    // The short ratio case really has pairs without a choice, traded with the first setting.
    const Result r = Counter({.N = 10, .V = 40, .criterion = Criterion::Ratio}, 0, 1000, 40, 3);
    EXPECT_GT(PairsWithoutChoice(r), 3);
}

TEST(RunSampleCounter, SeedsAndPairsGiveTheirOwnStudies) {
    // Seeds 2k and 2k + 1 differ, unlike the classic stream's; a pair is the same pair in any
    // run that holds it.
    const Params p{.N = 60, .V = 6};
    const Result even = Counter(p, 40, 0, 6, 2);
    const Result odd = Counter(p, 41, 0, 6, 2);
    EXPECT_NE(Bits(even.baseIncome), Bits(odd.baseIncome));
    // Pairs 3, 4 and 5 on their own must equal the last three of the run over pairs 0 to 5.
    const Result later = Counter(p, 40, 3, 3, 2);
    EXPECT_EQ(Bits(later.testIncome),
              Bits(std::vector<double>(even.testIncome.begin() + 3, even.testIncome.end())));
}

TEST(RunSampleCounter, RefusesPairNumbersPastTheCounter) {
    const Params p{.N = 20, .V = 4};
    // Four pairs from here end on kCounterPairLimit - 1, the last number allowed. Starting one
    // later would put the fourth pair on the limit itself, and the run is refused; a single pair
    // at the limit is refused likewise.
    const std::uint64_t last = kCounterPairLimit - 4;
    EXPECT_NO_THROW(Counter(p, 1, last, 4, 2));
    EXPECT_THROW(Counter(p, 1, last + 1, 4, 2), std::invalid_argument);
    EXPECT_THROW(Counter(p, 1, kCounterPairLimit, 1, 1), std::invalid_argument);
}

// The cancel flag: left false it changes no result for any thread count or generator; set
// before the run (or while it runs: the flag is read once more at the end) it stops the run
// with SampleCancelled.
TEST(RunSample, CancelFlagStopsTheRunAndOtherwiseChangesNothing) {
    const Params p{.N = 40, .V = 20, .criterion = Criterion::Ratio};
    const Result literal = Literal(p, 31);
    for (int threads : {1, 3}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        // Runs the same small sample each time with a choice of flag and generator; a null flag
        // means a run that cannot be cancelled. Both seeds are set on every call, as only one of
        // them matters for a given kind.
        const auto run = [&](const std::atomic<bool>* cancel, GeneratorKind kind,
                             const std::function<void(int)>& onPair = {}) {
            Result r;
            const auto count = static_cast<std::size_t>(p.V);
            r.baseIncome.assign(count, -1);
            r.baseDrawdown.assign(count, -1);
            r.testIncome.assign(count, -1);
            r.testDrawdown.assign(count, -1);
            Generator gen;
            gen.seed(31);
            SampleOptions options;
            options.threads = threads;
            options.generator = &gen;
            options.generatorKind = kind;
            options.counterSeed = 31;
            options.cancel = cancel;
            // The hook is installed only if the caller gave one, since calling an empty
            // std::function throws. It may hold onPair by reference because RunSample returns
            // before onPair goes away.
            if (onPair) {
                options.onBaseSeries = [&onPair](int pair, const double*, int) { onPair(pair); };
            }
            RunSample(p.noise, p.lambda, p.angleAverage, p.angleVariation, r.baseIncome.data(),
                      r.baseDrawdown.data(), r.testIncome.data(), r.testDrawdown.data(), p.N, p.V,
                      p.criterion, options);
            return r;
        };
        std::atomic<bool> never{false};
        const Result kept = run(&never, GeneratorKind::Classic);
        EXPECT_EQ(Bits(kept.baseIncome), Bits(literal.baseIncome));
        EXPECT_EQ(Bits(kept.testIncome), Bits(literal.testIncome));
        EXPECT_EQ(Bits(kept.testDrawdown), Bits(literal.testDrawdown));
        // The counter run without a flag is the reference for the counter run with a flag that
        // stays false. The literal Result cannot serve here, as it comes from the classic stream.
        const Result counter = run(nullptr, GeneratorKind::Counter);
        EXPECT_EQ(Bits(run(&never, GeneratorKind::Counter).testIncome), Bits(counter.testIncome));

        for (GeneratorKind kind : {GeneratorKind::Classic, GeneratorKind::Counter}) {
            std::atomic<bool> at{true};
            EXPECT_THROW(run(&at, kind), SampleCancelled);
            if (kind == GeneratorKind::Classic) {
                // Cancelled before it began, the walk over the stream draws nothing: it gives
                // up at once instead of walking every pair (minutes for a large study).
                Generator walked;
                walked.seed(31);
                const auto start = walked.state();
                SampleOptions options;
                options.threads = threads;
                options.generator = &walked;
                options.cancel = &at;
                // With 200000 pairs, walking the whole stream first would take noticeably long, so
                // the early exit matters. The untouched state checked below is the proof that it
                // was taken, not the time.
                std::vector<double> a(200000), b(a.size()), c(a.size()), d(a.size());
                EXPECT_THROW(RunSample(p.noise, p.lambda, p.angleAverage, p.angleVariation,
                                       a.data(), b.data(), c.data(), d.data(), p.N,
                                       static_cast<int>(a.size()), p.criterion, options),
                             SampleCancelled);
                EXPECT_EQ(walked.state(), start);
            }
            // Set by the last pair, after every pair has begun: still a cancel.
            std::atomic<bool> late{false};
            EXPECT_THROW(run(&late, kind,
                             [&late, &p](int pair) {
                                 // Pair 19 is the last index of the 20. Its base series is
                                 // reported while the pair is being worked on, when no later pair
                                 // remains to notice the flag, so only the check at the end of the
                                 // run can turn it into a cancel.
                                 if (pair == p.V - 1) {
                                     late.store(true);
                                 }
                             }),
                         SampleCancelled);
        }
    }
}

} // namespace
} // namespace zorvane

// The bootstrap price model: what its series hold, their blocks, their independence from the
// order and the threads they are made in, and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/number_text.h"
#include "study/models/bootstrap.h"
#include "study/price_model.h"
#include "study/sample.h"
#include "study/study.h"

namespace zorvane {
namespace {

using models::BootstrapIndices;
using models::BootstrapIndicesLiteral;

// A folder of the test's own, removed afterwards.
class Folder {
public:
    Folder() {
        std::random_device random;
        path_ = std::filesystem::path(::testing::TempDir()) /
                ("zorvane-bootstrap-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    std::string Write(const std::string& name, const std::string& text) const {
        const std::string path = (path_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string Path(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A CSV of prices whose M steps are 1, 2, ..., M: every step tells its place in the source.
std::string CountingPrices(int steps) {
    std::string text = "date,close\n";
    double price = 5.0;
    for (int j = 0; j <= steps; ++j) {
        text +=
            "d" + std::to_string(j) + "," + std::to_string(static_cast<long long>(price)) + "\n";
        price += j + 1;
    }
    return text;
}

StudySetup BootstrapSetup(const std::string& source) {
    StudySetup setup;
    setup.generator = GeneratorKind::Counter;
    setup.seed = 17;
    setup.model = models::kBootstrapModelName;
    setup.extras[models::kSourceField] = source;
    setup.sim.m_dAngleAverage = 0.0;
    setup.sim.m_dAngleVariation = 0.0;
    setup.sim.m_nLength = 300;
    setup.hist.m_nSampleVolume = 12;
    return setup;
}

std::vector<double> Series(const SeriesMaker& maker, std::uint64_t seed, std::uint32_t pair,
                           std::uint32_t side, int N) {
    std::vector<double> prices(static_cast<std::size_t>(N) + 1);
    SeriesSource source;
    source.seed = seed;
    source.pair = pair;
    source.side = side;
    const_cast<SeriesMaker&>(maker).Generate(source, prices.data());
    return prices;
}

const PriceModel& Bootstrap() {
    const PriceModel* model = FindPriceModel(models::kBootstrapModelName);
    EXPECT_NE(model, nullptr);
    return *model;
}

// The literal version's series (seed, pair, side) of length N.
std::vector<double> LiteralSeries(const StudySetup& setup, std::uint32_t pair, std::uint32_t side,
                                  int N) {
    std::vector<double> prices(static_cast<std::size_t>(N) + 1);
    SeriesSource source;
    source.seed = static_cast<std::uint64_t>(setup.seed);
    source.pair = pair;
    source.side = side;
    Bootstrap().GenerateLiteral(setup, kSampleStartPrice, source, prices.data());
    return prices;
}

// The fast indices (all draws at once) against the literal ones, one draw at a time, over a
// table of sources, block lengths and lengths: bit for bit, and every index inside the source.
TEST(BootstrapModelTest, IndicesMatchTheLiteralVersionAndStayInTheSource) {
    struct Case {
        std::uint64_t seed;
        std::uint32_t pair, side;
        int steps;
        double blockLength;
        int N;
    };
    const Case cases[] = {
        {1, 0, kBaseSide, 1, 20, 50},
        {1, 0, kTestSide, 2, 1, 1},
        {7, 3, kBaseSide, 10, 1, 200},
        {7, 3, kTestSide, 10, 3.5, 1000},
        {99, 1000, kBaseSide, 997, 20, 2000},
        {(1ull << 63) - 1, 5, kTestSide, 100000, 1e9, 500},
        {123, 77, kBaseSide, 50, 1.0000001, 999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.steps) + " steps, L " + std::to_string(c.blockLength));
        std::vector<int> fast(static_cast<std::size_t>(c.N)), literal(fast.size());
        BootstrapIndices(c.seed, c.pair, c.side, c.steps, c.blockLength, c.N, fast.data());
        BootstrapIndicesLiteral(c.seed, c.pair, c.side, c.steps, c.blockLength, c.N,
                                literal.data());
        EXPECT_EQ(fast, literal);
        for (const int j : fast) {
            ASSERT_GE(j, 0);
            ASSERT_LT(j, c.steps);
        }
    }
}

// Over many series, the restarts come at the rate 1 / L: the mean block length, total steps
// over blocks, is within 4 standard errors of L (a restart at the very step a block would have
// taken next is not seen, a bias of 1 / M = 1e-5, far inside). The blocks' places are uniform:
// their mean is (M - 1) / 2 within 4 standard errors.
TEST(BootstrapModelTest, MeanBlockLengthIsL) {
    constexpr int kSteps = 100000;
    constexpr int kN = 2000;
    constexpr int kSeries = 100;
    for (const double L : {1.0, 2.5, 20.0, 100.0}) {
        SCOPED_TRACE(L);
        long long transitions = 0, restarts = 0;
        double placeSum = 0.0;
        long long places = 0;
        std::vector<int> indices(kN);
        for (int s = 0; s < kSeries; ++s) {
            BootstrapIndices(2024, static_cast<std::uint32_t>(s / 2), s % 2, kSteps, L, kN,
                             indices.data());
            placeSum += indices[0];
            ++places;
            for (int t = 1; t < kN; ++t) {
                ++transitions;
                if (indices[t] != (indices[t - 1] + 1) % kSteps) {
                    ++restarts;
                    placeSum += indices[t];
                    ++places;
                }
            }
        }
        const double p = 1.0 / L;
        const double measured = static_cast<double>(transitions) / static_cast<double>(restarts);
        // The standard error of 1 / p-hat, from the binomial count of restarts.
        const double error = std::sqrt((1.0 - p) / (static_cast<double>(transitions) * p)) * L;
        EXPECT_NEAR(measured, L, std::max(4.0 * error, 1e-3 * L)) << restarts << " restarts";
        const double placeError = kSteps / std::sqrt(12.0 * static_cast<double>(places));
        EXPECT_NEAR(placeSum / static_cast<double>(places), (kSteps - 1) / 2.0, 4.0 * placeError);
    }
}

// Every step of a series is a step of the source (1 to M here), the maker's series are the
// literal version's bit for bit, and the trend, when its parameters ask for it, is added on top.
TEST(BootstrapModelTest, SeriesHoldOnlyTheSourceSteps) {
    const Folder folder;
    constexpr int kSteps = 97;
    const StudySetup setup = BootstrapSetup(folder.Write("p.csv", CountingPrices(kSteps)));
    ASSERT_EQ(StudyProblem(setup), "");
    const int N = setup.sim.m_nLength;
    const auto maker = Bootstrap().NewMaker(setup, kSampleStartPrice);
    for (std::uint32_t pair : {0u, 1u, 40u}) {
        for (std::uint32_t side : {kBaseSide, kTestSide}) {
            const std::vector<double> prices = Series(*maker, setup.seed, pair, side, N);
            EXPECT_EQ(prices, LiteralSeries(setup, pair, side, N));
            EXPECT_EQ(prices[0], kSampleStartPrice);
            std::vector<int> indices(static_cast<std::size_t>(N));
            BootstrapIndices(static_cast<std::uint64_t>(setup.seed), pair, side, kSteps, 20.0, N,
                             indices.data());
            for (int t = 1; t <= N; ++t) {
                const double step = prices[t] - prices[t - 1];
                const double nearest = std::round(step);
                ASSERT_NEAR(step, nearest, 1e-9) << t;
                ASSERT_GE(nearest, 1.0);
                ASSERT_LE(nearest, kSteps);
                ASSERT_EQ(nearest, indices[static_cast<std::size_t>(t - 1)] + 1.0) << t;
            }
        }
    }
    StudySetup trended = setup;
    trended.sim.m_dAngleVariation = 0.5;
    const auto trendMaker = Bootstrap().NewMaker(trended, kSampleStartPrice);
    const std::vector<double> withTrend = Series(*trendMaker, setup.seed, 3, kBaseSide, N);
    std::vector<double> literal(withTrend.size());
    SeriesSource source;
    source.seed = static_cast<std::uint64_t>(setup.seed);
    source.pair = 3;
    Bootstrap().GenerateLiteral(trended, kSampleStartPrice, source, literal.data());
    EXPECT_EQ(withTrend, literal);
    EXPECT_NE(withTrend, Series(*maker, setup.seed, 3, kBaseSide, N));
}

// A CSV of falling prices whose M log differences are -0.01, -0.02, ..., -0.01 M: every log
// step tells its place in the source, and a walk of them falls far below any cut at zero.
std::string FallingPrices(int steps) {
    std::string text = "date,close\n";
    double price = 50.0;
    for (int j = 0; j <= steps; ++j) {
        char number[64];
        std::snprintf(number, sizeof number, "%.17g", price);
        text += "d" + std::to_string(j) + "," + number + "\n";
        price *= std::exp(-0.01 * (j + 1));
    }
    return text;
}

// The geometric form: every log step of a series is a log step of the source, taken at the
// additive form's indices (the draws do not depend on the form); prices stay above 0 where the
// additive form of the same source is cut; the maker's series are the literal version's; and the
// trend is read in log units as the geometric model reads it.
TEST(BootstrapModelTest, GeometricSeriesHoldOnlyTheSourceLogSteps) {
    const Folder folder;
    constexpr int kSteps = 83;
    StudySetup setup = BootstrapSetup(folder.Write("fall.csv", FallingPrices(kSteps)));
    const StudySetup additive = setup;
    setup.extras[models::kBootstrapOfField] = "geometric";
    ASSERT_EQ(StudyProblem(setup), "");
    const int N = setup.sim.m_nLength;
    const auto maker = Bootstrap().NewMaker(setup, kSampleStartPrice);
    const auto cutMaker = Bootstrap().NewMaker(additive, kSampleStartPrice);
    for (const double L : {1.0, 20.0}) {
        setup.extras[models::kBlockLengthField] = FormatShortest(L);
        const auto lengthMaker = Bootstrap().NewMaker(setup, kSampleStartPrice);
        for (std::uint32_t pair : {0u, 7u}) {
            for (std::uint32_t side : {kBaseSide, kTestSide}) {
                const std::vector<double> prices = Series(*lengthMaker, setup.seed, pair, side, N);
                EXPECT_EQ(prices, LiteralSeries(setup, pair, side, N));
                std::vector<int> indices(static_cast<std::size_t>(N));
                BootstrapIndices(static_cast<std::uint64_t>(setup.seed), pair, side, kSteps, L, N,
                                 indices.data());
                EXPECT_NEAR(prices[0], kSampleStartPrice, 1e-12);
                for (int t = 1; t <= N; ++t) {
                    ASSERT_GT(prices[t], 0.0) << t;
                    const double step = std::log(prices[t]) - std::log(prices[t - 1]);
                    const double place = -step / 0.01;
                    ASSERT_NEAR(place, std::round(place), 1e-6) << t;
                    ASSERT_EQ(std::round(place), indices[static_cast<std::size_t>(t - 1)] + 1.0)
                        << t;
                }
            }
        }
    }
    // The same draws in the additive form walk the prices' differences and are cut at zero.
    const std::vector<double> cut = Series(*cutMaker, setup.seed, 0, kBaseSide, N);
    EXPECT_EQ(cut[static_cast<std::size_t>(N)], 0.0);
    EXPECT_GT(Series(*maker, setup.seed, 0, kBaseSide, N)[static_cast<std::size_t>(N)], 0.0);

    // A constant source has log steps of 0: with a trend the series is the geometric model's
    // without noise, bit for bit.
    StudySetup flat = BootstrapSetup(folder.Write("flat.csv", "close\n7\n7\n7\n"));
    flat.extras[models::kBootstrapOfField] = "geometric";
    flat.sim.m_dAngleAverage = 0.002;
    flat.sim.m_dAngleVariation = 0.01;
    StudySetup walk = flat;
    walk.model = "geometric";
    walk.extras.clear();
    walk.sim.m_dNoise = 0.0;
    const auto flatMaker = Bootstrap().NewMaker(flat, kSampleStartPrice);
    const auto walkMaker = FindPriceModel("geometric")->NewMaker(walk, kSampleStartPrice);
    for (std::uint32_t pair : {0u, 5u}) {
        const std::vector<double> trended = Series(*flatMaker, 17, pair, kTestSide, N);
        EXPECT_EQ(trended, Series(*walkMaker, 17, pair, kTestSide, N));
        EXPECT_NE(trended[static_cast<std::size_t>(N)], trended[0]);
    }
}

// A series is a function of (seed, pair, side): the same from any maker in any order, another
// for another pair, side or seed; a maker keeps what Prepare read (the file may go); and a study
// gives the same results on any thread count.
TEST(BootstrapModelTest, SeriesArePureFunctionsOfSeedPairAndSide) {
    const Folder folder;
    const std::string path = folder.Write("p.csv", CountingPrices(500));
    StudySetup setup = BootstrapSetup(path);
    const int N = setup.sim.m_nLength;
    const std::shared_ptr<const void> prepared = Bootstrap().Prepare(setup);
    const auto first = Bootstrap().NewPreparedMaker(setup, kSampleStartPrice, prepared);
    const std::vector<double> a = Series(*first, 5, 2, kBaseSide, N);
    const std::vector<double> b = Series(*first, 5, 9, kTestSide, N);
    const auto second = Bootstrap().NewPreparedMaker(setup, kSampleStartPrice, prepared);
    EXPECT_EQ(Series(*second, 5, 9, kTestSide, N), b);
    EXPECT_EQ(Series(*second, 5, 2, kBaseSide, N), a);
    EXPECT_NE(Series(*second, 5, 2, kTestSide, N), a);
    EXPECT_NE(Series(*second, 5, 3, kBaseSide, N), a);
    EXPECT_NE(Series(*second, 6, 2, kBaseSide, N), a);

    std::filesystem::remove(path);
    const auto afterRemoval = Bootstrap().NewPreparedMaker(setup, kSampleStartPrice, prepared);
    EXPECT_EQ(Series(*afterRemoval, 5, 2, kBaseSide, N), a);
    EXPECT_THROW(Bootstrap().Prepare(setup), std::invalid_argument);

    folder.Write("p.csv", CountingPrices(500));
    Wants one;
    one.threads = 1;
    one.settings = true;
    const StudyResult single = RunStudy(setup, one);
    ASSERT_TRUE(single.Done());
    ASSERT_EQ(single.baseIncome.size(), 12u);
    for (const int threads : {2, 3, 5}) {
        Wants many = one;
        many.threads = threads;
        const StudyResult spread = RunStudy(setup, many);
        EXPECT_EQ(spread.baseIncome, single.baseIncome);
        EXPECT_EQ(spread.testIncome, single.testIncome);
        EXPECT_EQ(spread.baseDrawdown, single.baseDrawdown);
        EXPECT_EQ(spread.testDrawdown, single.testDrawdown);
        EXPECT_EQ(spread.settings, single.settings);
    }
    // Every series of the study is the maker's: the first pair's base series searched alone
    // chooses the setting the study traded it with.
    const auto maker = Bootstrap().NewMaker(setup, kSampleStartPrice);
    const std::vector<double> base = Series(*maker, 17, 0, kBaseSide, N);
    EXPECT_EQ(SearchSeries(setup, base).chosen, single.settings[0]);
}

// Refusals through StudyProblem, naming the option, and RunStudy's through std::invalid_argument.
TEST(BootstrapModelTest, RefusesWhatItCannotResample) {
    const Folder folder;
    const std::string good = folder.Write("good.csv", CountingPrices(30));
    const std::string one = folder.Write("one.csv", "close\n12.5\n");
    const std::string negative = folder.Write("neg.csv", "close\n12.5\n-1\n3\n");
    const std::string zero = folder.Write("zero.csv", "close\n12.5\n0\n3\n");
    const std::string plain = folder.Write("plain.txt", "10\n11\n10.5\n");
    const std::string missing = folder.Path("none.csv");
    struct Case {
        const char* name;
        std::string source;
        std::map<std::string, std::string> extras;
        GeneratorKind generator;
        std::string message;
    };
    const Case cases[] = {
        {"missing file",
         missing,
         {},
         GeneratorKind::Counter,
         "--source: " + missing + " cannot be read: No such file or directory"},
        {"a folder",
         folder.Path(""),
         {},
         GeneratorKind::Counter,
         "--source: " + folder.Path("") + " cannot be read: "},
        {"one price",
         one,
         {},
         GeneratorKind::Counter,
         "--source: " + one +
             ": 1 price; give from 2 to 100001 (a series of length 1 to "
             "100000)"},
        {"negative price",
         negative,
         {},
         GeneratorKind::Counter,
         "--source: " + negative +
             " line 3, column 1 (close): a price must be a finite number "
             "of 0 or more, not -1"},
        {"bad column",
         good,
         {{"column", "open"}},
         GeneratorKind::Counter,
         "--column: " + good + " has no column \"open\"; its header names date, close"},
        {"column of a plain list",
         plain,
         {{"column", "close"}},
         GeneratorKind::Counter,
         "--column: " + plain + " has no header line, only one number a line"},
        {"block length below 1",
         good,
         {{"source_block_length", "0.5"}},
         GeneratorKind::Counter,
         "--source-block-length: enter a number of 1 or more"},
        {"block length 0",
         good,
         {{"source_block_length", "0"}},
         GeneratorKind::Counter,
         "--source-block-length: enter a number of 1 or more"},
        {"block length not a number",
         good,
         {{"source_block_length", "nan"}},
         GeneratorKind::Counter,
         "--source-block-length: enter a number of 1 or more"},
        {"no source", "", {}, GeneratorKind::Counter, "--source: give the file of prices"},
        {"a price of 0 for log differences",
         zero,
         {{"bootstrap_of", "geometric"}},
         GeneratorKind::Counter,
         "--source: " + zero +
             " holds a price of 0 or below (0, price 2 of the file); --bootstrap-of geometric "
             "resamples log differences and takes the logarithm of every price, so each must be "
             "above 0"},
        {"another form",
         good,
         {{"bootstrap_of", "log"}},
         GeneratorKind::Counter,
         "--bootstrap-of: choose additive (price differences) or geometric (log differences)"},
        {"classic generator",
         good,
         {},
         GeneratorKind::Classic,
         "--generator: the bootstrap model draws from the counter generator; give --generator "
         "counter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StudySetup setup = BootstrapSetup(c.source);
        if (c.source.empty()) {
            setup.extras.erase(models::kSourceField);
        }
        for (const auto& [name, text] : c.extras) {
            setup.extras[name] = text;
        }
        setup.generator = c.generator;
        const std::string problem = StudyProblem(setup);
        EXPECT_EQ(problem.rfind(c.message, 0), 0u) << problem;
        try {
            RunStudy(setup);
            ADD_FAILURE() << "ran";
        } catch (const std::invalid_argument& refusal) {
            EXPECT_EQ(std::string(refusal.what()).rfind(c.message, 0), 0u) << refusal.what();
        }
    }
    // The accepted ones: two prices (one step), a plain list, a block length of exactly 1.
    StudySetup two = BootstrapSetup(folder.Write("two.csv", "10\n10.5\n"));
    two.extras["source_block_length"] = "1";
    EXPECT_EQ(StudyProblem(two), "");
    EXPECT_TRUE(RunStudy(two).Done());
    EXPECT_EQ(StudyProblem(BootstrapSetup(plain)), "");
    // A price of 0 has a difference: the additive form takes it.
    StudySetup zeroAdditive = BootstrapSetup(zero);
    zeroAdditive.extras["bootstrap_of"] = "additive";
    EXPECT_EQ(StudyProblem(zeroAdditive), "");
}

} // namespace
} // namespace zorvane

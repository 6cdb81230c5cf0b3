#include "research/snooping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/counter.h"
#include "core/lanes.h"
#include "core/random.h"
#include "core/series.h"
#include "research/estimators.h"

namespace zorvane::research {
namespace {

// A T x K table of normal deviates with column k's mean edge[k] (0 for columns past its end),
// from the counter generator under its own side so that no case shares draws with the tests.
std::vector<double> Table(std::uint64_t seed, int T, int K, std::vector<double> edge = {},
                          double scale = 1) {
    CounterStream stream(seed, 0, 9, 0);
    std::vector<double> x(static_cast<std::size_t>(T) * K);
    for (int t = 0; t < T; ++t) {
        for (int k = 0; k < K; ++k) {
            const double e = k < static_cast<int>(edge.size()) ? edge[k] : 0.0;
            x[static_cast<std::size_t>(t) * K + k] = scale * (e + AccurateNormalInv(stream()));
        }
    }
    return x;
}

// The literal version of the tests: the blocks drawn one by one from the stream, every
// replicate's series built step by step and each column summed over it, every statistic by
// plain loops over the definitions. Only the unit the table is counted in comes from the
// library (its definition, not its speed, is what is shared).
struct Literal {
    int T, K, B, L;
    double unit;
    std::vector<double> d; // T x K in units
    std::vector<double> mean;

    Literal(const std::vector<double>& x, int steps, int columns, int benchmark, int blockLength,
            int replicates)
        : T(steps), B(replicates), L(blockLength) {
        std::vector<double> raw;
        for (int t = 0; t < T; ++t) {
            for (int k = 0; k < columns; ++k) {
                if (k == benchmark) {
                    continue;
                }
                const double base =
                    benchmark >= 0 ? x[static_cast<std::size_t>(t) * columns + benchmark] : 0.0;
                raw.push_back(x[static_cast<std::size_t>(t) * columns + k] - base);
            }
        }
        K = columns - (benchmark >= 0 ? 1 : 0);
        unit = SnoopingUnit(raw, T);
        for (double v : raw) {
            d.push_back(std::nearbyint(v / unit));
        }
        mean.assign(K, 0);
        for (int k = 0; k < K; ++k) {
            double sum = 0;
            for (int t = 0; t < T; ++t) {
                sum += d[t * K + k];
            }
            mean[k] = sum / T;
        }
    }

    // Replicate means [r][k] of one test's draws.
    std::vector<std::vector<double>> Replicates(std::uint64_t seed, std::uint32_t pair,
                                                SnoopingTest test) const {
        CounterStream stream(seed, pair, kBootstrapSide, static_cast<std::uint32_t>(test));
        const double p = 1.0 / L;
        std::vector<std::vector<double>> out;
        for (int r = 0; r < B; ++r) {
            std::vector<int> index;
            while (static_cast<int>(index.size()) < T) {
                const double u = stream();
                const double v = stream();
                const int start = std::min(T - 1, static_cast<int>(std::floor(u * T)));
                // Geometric: the least l >= 1 with (1 - p)^l below v, as floor(ln v / ln(1 - p))
                // + 1.
                double extra = p == 1 ? 0 : std::floor(std::log(v) / std::log1p(-p));
                for (double step = 0; step <= extra && static_cast<int>(index.size()) < T; ++step) {
                    index.push_back((start + static_cast<int>(step)) % T);
                }
            }
            std::vector<double> m(K);
            for (int k = 0; k < K; ++k) {
                double sum = 0;
                for (int t = 0; t < T; ++t) {
                    sum += d[index[t] * K + k];
                }
                m[k] = sum / T;
            }
            out.push_back(m);
        }
        return out;
    }
};

void ExpectSameBits(double a, double b, const char* what) {
    if (std::isnan(a) && std::isnan(b)) {
        return;
    }
    EXPECT_EQ(a, b) << what;
}

struct Case {
    int T, K, L, B, benchmark, chosen;
    std::vector<double> edge;
    double outlier = 0; // put at step 5 of column 0: the unit follows it, the rest rounds coarser
};

TEST(SnoopingTest, FastEqualsLiteralToTheBit) {
    const Case cases[] = {
        {120, 6, 0, 200, -1, -1, {}},
        {97, 5, 1, 150, -1, 2, {0.1, 0, 0.3}},
        {64, 4, 200, 100, 1, 3, {0.2, 0.1}}, // L beyond T: one block wraps around
        {300, 12, 7, 120, -1, 0, {0.05, -0.2, 0.25}},
        {2, 3, 0, 50, -1, -1, {}},
        {1050, 80, 0, 60, -1, 7, {0.02, 0.05}},
        {500, 6, 0, 80, -1, -1, {0.1}, 1e7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("T " + std::to_string(c.T) + " K " + std::to_string(c.K));
        std::vector<double> x = Table(c.T * 31 + c.K, c.T, c.K, c.edge, 0.37);
        if (c.outlier != 0) {
            x[static_cast<std::size_t>(5 * c.K)] = c.outlier;
        }
        SnoopingOptions o;
        o.rc = o.spa = o.stepm = o.haircut = true;
        o.blockLength = c.L;
        o.replicates = c.B;
        o.seed = 77;
        o.pair = 5;
        o.benchmark = c.benchmark;
        const SnoopingResult fast = RunSnoopingTests(x, c.T, c.K, c.chosen, o);
        ASSERT_TRUE(fast.valid);
        // Every lane path gives the bits of the default one, which the literal tests below check.
        for (const LanePath path : RunnableLanePaths()) {
            SCOPED_TRACE(std::string(LanePathName(path)) + " lanes");
            const SnoopingResult on = SnoopingWorkspace(path).Run(x, c.T, c.K, c.chosen, o);
            ExpectSameBits(on.best, fast.best, "best");
            ExpectSameBits(on.rcStatistic, fast.rcStatistic, "rc statistic");
            ExpectSameBits(on.rcP, fast.rcP, "rc p");
            ExpectSameBits(on.spa.statistic, fast.spa.statistic, "spa statistic");
            ExpectSameBits(on.spa.lower, fast.spa.lower, "spa lower");
            ExpectSameBits(on.spa.consistent, fast.spa.consistent, "spa consistent");
            ExpectSameBits(on.spa.upper, fast.spa.upper, "spa upper");
            EXPECT_EQ(on.spa.columns, fast.spa.columns);
            EXPECT_EQ(on.stepm, fast.stepm);
            EXPECT_EQ(on.stepmSteps, fast.stepmSteps);
            for (int level = 0; level < 3; ++level) {
                EXPECT_EQ(on.stepmCount[level], fast.stepmCount[level]);
                EXPECT_EQ(on.stepmChosen[level], fast.stepmChosen[level]);
            }
        }
        const int L = c.L > 0 ? c.L : DefaultBlockLength(c.T);
        EXPECT_EQ(fast.blockLength, L);
        const Literal lit(x, c.T, c.K, c.benchmark, L, c.B);
        const double root = std::sqrt(static_cast<double>(c.T));
        int top = 0;
        for (int k = 1; k < lit.K; ++k) {
            if (lit.mean[k] > lit.mean[top]) {
                top = k;
            }
        }
        const int pick =
            c.chosen < 0 ? top : c.chosen - (c.benchmark >= 0 && c.chosen > c.benchmark);

        // Reality Check.
        {
            const auto rep = lit.Replicates(77, 5, SnoopingTest::kRealityCheck);
            double V = -HUGE_VAL;
            for (int k = 0; k < lit.K; ++k) {
                V = std::max(V, root * lit.mean[k]);
            }
            int hits = 0;
            for (int r = 0; r < c.B; ++r) {
                double most = -HUGE_VAL;
                for (int k = 0; k < lit.K; ++k) {
                    most = std::max(most, root * (rep[r][k] - lit.mean[k]));
                }
                hits += most >= V;
            }
            ExpectSameBits(fast.rcStatistic, V * lit.unit, "rc statistic");
            ExpectSameBits(fast.rcP, static_cast<double>(hits) / c.B, "rc p");
        }
        // SPA.
        {
            const auto rep = lit.Replicates(77, 5, SnoopingTest::kSpa);
            std::vector<double> w(lit.K);
            std::vector<bool> use(lit.K);
            for (int k = 0; k < lit.K; ++k) {
                double sum = 0;
                bool differs = false;
                for (int r = 0; r < c.B; ++r) {
                    sum += root * rep[r][k];
                    differs = differs || rep[r][k] != rep[0][k];
                }
                double sq = 0;
                for (int r = 0; r < c.B; ++r) {
                    sq += (root * rep[r][k] - sum / c.B) * (root * rep[r][k] - sum / c.B);
                }
                w[k] = std::sqrt(sq / c.B);
                use[k] = differs && w[k] > 0;
            }
            double stat = 0;
            for (int k = 0; k < lit.K; ++k) {
                if (use[k]) {
                    stat = std::max(stat, root * lit.mean[k] / w[k]);
                }
            }
            const double cut = -std::sqrt(std::max(0.0, 2 * std::log(std::log(c.T))));
            double p[3];
            for (int v = 0; v < 3; ++v) {
                int hits = 0;
                for (int r = 0; r < c.B; ++r) {
                    double most = 0;
                    for (int k = 0; k < lit.K; ++k) {
                        if (!use[k]) {
                            continue;
                        }
                        const double m = lit.mean[k];
                        const double g = v == 0   ? std::max(m, 0.0)
                                         : v == 1 ? (root * m / w[k] >= cut ? m : 0.0)
                                                  : m;
                        most = std::max(most, root * (rep[r][k] - g) / w[k]);
                    }
                    hits += most >= stat;
                }
                p[v] = static_cast<double>(hits) / c.B;
            }
            ExpectSameBits(fast.spa.statistic, stat, "spa statistic");
            ExpectSameBits(fast.spa.lower, p[0], "spa lower");
            ExpectSameBits(fast.spa.consistent, p[1], "spa consistent");
            ExpectSameBits(fast.spa.upper, p[2], "spa upper");
            EXPECT_LE(fast.spa.lower, fast.spa.consistent);
            EXPECT_LE(fast.spa.consistent, fast.spa.upper);
        }
        // StepM at alpha, by sorting the maxima in full.
        {
            const auto rep = lit.Replicates(77, 5, SnoopingTest::kStepM);
            std::vector<bool> active(lit.K, true);
            std::vector<int> found;
            for (;;) {
                std::vector<double> maxima;
                for (int r = 0; r < c.B; ++r) {
                    double most = -HUGE_VAL;
                    for (int k = 0; k < lit.K; ++k) {
                        if (active[k]) {
                            most = std::max(most, root * (rep[r][k] - lit.mean[k]));
                        }
                    }
                    maxima.push_back(most);
                }
                std::sort(maxima.begin(), maxima.end());
                // The least maximum with at most 5% of them above it.
                const int above = static_cast<int>(0.05 * c.B + 1e-9);
                const double critical = maxima[c.B - 1 - std::min(above, c.B - 1)];
                int now = 0;
                for (int k = 0; k < lit.K; ++k) {
                    if (active[k] && root * lit.mean[k] > critical) {
                        active[k] = false;
                        found.push_back(k + (c.benchmark >= 0 && k >= c.benchmark));
                        ++now;
                    }
                }
                if (now == 0 || static_cast<int>(found.size()) == lit.K) {
                    break;
                }
            }
            EXPECT_EQ(fast.stepm, found);
            EXPECT_EQ(fast.stepmCount[1], static_cast<int>(found.size()));
        }
        // Haircut from the columns' own Sharpe ratios.
        {
            std::vector<double> ps;
            for (int k = 0; k < lit.K; ++k) {
                std::vector<double> col;
                for (int t = 0; t < c.T; ++t) {
                    const int input = k + (c.benchmark >= 0 && k >= c.benchmark);
                    col.push_back(x[t * c.K + input] -
                                  (c.benchmark >= 0 ? x[t * c.K + c.benchmark] : 0.0));
                }
                const Sharpe s = SharpeOf(col);
                ps.push_back(s.defined ? 1 - NormalDistribution(s.ratio * root) : 1.0);
            }
            EXPECT_NEAR(fast.haircut.p, ps[pick], 1e-15);
            EXPECT_NEAR(fast.haircut.bonferroni.p, std::min(1.0, lit.K * ps[pick]), 1e-14);
            EXPECT_GE(fast.haircut.holm.p, fast.haircut.p);
            EXPECT_LE(fast.haircut.holm.p, fast.haircut.bonferroni.p);
            EXPECT_LE(fast.haircut.bonferroni.sr, std::max(0.0, fast.haircut.sr) + 1e-15);
        }
    }
}

TEST(SnoopingTest, BlocksCoverEveryStepWithTheMeanLength) {
    std::vector<BootstrapBlock> blocks;
    std::vector<int> firsts;
    for (int L : {1, 4, 32}) {
        BootstrapBlocks(3, 1, SnoopingTest::kSpa, 1050, L, 400, blocks, firsts);
        ASSERT_EQ(firsts.size(), 401u);
        long long uncut = 0, count = 0;
        for (int r = 0; r < 400; ++r) {
            int total = 0;
            for (int j = firsts[r]; j < firsts[r + 1]; ++j) {
                EXPECT_GE(blocks[j].start, 0);
                EXPECT_LT(blocks[j].start, 1050);
                EXPECT_GE(blocks[j].length, 1);
                total += blocks[j].length;
                if (j + 1 < firsts[r + 1]) { // the last block of a replicate is cut
                    uncut += blocks[j].length;
                    ++count;
                }
            }
            EXPECT_EQ(total, 1050);
        }
        // The mean of a geometric length: L, its standard error sqrt(L (L - 1) / n).
        const double mean = static_cast<double>(uncut) / count;
        EXPECT_NEAR(mean, L, 4 * std::sqrt(L * (L - 1.0) / count) + 1e-12) << L;
    }
    // Another test or pair draws other blocks; the same key the same ones.
    std::vector<BootstrapBlock> again, other;
    std::vector<int> f2, f3;
    BootstrapBlocks(3, 1, SnoopingTest::kSpa, 1050, 32, 400, again, f2);
    BootstrapBlocks(3, 1, SnoopingTest::kStepM, 1050, 32, 400, other, f3);
    EXPECT_EQ(firsts, f2);
    EXPECT_NE(firsts, f3);
}

TEST(SnoopingTest, LargeEdgeIsFoundAndOnlyIt) {
    // Column 3 earns half a standard deviation a step; the others nothing.
    const std::vector<double> x = Table(11, 400, 20, {0, 0, 0, 0.5});
    SnoopingOptions o;
    ParseTestList("all", &o);
    o.seed = 1;
    const SnoopingResult r = RunSnoopingTests(x, 400, 20, -1, o);
    EXPECT_EQ(r.rcP, 0);
    EXPECT_EQ(r.spa.lower, 0);
    EXPECT_EQ(r.spa.consistent, 0);
    EXPECT_EQ(r.spa.upper, 0);
    EXPECT_EQ(r.stepm, std::vector<int>{3});
    EXPECT_LT(r.haircut.bhy.p, 1e-6);
    EXPECT_GT(r.haircut.bhy.sr, 0.3);
    EXPECT_GT(r.psr, 0.999);
    EXPECT_LT(r.minTrl, 30);
    // Chosen elsewhere: the haircut and PSR follow the chosen column, the tests do not.
    const SnoopingResult other = RunSnoopingTests(x, 400, 20, 0, o);
    EXPECT_EQ(other.rcP, 0);
    EXPECT_FALSE(other.stepmChosen[1]);
    EXPECT_TRUE(r.stepmChosen[1]);
    EXPECT_GT(other.haircut.p, 1e-3);
}

TEST(SnoopingTest, NilEdgePValuesAreRoughlyUniform) {
    // 300 tables with no edge at all, each test's p-values over fixed seeds. Short blocks: on
    // serially independent steps the circular block bootstrap's variance of a mean falls short by
    // about 2 L / T (the demeaned steps sum to 0 around the circle), which at L = sqrt(T) and
    // T = 300 makes every test visibly liberal; at L = 2 the shortfall is 1%.
    constexpr int kTables = 300;
    std::vector<double> rc, spa, haircut;
    int stepm = 0;
    SnoopingOptions o;
    ParseTestList("all", &o);
    o.replicates = 199;
    o.blockLength = 2;
    for (int s = 0; s < kTables; ++s) {
        const std::vector<double> x = Table(1000 + s, 300, 8);
        o.seed = s;
        const SnoopingResult r = RunSnoopingTests(x, 300, 8, -1, o);
        rc.push_back(r.rcP);
        spa.push_back(r.spa.consistent);
        haircut.push_back(r.haircut.holm.p);
        stepm += r.stepm.empty() ? 0 : 1;
    }
    auto share = [](const std::vector<double>& p, double level) {
        return static_cast<double>(
                   std::count_if(p.begin(), p.end(), [&](double v) { return v <= level; })) /
               p.size();
    };
    // Kolmogorov distance to the uniform law; 0.08 is about its 1% point at n = 300.
    auto distance = [](std::vector<double> p) {
        std::sort(p.begin(), p.end());
        double most = 0;
        for (std::size_t i = 0; i < p.size(); ++i) {
            most = std::max(most, std::fabs((i + 1.0) / p.size() - p[i]));
        }
        return most;
    };
    EXPECT_LT(distance(rc), 0.1);
    EXPECT_LT(distance(spa), 0.1);
    EXPECT_NEAR(share(rc, 0.10), 0.10, 0.06);
    EXPECT_NEAR(share(spa, 0.10), 0.10, 0.06);
    EXPECT_LE(stepm, 0.1 * kTables);
    // Holm is conservative under independence: few rejections, never many.
    EXPECT_LE(share(haircut, 0.05), 0.08);
}

TEST(SnoopingTest, AdjustmentsOfKnownPValues) {
    // p = 0.01, 0.04, 0.03, 0.20: Holm 0.04, 0.09, 0.09, 0.20; BHY with c(4) = 25/12: the
    // step-up minima of 4 c p_(i) / i: 0.0833.., 0.1388.., 0.1388.., 0.4166..
    const std::vector<double> p = {0.01, 0.04, 0.03, 0.20};
    const double holm[] = {0.04, 0.09, 0.09, 0.20};
    const double c = 25.0 / 12;
    const double bhy[] = {4 * c * 0.01, 4 * c * 0.04 / 3, 4 * c * 0.04 / 3, 4 * c * 0.20 / 4};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(HolmAdjusted(p, i), holm[i], 1e-15) << i;
        EXPECT_NEAR(BhyAdjusted(p, i), bhy[i], 1e-15) << i;
    }
    // A column's SR of 0.1 over 400 steps: t = 2, p = 0.02275; eighty columns of p = 1 else.
    std::vector<Sharpe> cols(80);
    cols[7] = {true, 0.1, 0, 3};
    const HaircutResult h = HaircutSharpe(cols, 400, 7);
    EXPECT_NEAR(h.p, 0.022750131948179195, 1e-15);
    EXPECT_NEAR(h.bonferroni.p, 1.0, 0);
    EXPECT_EQ(h.bonferroni.sr, 0);
    EXPECT_EQ(h.bonferroni.cut, 1);
    EXPECT_NEAR(h.holm.p, 1.0, 0);
    const HaircutResult alone = HaircutSharpe(std::vector<Sharpe>{cols[7]}, 400, 0);
    EXPECT_NEAR(alone.bhy.sr, 0.1, 1e-12);
    EXPECT_NEAR(alone.bhy.cut, 0, 1e-12);
    // A t so large that every p is 0 in doubles: the haircut SR is the SR, no haircut (not an
    // infinite SR and a haircut of minus infinity).
    const std::vector<Sharpe> strong = {{true, 5, 0, 3}, {true, 4, 0, 3}, {true, 0.01, 0, 3}};
    const HaircutResult far = HaircutSharpe(strong, 300, 0);
    EXPECT_EQ(far.p, 0);
    for (const Haircut* cut : {&far.bonferroni, &far.holm, &far.bhy}) {
        EXPECT_EQ(cut->p, 0);
        EXPECT_EQ(cut->sr, 5);
        EXPECT_EQ(cut->cut, 0);
    }
    // PSR(0) of SR 0.1 with normal moments over 401 steps: Phi(0.1 sqrt(400) / sqrt(1.005)).
    EXPECT_NEAR(ProbabilisticSharpe(cols[7], 401), NormalDistribution(2 / std::sqrt(1.005)), 1e-15);
    EXPECT_NEAR(MinimumTrackRecord(cols[7], 0.05),
                1 + 1.005 * std::pow(NormalQuantile(0.95) / 0.1, 2), 1e-9);
    EXPECT_TRUE(std::isnan(MinimumTrackRecord({true, -0.1, 0, 3}, 0.05)));
}

TEST(SnoopingTest, ListsAndBadInput) {
    SnoopingOptions o;
    EXPECT_TRUE(ParseTestList("spa,rc", &o));
    EXPECT_TRUE(o.rc && o.spa && !o.stepm && !o.haircut);
    for (const char* bad : {"", "rc,", "rc,,spa", "RC", "all,rc", "dsr"}) {
        SnoopingOptions before;
        before.rc = true;
        EXPECT_FALSE(ParseTestList(bad, &before)) << bad;
        EXPECT_TRUE(before.rc && !before.spa) << bad; // left as it was
    }
    const std::vector<double> x = Table(1, 10, 3);
    SnoopingOptions all;
    ParseTestList("all", &all);
    EXPECT_THROW(RunSnoopingTests(x, 10, 4, -1, all), std::invalid_argument);
    EXPECT_THROW(RunSnoopingTests(x, 10, 3, 3, all), std::invalid_argument);
    all.benchmark = 1;
    EXPECT_THROW(RunSnoopingTests(x, 10, 3, 1, all), std::invalid_argument);
    all.benchmark = -1;
    all.replicates = 0;
    EXPECT_THROW(RunSnoopingTests(x, 10, 3, -1, all), std::invalid_argument);
    all.replicates = 10;
    all.alpha = 1;
    EXPECT_THROW(RunSnoopingTests(x, 10, 3, -1, all), std::invalid_argument);
    // A table too short, or one that is not finite, gives no result rather than a wrong one.
    all.alpha = 0.05;
    EXPECT_FALSE(RunSnoopingTests(std::vector<double>(3, 1.0), 1, 3, -1, all).valid);
    std::vector<double> bad = x;
    bad[4] = HUGE_VAL;
    EXPECT_FALSE(RunSnoopingTests(bad, 10, 3, -1, all).valid);
    // Columns that never vary (settings that never trade) leave the SPA and get p = 1.
    std::vector<double> flat = Table(2, 50, 3);
    for (int t = 0; t < 50; ++t) {
        flat[t * 3 + 1] = 0;
    }
    const SnoopingResult r = RunSnoopingTests(flat, 50, 3, -1, all);
    EXPECT_EQ(r.spa.columns, 2);
}

// The pair's tests see the grid's incomes as GridIncome makes them, step by step: the table the
// groups are copied into holds every setting in its column.
TEST(SnoopingTest, PairTestsAreThoseOfTheGridIncomes) {
    Generator gen(5);
    const int N = 400;
    std::vector<double> noise(N + 1), trend(N + 1), prices(N + 1);
    GenBrownian(0.2, N, noise.data(), gen);
    GenTrend(0.05, 0.0, 0.3, N, trend.data(), gen);
    MakePrice(noise.data(), trend.data(), N, 10.7, prices.data());
    IncomeWorkspace workspace;
    IncomeMatrix income;
    workspace.GridIncome(prices.data(), N, income);
    std::vector<double> table(static_cast<std::size_t>(N) * income.settings);
    for (int k = 0; k < income.settings; ++k) {
        for (int t = 0; t < N; ++t) {
            table[static_cast<std::size_t>(t) * income.settings + k] = income.Row(k)[t];
        }
    }
    SnoopingOptions o;
    ParseTestList("all", &o);
    o.replicates = 150;
    o.seed = 9;
    o.pair = 4;
    const SnoopingResult direct = RunSnoopingTests(table, N, income.settings, 17, o);
    const PairEstimate pair =
        EstimatePair(CscvPlan(8), prices.data(), N, Criterion::Income, 17, DefaultGrid(), &o);
    ASSERT_TRUE(pair.tests.valid);
    EXPECT_EQ(pair.tests.rcP, direct.rcP);
    EXPECT_EQ(pair.tests.rcStatistic, direct.rcStatistic);
    EXPECT_EQ(pair.tests.spa.consistent, direct.spa.consistent);
    EXPECT_EQ(pair.tests.spa.statistic, direct.spa.statistic);
    EXPECT_EQ(pair.tests.stepm, direct.stepm);
    EXPECT_EQ(pair.tests.haircut.bhy.sr, direct.haircut.bhy.sr);
    EXPECT_EQ(pair.tests.psr, direct.psr);
    // The PSR's Sharpe ratio is the DSR's of the same setting.
    EXPECT_EQ(direct.haircut.sr, pair.dsr.chosen.ratio);
    // Without tests asked for, none are run.
    EXPECT_FALSE(EstimatePair(CscvPlan(8), prices.data(), N, Criterion::Income, 17).tests.valid);
}

TEST(TruthTest, RocAreaAndError) {
    // Over-fitted pairs warn 0.9, 0.8, 0.6; the others 0.7, 0.5: 5 of 6 orderings right.
    const std::vector<double> warning = {0.9, 0.8, 0.7, 0.6, 0.5, std::nan("")};
    const std::vector<char> overfit = {1, 1, 0, 1, 0, 1};
    const RocRow r = Roc(warning, overfit);
    EXPECT_EQ(r.positives, 3);
    EXPECT_EQ(r.negatives, 2);
    EXPECT_DOUBLE_EQ(r.auc, 5.0 / 6);
    // Hanley-McNeil at A = 5/6, 3 and 2 pairs: worked by hand.
    EXPECT_NEAR(r.error, 0.200708, 1e-6);
    ASSERT_EQ(r.curve.size(), 6u);
    EXPECT_EQ(r.curve.back()[0], 1);
    EXPECT_EQ(r.curve.back()[1], 1);
    // Ties count one half; one class alone has no area.
    EXPECT_EQ(Roc(std::vector<double>{1, 1}, std::vector<char>{1, 0}).auc, 0.5);
    EXPECT_TRUE(std::isnan(Roc(std::vector<double>{1, 2}, std::vector<char>{1, 1}).auc));
}

TEST(TruthTest, SharesAndGroupsCountThePairs) {
    // Four tested pairs: RC p 0.004, 0.03, 0.08, 0.5; the last two gain on the test series.
    std::vector<PairEstimate> pairs(5);
    const double p[] = {0.004, 0.03, 0.08, 0.5};
    for (int i = 0; i < 4; ++i) {
        pairs[i].tests.valid = true;
        pairs[i].tests.rcP = p[i];
        pairs[i].tests.psr = 0.25 * i; // groups 0, 2, 5, 7
        pairs[i].dsr.dsr = 1.0;        // the last group
    }
    const std::vector<double> logits = {1, -1, 0, 2, 1};
    const std::vector<double> testIncome = {-1, -1, 1, 1, 1};
    const TruthTable t = TruthOf(pairs, logits, testIncome, true);
    ASSERT_TRUE(t.any);
    EXPECT_EQ(t.pairs, 4);
    ASSERT_GE(t.rejections.size(), 1u);
    const RejectionRow& rc = t.rejections[0];
    EXPECT_EQ(rc.name, "RC");
    EXPECT_EQ(rc.pairs, 4);
    EXPECT_EQ(rc.share[0], 0.25);
    EXPECT_EQ(rc.share[1], 0.5);
    EXPECT_EQ(rc.share[2], 0.75);
    EXPECT_DOUBLE_EQ(rc.error[1], 0.25);
    EXPECT_EQ(rc.rejected, 2);
    EXPECT_EQ(rc.gainAfter, 0); // both rejected pairs lose on the test series
    for (const TenthCalibration& c : t.calibration) {
        if (c.name == "PSR") {
            EXPECT_EQ(c.rows[0].pairs, 1);
            EXPECT_EQ(c.rows[2].pairs, 1);
            EXPECT_EQ(c.rows[5].pairs, 1);
            EXPECT_EQ(c.rows[7].pairs, 1);
            EXPECT_EQ(c.rows[7].testGain, 1);
            EXPECT_EQ(c.rows[7].aboveMiddle, 1);
        }
        if (c.name == "DSR") {
            EXPECT_EQ(c.rows[9].pairs, 4);
            EXPECT_EQ(c.rows[9].stated, 1);
            EXPECT_EQ(c.rows[9].testGain, 0.5);
        }
    }
    EXPECT_FALSE(TruthOf(std::vector<PairEstimate>(2), std::vector<double>(2, 1.0),
                         std::vector<double>(2, 1.0), false)
                     .any);
}

} // namespace
} // namespace zorvane::research

#include "research/matrix_estimate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/optimize.h"
#include "research/cscv.h"
#include "research/tests/lane_paths.h"
#include "study/carry_over.h"

namespace zorvane::research {
namespace {

// A T x N matrix held row by row.
struct Matrix {
    int rows = 0, columns = 0;
    std::vector<double> values;
    MatrixView View() const { return MatrixView::RowMajor(values.data(), rows, columns); }
    std::vector<double> ColumnMajor() const {
        std::vector<double> out(values.size());
        for (int t = 0; t < rows; ++t) {
            for (int j = 0; j < columns; ++j) {
                out[static_cast<std::size_t>(j * rows + t)] =
                    values[static_cast<std::size_t>(t * columns + j)];
            }
        }
        return out;
    }
};

// ---- The literal version: plain loops over every way and every row, formulas as written. ----

// All h-subsets of {0 .. S-1} in lexicographic order, as sorted lists.
void Subsets(int S, int h, int from, std::vector<int>& current,
             std::vector<std::vector<int>>& out) {
    if (static_cast<int>(current.size()) == h) {
        out.push_back(current);
        return;
    }
    for (int v = from; v < S; ++v) {
        current.push_back(v);
        Subsets(S, h, v + 1, current, out);
        current.pop_back();
    }
}

// Column j's values in units over the given blocks, joined in block order.
std::vector<std::int64_t> Joined(const Matrix& m, int j, const std::vector<int>& blocks, int S,
                                 int k) {
    const int L = m.rows / S, offset = m.rows % S;
    std::vector<std::int64_t> out;
    for (int b : blocks) {
        for (int t = offset + b * L; t < offset + (b + 1) * L; ++t) {
            out.push_back(static_cast<std::int64_t>(
                std::round(std::ldexp(m.values[static_cast<std::size_t>(t * m.columns + j)], -k))));
        }
    }
    return out;
}

double LiteralScore(const std::vector<std::int64_t>& q, MatrixMetric metric, int k) {
    std::int64_t sum = 0;
    for (std::int64_t x : q) {
        sum += x;
    }
    if (metric == MatrixMetric::kSum) {
        return std::ldexp(static_cast<double>(sum), k);
    }
    if (metric == MatrixMetric::kSharpe) {
        Wide squares = 0;
        for (std::int64_t x : q) {
            const Wide a = static_cast<Wide>(x < 0 ? -x : x);
            squares += a * a;
        }
        return SharpeScore(sum, squares, static_cast<std::int64_t>(q.size()));
    }
    // The deepest run of steps that never rise.
    std::int64_t run = 0, deep = 0;
    for (std::int64_t x : q) {
        run = x <= 0 ? run + x : 0;
        deep = std::min(deep, run);
    }
    return RatioScore(sum, deep);
}

struct LiteralWay {
    int chosen = -1;
    double in = 0, out = 0, rank = 0, relative = 0, logit = 0;
    std::uint32_t mask = 0;
};

// Exact scores for the comparisons: sums as whole units, else the double score.
struct Exact {
    std::int64_t units = 0;
    double score = 0;
};

Exact ExactScore(const std::vector<std::int64_t>& q, MatrixMetric metric, int k) {
    Exact e;
    for (std::int64_t x : q) {
        e.units += x;
    }
    e.score = LiteralScore(q, metric, k);
    if (metric != MatrixMetric::kSum) {
        e.units = 0;
    }
    return e;
}

bool Less(const Exact& a, const Exact& b, MatrixMetric metric) {
    return metric == MatrixMetric::kSum ? a.units < b.units : a.score < b.score;
}
bool Equal(const Exact& a, const Exact& b, MatrixMetric metric) {
    return metric == MatrixMetric::kSum ? a.units == b.units : a.score == b.score;
}

std::vector<LiteralWay> LiteralWays(const Matrix& m, int S, MatrixMetric metric, int k) {
    std::vector<std::vector<int>> sets;
    std::vector<int> current;
    Subsets(S, S / 2, 0, current, sets);
    std::vector<LiteralWay> ways;
    for (const std::vector<int>& in : sets) {
        std::vector<int> out;
        LiteralWay way;
        for (int b = 0; b < S; ++b) {
            if (std::find(in.begin(), in.end(), b) == in.end()) {
                out.push_back(b);
            } else {
                way.mask |= std::uint32_t{1} << b;
            }
        }
        std::vector<Exact> inScores, outScores;
        for (int j = 0; j < m.columns; ++j) {
            inScores.push_back(ExactScore(Joined(m, j, in, S, k), metric, k));
            outScores.push_back(ExactScore(Joined(m, j, out, S, k), metric, k));
        }
        int chosen = 0;
        for (int j = 1; j < m.columns; ++j) {
            if (Less(inScores[static_cast<std::size_t>(chosen)],
                     inScores[static_cast<std::size_t>(j)], metric)) {
                chosen = j;
            }
        }
        // A sum beats -100000 always, unless nothing on the rows used moves at all.
        bool moved = false;
        for (int j = 0; j < m.columns; ++j) {
            for (std::int64_t q : Joined(m, j, in, S, k)) {
                moved = moved || q != 0;
            }
            for (std::int64_t q : Joined(m, j, out, S, k)) {
                moved = moved || q != 0;
            }
        }
        if ((metric == MatrixMetric::kSum && moved) ||
            inScores[static_cast<std::size_t>(chosen)].score > -100000) {
            way.chosen = chosen;
            const Exact target = outScores[static_cast<std::size_t>(chosen)];
            int below = 0, equal = 0;
            for (const Exact& s : outScores) {
                below += Less(s, target, metric) ? 1 : 0;
                equal += Equal(s, target, metric) ? 1 : 0;
            }
            way.in = inScores[static_cast<std::size_t>(chosen)].score;
            way.out = target.score;
            way.rank = below + (equal + 1) / 2.0;
            way.relative = way.rank / (m.columns + 1);
            way.logit = std::log(way.relative / (1 - way.relative));
        }
        ways.push_back(way);
    }
    return ways;
}

// Held-out scores of every column on every way with a choice.
std::vector<double> LiteralPool(const Matrix& m, int S, MatrixMetric metric, int k,
                                const std::vector<LiteralWay>& ways) {
    std::vector<double> pool;
    for (const LiteralWay& w : ways) {
        if (w.chosen < 0) {
            continue;
        }
        std::vector<int> out;
        for (int b = 0; b < S; ++b) {
            if (((w.mask >> b) & 1u) == 0) {
                out.push_back(b);
            }
        }
        for (int j = 0; j < m.columns; ++j) {
            pool.push_back(LiteralScore(Joined(m, j, out, S, k), metric, k));
        }
    }
    return pool;
}

double Share(const std::vector<double>& xs, double x) {
    double n = 0;
    for (double v : xs) {
        n += v <= x ? 1 : 0;
    }
    return n / static_cast<double>(xs.size());
}
double Integral(const std::vector<double>& xs, double x) {
    double s = 0;
    for (double v : xs) {
        s += std::max(0.0, x - v);
    }
    return s / static_cast<double>(xs.size());
}

// Eigenvalues of a symmetric matrix by cyclic Jacobi rotations.
std::vector<double> Eigenvalues(std::vector<std::vector<double>> a) {
    const std::size_t n = a.size();
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0;
        for (std::size_t p = 0; p < n; ++p) {
            for (std::size_t q = p + 1; q < n; ++q) {
                off += a[p][q] * a[p][q];
            }
        }
        if (off < 1e-30) {
            break;
        }
        for (std::size_t p = 0; p < n; ++p) {
            for (std::size_t q = p + 1; q < n; ++q) {
                if (a[p][q] == 0) {
                    continue;
                }
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                const double t =
                    (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (std::size_t r = 0; r < n; ++r) {
                    const double arp = a[r][p], arq = a[r][q];
                    a[r][p] = c * arp - s * arq;
                    a[r][q] = s * arp + c * arq;
                }
                for (std::size_t r = 0; r < n; ++r) {
                    const double apr = a[p][r], aqr = a[q][r];
                    a[p][r] = c * apr - s * aqr;
                    a[q][r] = s * apr + c * aqr;
                }
            }
        }
    }
    std::vector<double> out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(a[i][i]);
    }
    return out;
}

double LiteralEffectiveTrials(const Matrix& m) {
    std::vector<std::vector<double>> z;
    for (int j = 0; j < m.columns; ++j) {
        std::vector<double> x;
        for (int t = 0; t < m.rows; ++t) {
            x.push_back(m.values[static_cast<std::size_t>(t * m.columns + j)]);
        }
        double mean = 0;
        for (double v : x) {
            mean += v;
        }
        mean /= m.rows;
        double ss = 0;
        for (double v : x) {
            ss += (v - mean) * (v - mean);
        }
        if (ss > 0) {
            for (double& v : x) {
                v = (v - mean) / std::sqrt(ss);
            }
            z.push_back(x);
        }
    }
    if (z.size() < 2) {
        return std::nan("");
    }
    std::vector<std::vector<double>> c(z.size(), std::vector<double>(z.size()));
    for (std::size_t i = 0; i < z.size(); ++i) {
        for (std::size_t j = 0; j < z.size(); ++j) {
            for (std::size_t t = 0; t < z[i].size(); ++t) {
                c[i][j] += z[i][t] * z[j][t];
            }
        }
    }
    double sum = 0, squares = 0;
    for (double l : Eigenvalues(c)) {
        sum += l;
        squares += l * l;
    }
    return sum * sum / squares;
}

// ---- The table of small matrices. ----

// Values from a few levels (many ties), with some columns copies of others, one that never
// moves and one of zeros.
Matrix Sample(std::uint64_t seed, int T, int N) {
    std::mt19937_64 random(seed);
    Matrix m{T, N, std::vector<double>(static_cast<std::size_t>(T * N))};
    const double levels[] = {-0.75, -0.25, 0, 0, 0.25, 0.5, 1.0, -1.5};
    for (int t = 0; t < T; ++t) {
        for (int j = 0; j < N; ++j) {
            double v = levels[random() % 8] * (1 + static_cast<double>(j % 3) / 7);
            if (j == 3) {
                v = m.values[static_cast<std::size_t>(t * N + 1)]; // a copy of column 1
            }
            if (j == 4) {
                v = 0; // never trades
            }
            if (j == 5) {
                v = 0.125; // no spread
            }
            m.values[static_cast<std::size_t>(t * N + j)] = v;
        }
    }
    return m;
}

struct Case {
    std::uint64_t seed;
    int T, N, S;
};

const Case kCases[] = {
    {1, 12, 2, 2}, {2, 13, 3, 4},  {3, 24, 6, 4}, {4, 31, 7, 6}, {5, 40, 5, 8},
    {6, 17, 4, 2}, {7, 50, 9, 10}, {8, 9, 6, 8},  {9, 26, 8, 6}, {10, 64, 11, 4},
};

void ExpectSame(double a, double b, const std::string& what) {
    if (std::isnan(a) || std::isnan(b)) {
        EXPECT_TRUE(std::isnan(a) && std::isnan(b)) << what << ": " << a << " vs " << b;
    } else {
        EXPECT_EQ(a, b) << what;
    }
}

TEST(MatrixEstimateTest, MatchesTheLiteralVersionOnATableOfSmallMatrices) {
    ForEachLanePath([](LanePath path) {
        for (const Case& c : kCases) {
            const Matrix m = Sample(c.seed, c.T, c.N);
            const std::vector<double> columns = m.ColumnMajor();
            for (MatrixMetric metric :
                 {MatrixMetric::kSum, MatrixMetric::kSharpe, MatrixMetric::kRatio}) {
                const std::string label =
                    "seed " + std::to_string(c.seed) + " " + MetricName(metric);
                MatrixOptions options;
                options.blocks = c.S;
                options.metric = metric;
                options.lanes = path;
                const MatrixEstimate e = EstimateMatrix(m.View(), options);
                // Either layout, the same bits.
                const MatrixEstimate f =
                    EstimateMatrix(MatrixView::ColumnMajor(columns.data(), c.T, c.N), options);

                const int k = UnitExponent(m.View());
                ASSERT_EQ(e.unitExponent, k);
                const std::vector<LiteralWay> ways = LiteralWays(m, c.S, metric, k);
                ASSERT_EQ(e.ways.size(), ways.size()) << label;
                int chosen = 0, overfit = 0, losses = 0;
                std::vector<double> logits, held;
                std::vector<int> counts(static_cast<std::size_t>(c.N), 0);
                for (std::size_t w = 0; w < ways.size(); ++w) {
                    const MatrixWay& a = e.ways[w];
                    const LiteralWay& b = ways[w];
                    const std::string at = label + " way " + std::to_string(w);
                    EXPECT_EQ(a.number, static_cast<int>(w));
                    EXPECT_EQ(a.mask, b.mask) << at;
                    EXPECT_EQ(WayNumber(b.mask, c.S), static_cast<int>(w)) << at;
                    ASSERT_EQ(a.chosen, b.chosen) << at;
                    EXPECT_EQ(f.ways[w].chosen, a.chosen) << at;
                    EXPECT_EQ(f.ways[w].heldOut, a.heldOut) << at;
                    if (b.chosen < 0) {
                        continue;
                    }
                    EXPECT_EQ(a.inSample, b.in) << at;
                    EXPECT_EQ(a.heldOut, b.out) << at;
                    EXPECT_EQ(a.rank, b.rank) << at;
                    EXPECT_EQ(a.relative, b.relative) << at;
                    EXPECT_EQ(a.logit, b.logit) << at;
                    ++chosen;
                    overfit += b.logit <= 0 ? 1 : 0;
                    losses += b.out < 0 ? 1 : 0;
                    logits.push_back(b.logit);
                    held.push_back(b.out);
                    ++counts[static_cast<std::size_t>(b.chosen)];
                }
                EXPECT_EQ(e.chosenWays, chosen) << label;
                EXPECT_EQ(e.chosenCount, counts) << label;
                EXPECT_EQ(f.pbo, e.pbo) << label;
                if (chosen == 0) {
                    EXPECT_TRUE(std::isnan(e.pbo)) << label;
                    continue;
                }
                EXPECT_EQ(e.pbo, static_cast<double>(overfit) / chosen) << label;
                EXPECT_EQ(e.probabilityOfLoss, static_cast<double>(losses) / chosen) << label;
                ExpectSame(e.q25, Percentile(logits, 0.25), label);
                ExpectSame(e.q50, Percentile(logits, 0.5), label);
                ExpectSame(e.q75, Percentile(logits, 0.75), label);
                int histogram = 0;
                for (int n : e.histogram.counts) {
                    histogram += n;
                }
                EXPECT_EQ(histogram, chosen);

                // Degradation: the least-squares line as written.
                double mx = 0, my = 0;
                for (const LiteralWay& w : ways) {
                    if (w.chosen >= 0) {
                        mx += w.in / chosen;
                        my += w.out / chosen;
                    }
                }
                double sxx = 0, sxy = 0, syy = 0;
                for (const LiteralWay& w : ways) {
                    if (w.chosen >= 0) {
                        sxx += (w.in - mx) * (w.in - mx);
                        sxy += (w.in - mx) * (w.out - my);
                        syy += (w.out - my) * (w.out - my);
                    }
                }
                if (sxx > 1e-300) {
                    EXPECT_NEAR(e.slope, sxy / sxx, 1e-9 * (1 + std::fabs(sxy / sxx))) << label;
                    EXPECT_NEAR(e.intercept, my - sxy / sxx * mx, 1e-9 * (1 + std::fabs(my)))
                        << label;
                    if (syy > 1e-300) {
                        EXPECT_NEAR(e.r2, sxy * sxy / (sxx * syy), 1e-9) << label;
                    }
                }

                // Dominance: both distribution functions and their integrals at every point.
                const std::vector<double> pool = LiteralPool(m, c.S, metric, k, ways);
                double first = 0, second = 0;
                std::vector<double> points = pool;
                points.insert(points.end(), held.begin(), held.end());
                for (double x : points) {
                    first = std::max(first, Share(held, x) - Share(pool, x));
                    second = std::max(second, Integral(held, x) - Integral(pool, x));
                }
                EXPECT_EQ(e.firstOrderViolation, first) << label;
                EXPECT_NEAR(e.secondOrderViolation, second, 1e-9 * (1 + std::fabs(second)))
                    << label;
                EXPECT_EQ(e.firstOrder, first == 0) << label;
            }
        }
    });
}

TEST(MatrixEstimateTest, SumScoresAtTheEndsOfTheDoubles) {
    // Units far below 1 (2^k subnormal or below the doubles) and far above: the scores are the
    // literal ones to the bit.
    int below = 0;
    for (const int scale : {-1060, -1030, -990, 0, 900}) {
        Matrix m = Sample(3, 24, 6);
        for (double& v : m.values) {
            v = std::ldexp(v, scale);
        }
        MatrixOptions options;
        options.blocks = 4;
        options.metric = MatrixMetric::kSum;
        const MatrixEstimate e = EstimateMatrix(m.View(), options);
        const std::vector<LiteralWay> ways = LiteralWays(m, 4, MatrixMetric::kSum, e.unitExponent);
        ASSERT_EQ(e.ways.size(), ways.size());
        for (std::size_t w = 0; w < ways.size(); ++w) {
            ASSERT_EQ(e.ways[w].chosen, ways[w].chosen) << scale;
            if (ways[w].chosen >= 0) {
                EXPECT_EQ(e.ways[w].inSample, ways[w].in) << scale << " way " << w;
                EXPECT_EQ(e.ways[w].heldOut, ways[w].out) << scale << " way " << w;
            }
        }
        below += e.unitExponent < -1022 ? 1 : 0;
    }
    EXPECT_EQ(below, 3); // units of 2^k with 2^k no normal double: -1060, -1030 and -990
}

TEST(MatrixEstimateTest, PoolKeptOrMadeAgainGivesTheSameBits) {
    for (const Case& c : kCases) {
        const Matrix m = Sample(c.seed, c.T, c.N);
        for (MatrixMetric metric :
             {MatrixMetric::kSum, MatrixMetric::kSharpe, MatrixMetric::kRatio}) {
            MatrixOptions kept, again;
            kept.blocks = again.blocks = c.S;
            kept.metric = again.metric = metric;
            kept.keepPoolUpTo = SIZE_MAX;
            again.keepPoolUpTo = 1;
            const MatrixEstimate a = EstimateMatrix(m.View(), kept);
            // Made again for all ways, or kept for the first three masks of the passes (six
            // ways) and made again for the rest.
            for (const std::size_t upTo : {std::size_t{1}, std::size_t(6 * c.N + 1)}) {
                again.keepPoolUpTo = upTo;
                const MatrixEstimate b = EstimateMatrix(m.View(), again);
                ExpectSame(a.firstOrderViolation, b.firstOrderViolation, "first");
                ExpectSame(a.secondOrderViolation, b.secondOrderViolation, "second");
                EXPECT_EQ(a.chosenQuantiles, b.chosenQuantiles);
                EXPECT_EQ(a.pooledQuantiles, b.pooledQuantiles);
                ExpectSame(a.pbo, b.pbo, "pbo");
            }
        }
    }
}

TEST(MatrixEstimateTest, DeflatedSharpeAndEffectiveTrialsAsWritten) {
    for (const Case& c : kCases) {
        const Matrix m = Sample(c.seed, c.T, c.N);
        for (int trials : {0, 3, MatrixOptions::kEffectiveTrials}) {
            MatrixOptions options;
            options.blocks = c.S;
            options.trials = trials;
            const MatrixEstimate e = EstimateMatrix(m.View(), options);
            const std::string label = "seed " + std::to_string(c.seed);
            // Full-sample SRs with today's conventions; the best is the first greatest.
            std::vector<Sharpe> sharpes;
            int best = -1;
            for (int j = 0; j < c.N; ++j) {
                std::vector<double> x;
                for (int t = 0; t < c.T; ++t) {
                    x.push_back(m.values[static_cast<std::size_t>(t * c.N + j)]);
                }
                sharpes.push_back(SharpeOf(x));
                if (sharpes.back().defined &&
                    (best < 0 ||
                     sharpes.back().ratio > sharpes[static_cast<std::size_t>(best)].ratio)) {
                    best = j;
                }
            }
            ASSERT_EQ(e.best, best) << label;
            const double effective = LiteralEffectiveTrials(m);
            EXPECT_NEAR(e.effectiveTrials, effective, 1e-9 * effective) << label;
            // The same bits on every lane path.
            for (const LanePath path : RunnableLanePaths()) {
                EXPECT_EQ(EffectiveTrials(m.View(), path), e.effectiveTrials)
                    << label << ", " << LanePathName(path);
            }
            const double K = trials == 0 ? c.N : trials > 0 ? trials : e.effectiveTrials;
            EXPECT_EQ(e.trials, K);
            const DeflatedSharpe d = DeflateSharpes(sharpes, c.T, best, K);
            ExpectSame(e.dsr, d.dsr, label);
            ExpectSame(e.sr0, d.sr0, label);
            const Sharpe& s = sharpes[static_cast<std::size_t>(best)];
            const double spread =
                1 - s.skewness * s.ratio + (s.kurtosis - 1) / 4 * s.ratio * s.ratio;
            ExpectSame(e.psr,
                       NormalDistribution(s.ratio * std::sqrt(c.T - 1.0) / std::sqrt(spread)),
                       label);
            const double z = NormalQuantile(0.95);
            ExpectSame(e.minTrl,
                       s.ratio > 0 ? 1 + spread * (z / s.ratio) * (z / s.ratio) : std::nan(""),
                       label);
            // The column of zeros and the flat one, where the matrix has them.
            EXPECT_EQ(e.withoutSharpe, std::clamp(c.N - 4, 0, 2)) << label;
        }
    }
}

TEST(MatrixEstimateTest, EffectiveTrialsTheSameOnEveryTileShape) {
    // Steps over several chunks of the products and columns over several blocks of them, a
    // count of columns with spread that is no multiple of 4 (one without spread among them): the
    // plain and AVX2 tiles of 2 x 4 and the wide ones (4 x 4 on a processor with 32 vector
    // registers) give the same bits, near the literal figure.
    for (const auto& [T, N] : {std::pair{600, 70}, std::pair{257, 9}, std::pair{1030, 133}}) {
        std::mt19937_64 random(static_cast<std::uint64_t>(T * N));
        std::normal_distribution<double> normal(0.0, 1.0);
        Matrix m{T, N, std::vector<double>(static_cast<std::size_t>(T * N))};
        for (int t = 0; t < T; ++t) {
            const double common = normal(random);
            for (int j = 0; j < N; ++j) {
                m.values[static_cast<std::size_t>(t * N + j)] =
                    j == 5 ? 0.25 : normal(random) + (j % 3) * common;
            }
        }
        std::vector<double> figures;
        ForEachLanePath([&](LanePath path) { figures.push_back(EffectiveTrials(m.View(), path)); });
        ASSERT_FALSE(figures.empty());
        for (double f : figures) {
            EXPECT_EQ(f, figures.front()) << T << " x " << N;
        }
        const double literal = LiteralEffectiveTrials(m);
        EXPECT_NEAR(figures.front(), literal, 1e-9 * literal) << T << " x " << N;
    }
}

TEST(MatrixEstimateTest, EffectiveTrialsOfKnownCorrelations) {
    // Two copies and one independent column: eigenvalues 2, 1, 0 give 9 / 5.
    Matrix m{4, 3, {1, 1, 1, -1, -1, -1, 1, 1, -1, -1, -1, 1}};
    EXPECT_NEAR(EffectiveTrials(m.View()), 9.0 / 5.0, 1e-12);
    // Uncorrelated columns: N.
    Matrix u{4, 2, {1, 1, -1, 1, 1, -1, -1, -1}};
    EXPECT_NEAR(EffectiveTrials(u.View()), 2.0, 1e-12);
}

TEST(MatrixEstimateTest, UnitIsTheSmallestThatFits) {
    // Sum of |x| exactly 4 = 2^2: k = 2 - 62; a hair above takes the next k.
    struct Row {
        std::vector<double> values;
        int k;
    };
    const Row rows[] = {
        {{1, -1, 1, -1}, -60},
        {{1, -1, 1, std::nextafter(-1.0, -2.0)}, -59},
        {{0.5, 0, 0, 0}, -63},
        {{0, 0, 0, 0}, 0},
        {{1e300, -1e300, 1e300, 1e300}, 937},
        {{5e-324, 0, 0, 0}, -1136},
    };
    for (const Row& r : rows) {
        Matrix m{4, 2, {}};
        for (double v : r.values) {
            m.values.push_back(v);
            m.values.push_back(v / 2);
        }
        EXPECT_EQ(UnitExponent(m.View()), r.k) << r.values[0];
    }
    EXPECT_EQ(ToUnits(2.5, 0), 3);
    EXPECT_EQ(ToUnits(-2.5, 0), -3);
    EXPECT_EQ(ToUnits(0.75, 1), 0); // 0.375 to the nearest
    EXPECT_EQ(ToUnits(1.5, 1), 1);  // 0.75
}

TEST(MatrixEstimateTest, SharpeScoreIsExactBeyond128Bits) {
    // n s2 above 2^128: one value 2^62 among 100 (score 0.1), and no spread at 2^60 x 4.
    EXPECT_NEAR(SharpeScore(std::int64_t{1} << 62, Wide{1} << 124, 100), 0.1, 1e-15);
    EXPECT_EQ(SharpeScore(std::int64_t{1} << 62, Wide{1} << 122, 4), kNoScore);
    EXPECT_EQ(SharpeScore(-(std::int64_t{1} << 62), Wide{1} << 122, 4), kNoScore);
    EXPECT_EQ(SharpeScore(7, 49, 1), kNoScore);
    // 1, 2, 3: mean 2, sd 1.
    EXPECT_EQ(SharpeScore(6, 14, 3), 2.0);
}

// The Sharpe score as first written: the exact D = n s2 - s1^2 in 192 bits, its parts converted
// by the compiler's own conversions (a branch on the top bit of the low word).
double SharpeAsWritten(std::int64_t s1, Wide s2, std::int64_t n) {
    const auto a = static_cast<std::uint64_t>(s1 < 0 ? -static_cast<Wide>(s1) : s1);
    const Wide square = static_cast<Wide>(a) * a;
    const auto un = static_cast<std::uint64_t>(n);
    const Wide low = static_cast<Wide>(static_cast<std::uint64_t>(s2)) * un;
    const Wide high = static_cast<Wide>(static_cast<std::uint64_t>(s2 >> 64)) * un + (low >> 64);
    const auto low64 = static_cast<std::uint64_t>(low);
    const auto squareLow = static_cast<std::uint64_t>(square);
    const std::uint64_t borrow = low64 < squareLow ? 1 : 0;
    const std::uint64_t dLow = low64 - squareLow;
    const Wide dHigh = high - (square >> 64) - borrow;
    if (dHigh == 0 && dLow == 0) {
        return kNoScore;
    }
    const double upper = (dHigh >> 64) == 0 ? static_cast<double>(static_cast<std::uint64_t>(dHigh))
                                            : static_cast<double>(dHigh);
    const double d = upper * 0x1p64 + static_cast<double>(dLow);
    const double count = static_cast<double>(n);
    return static_cast<double>(s1) / count / std::sqrt(d / (count * (count - 1)));
}

TEST(MatrixEstimateTest, SharpeScoreMatchesItsFirstWritingToTheBit) {
    // Sums of n values of up to 2^b units, b from small to 62: the low words of D take every top
    // bit and every rounding case of the conversions (ties of the last place included, from
    // values with long runs of zero bits).
    std::mt19937_64 random(11);
    int cases = 0;
    for (int b : {3, 20, 40, 52, 53, 54, 60, 62}) {
        for (int n : {2, 3, 7, 64, 1000}) {
            for (int trial = 0; trial < 200; ++trial) {
                std::int64_t s1 = 0;
                Wide s2 = 0;
                Wide absolute = 0; // within 2^62 units, as the unit makes every column
                const int count = 1 + static_cast<int>(random() % static_cast<unsigned>(n));
                for (int i = 0; i < count; ++i) {
                    std::int64_t x = static_cast<std::int64_t>(random() >> (64 - b));
                    if (trial % 3 == 0) {
                        x &= ~std::int64_t{0} << (b / 2); // zero low bits: exact halves
                    }
                    x = random() % 2 == 0 ? x : -x;
                    const auto u = static_cast<std::uint64_t>(x < 0 ? -x : x);
                    if (absolute + u > (Wide{1} << 62)) {
                        break;
                    }
                    absolute += u;
                    s1 += x;
                    s2 += static_cast<Wide>(u) * u;
                }
                const double want = SharpeAsWritten(s1, s2, n);
                const double got = SharpeScore(s1, s2, n);
                EXPECT_TRUE(got == want || (std::isnan(got) && std::isnan(want)))
                    << s1 << " n " << n << ": " << got << " vs " << want;
                ++cases;
            }
        }
    }
    // No spread, and n s2 beyond 2^128.
    for (const auto& [s1, s2, n] :
         {std::tuple<std::int64_t, Wide, std::int64_t>{std::int64_t{1} << 62, Wide{1} << 122, 4},
          {std::int64_t{1} << 62, Wide{1} << 124, 100},
          {-(std::int64_t{3} << 60), Wide{9} << 120, 7},
          {5, 25, 1}}) {
        EXPECT_EQ(SharpeScore(s1, s2, n), SharpeAsWritten(s1, s2, n));
    }
    EXPECT_EQ(cases, 8 * 5 * 200);
    // Low words of D from 2^63 up that round on a tie or just off one (s1 = 1, n = 2: D = 2 s2 -
    // 1), for many leading bits (the square root keeps the difference for some of them): the
    // bit a halving drops decides them.
    int differing = 0;
    for (std::uint64_t m = 0; m < 64; ++m) {
        const std::uint64_t top = (std::uint64_t{1} << 63) + (random() >> 12 << 11);
        for (const std::uint64_t low :
             {top + (1u << 10) + 1, top + (1u << 10), top + (1u << 10) - 1, top + 1, top | 0x7ff}) {
            const Wide s2 = (static_cast<Wide>(low) + 1) / 2;
            EXPECT_EQ(SharpeScore(1, s2, 2), SharpeAsWritten(1, s2, 2)) << low;
            const double halved = static_cast<double>(low >> 1) * 2;
            differing += halved != static_cast<double>(low) ? 1 : 0;
        }
    }
    EXPECT_GT(differing, 0); // the table holds words a plain halving would round wrong
}

TEST(MatrixEstimateTest, EqualValuesTieWhateverTheirOrder) {
    // Column 1 holds column 0's values in another order within each block: with sum scores
    // every way ties them, so column 0 is always chosen and both rank alike.
    const double first[] = {0.1, 0.2, 0.3, 0.7, -0.3, 1e-9, 0.5, 0.25};
    const double other[] = {0.3, 0.1, 0.2, 0.6, 0.1, -0.2, 0.4, 0.2};
    Matrix m{8, 3, {}};
    for (int t = 0; t < 8; ++t) {
        m.values.push_back(first[t]);
        m.values.push_back(first[t ^ 1]); // the block's two rows the other way round
        m.values.push_back(other[t]);
    }
    MatrixOptions options;
    options.blocks = 4;
    options.metric = MatrixMetric::kSum;
    const MatrixEstimate e = EstimateMatrix(m.View(), options);
    for (const MatrixWay& w : e.ways) {
        ASSERT_NE(w.chosen, 1);
        if (w.chosen == 0) {
            EXPECT_NE(std::fmod(w.rank * 2, 2.0), 0.0) << w.number; // shares with column 1
        }
    }
}

TEST(MatrixEstimateTest, NothingMovingGivesNoEstimate) {
    // Zeros, or values only in the rows left out: no way has a choice under any metric.
    Matrix zeros{20, 3, std::vector<double>(60, 0.0)};
    Matrix early = zeros;
    early.values[0] = 1.5; // row 1 of 20, left out by 16 blocks
    for (const Matrix* m : {&zeros, &early}) {
        for (MatrixMetric metric :
             {MatrixMetric::kSum, MatrixMetric::kSharpe, MatrixMetric::kRatio}) {
            MatrixOptions options;
            options.metric = metric;
            const MatrixEstimate e = EstimateMatrix(m->View(), options);
            EXPECT_EQ(e.chosenWays, 0) << MetricName(metric);
            EXPECT_TRUE(std::isnan(e.pbo));
        }
    }
}

TEST(MatrixEstimateTest, RefusalsNameTheField) {
    Matrix m = Sample(3, 24, 4);
    auto message = [](const Matrix& x, int blocks, int trials = 0) {
        try {
            MatrixOptions o;
            o.blocks = blocks;
            o.trials = trials;
            EstimateMatrix(x.View(), o);
        } catch (const MatrixError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_NE(message(m, 5).find("blocks"), std::string::npos);
    EXPECT_NE(message(m, 22).find("blocks"), std::string::npos);
    EXPECT_NE(message(Sample(3, 5, 4), 6).find("rows"), std::string::npos);
    EXPECT_NE(message(m, 4, -2).find("trials"), std::string::npos);
    Matrix one{24, 1, std::vector<double>(24, 1.0)};
    EXPECT_NE(message(one, 4).find("columns"), std::string::npos);
    m.values[5 * 4 + 2] = std::nan("");
    EXPECT_NE(message(m, 4).find("row 6, column 3"), std::string::npos) << message(m, 4);
    m.values[5 * 4 + 2] = HUGE_VAL;
    EXPECT_NE(message(m, 4).find("row 6, column 3: infinite"), std::string::npos);
}

} // namespace
} // namespace zorvane::research

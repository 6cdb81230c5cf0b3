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
#include "research/matrix_estimate_detail.h"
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

// The dominance test as first written (matrix_detail::Dominance's oracle): every value of b
// through its bucket, its bin, the bin's count, sum and equals, and the picked ones, one value
// at a time. The bins of F_a - F_b and G_a - G_b and the search for the crossing follow.
void FirstWrittenDominance(const std::vector<double>& a, const matrix_detail::SampleVisitor& b,
                           std::int64_t size, double& first, double& second,
                           std::vector<double>& picked) {
    std::vector<double> u;             // a's distinct values
    std::vector<std::int64_t> atMostA; // per u_i, the values of a at most it
    std::vector<double> sumA;          // and their sum
    double running = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        running += a[i];
        if (i + 1 == a.size() || a[i + 1] != a[i]) {
            u.push_back(a[i]);
            atMostA.push_back(static_cast<std::int64_t>(i + 1));
            sumA.push_back(running);
        }
    }
    const std::size_t d = u.size();
    // Buckets of equal width over [u_1, u_d]: a value's bucket comes from arithmetic, which is
    // monotone, and its bin from exact comparisons with the few u of that bucket.
    const std::size_t buckets = 4 * d;
    const double low = u.front(), high = u.back();
    const double scale = high > low ? static_cast<double>(buckets) / (high - low) : 0.0;
    // Every value has a bucket: below u_1 the first, from u_d the last (and the first for the
    // NaN of an infinite difference times a scale of 0).
    auto bucketOf = [&](double v) {
        const double x =
            std::min(static_cast<double>(buckets - 1), std::max(0.0, (v - low) * scale));
        return static_cast<std::size_t>(x);
    };
    std::vector<std::uint32_t> start(buckets + 1, 0);
    for (std::size_t i = 0; i < d; ++i) {
        ++start[bucketOf(u[i]) + 1];
    }
    for (std::size_t k = 0; k < buckets; ++k) {
        start[k + 1] += start[k];
    }
    // The bin of v is the count of u at most v. Those of the buckets before v's are below v and
    // those of the buckets after it above, so it is the start of v's bucket plus the count
    // within it: for a bucket of at most kScan, a count over the kScan places from its start,
    // without a branch (the places past it hold u above v, or NaN, which no v reaches).
    constexpr std::size_t kScan = 4;
    std::vector<double> scan(u);
    scan.resize(d + kScan, std::numeric_limits<double>::quiet_NaN());
    auto binOf = [&](double v) -> std::size_t {
        const std::size_t k = bucketOf(v);
        const std::uint32_t from = start[k];
        if (start[k + 1] - from > kScan) {
            return static_cast<std::size_t>(
                std::upper_bound(u.data() + from, u.data() + start[k + 1], v) - u.data());
        }
        const double* p = scan.data() + from;
        return from + static_cast<std::size_t>(p[0] <= v) + static_cast<std::size_t>(p[1] <= v) +
               static_cast<std::size_t>(p[2] <= v) + static_cast<std::size_t>(p[3] <= v);
    };
    // Per bin: its values' count, sum and how many equal its u; per value of b its bin, kept for
    // the second pass.
    struct Bin {
        std::int64_t count = 0, equal = 0;
        double sum = 0;
    };
    std::vector<Bin> bins(d + 1);
    const auto step = static_cast<std::int64_t>(size / 20000 + 1);
    std::int64_t untilPicked = 0; // values to the next one picked
    double lowest = HUGE_VAL, greatest = -HUGE_VAL;
    // One value at a time through all its steps.
    b([&](std::span<const double> values) {
        for (const double v : values) {
            lowest = std::min(lowest, v);
            greatest = std::max(greatest, v);
            const std::size_t bin = binOf(v);
            Bin& into = bins[bin];
            ++into.count;
            into.sum += v;
            into.equal += bin > 0 && v == u[bin - 1] ? 1 : 0;
            if (untilPicked-- == 0) {
                picked.push_back(v);
                untilPicked = step - 1;
            }
        }
    });
    std::vector<std::int64_t> count(d + 1), equal(d + 1);
    std::vector<double> sum(d + 1);
    for (std::size_t i = 0; i <= d; ++i) {
        count[i] = bins[i].count;
        equal[i] = bins[i].equal;
        sum[i] = bins[i].sum;
    }
    const auto na = static_cast<std::int64_t>(a.size()), nb = size;
    const double fa = static_cast<double>(na), fb = static_cast<double>(nb);
    // Values of b below bin i and their sum.
    std::vector<std::int64_t> before(d + 2, 0);
    std::vector<double> sumBefore(d + 2, 0.0);
    for (std::size_t i = 0; i <= d; ++i) {
        before[i + 1] = before[i] + count[i];
        sumBefore[i + 1] = sumBefore[i] + sum[i];
    }
    // The bins where F_b reaches F_a past u_i: the rank R there, the least with R na >= A nb.
    std::vector<std::size_t> slot(d + 1, SIZE_MAX);
    std::vector<std::int64_t> rank(d + 1, 0);
    std::size_t slots = 0;
    for (std::size_t i = 1; i <= d; ++i) {
        const Wide target = static_cast<Wide>(atMostA[i - 1]) * static_cast<Wide>(nb);
        const auto r =
            static_cast<std::int64_t>((target + static_cast<Wide>(na) - 1) / static_cast<Wide>(na));
        if (r > before[i] + equal[i] && r <= before[i + 1]) {
            slot[i] = slots++;
            rank[i] = r;
        }
    }
    // F_a - F_b and G_a - G_b at every u_i.
    first = 0;
    second = 0;
    std::vector<double> delta(d + 1, 0.0);
    for (std::size_t i = 1; i <= d; ++i) {
        const double x = u[i - 1];
        const auto A = static_cast<double>(atMostA[i - 1]);
        const std::int64_t atMost = before[i] + equal[i];
        const double ga = (x * A - sumA[i - 1]) / fa;
        const double gb =
            (x * static_cast<double>(atMost) - (sumBefore[i] + static_cast<double>(equal[i]) * x)) /
            fb;
        delta[i] = ga - gb;
        first = std::max(first, A / fa - static_cast<double>(atMost) / fb);
        second = std::max(second, delta[i]);
    }
    // A crossing bin can only raise the second-order figure by its slope at u_i, which falls
    // from there, times its width: bins that cannot beat the greatest so far (with a margin
    // above the rounding of the sums) are not searched.
    const double reach =
        std::max({std::fabs(low), std::fabs(high), std::fabs(lowest), std::fabs(greatest), 1e-300});
    const double margin = 64 * 0x1p-52 * (fa + fb) * reach;
    for (std::size_t i = 1; i <= d; ++i) {
        if (slot[i] == SIZE_MAX) {
            continue;
        }
        const double slope = static_cast<double>(atMostA[i - 1]) / fa -
                             static_cast<double>(before[i] + equal[i]) / fb;
        const double end = i < d ? u[i] : greatest;
        if (delta[i] + slope * (end - u[i - 1]) + margin < second) {
            slot[i] = SIZE_MAX;
        }
    }
    std::size_t kept = 0;
    for (std::size_t i = 1; i <= d; ++i) {
        if (slot[i] != SIZE_MAX) {
            slot[i] = kept++;
        }
    }
    std::vector<std::vector<double>> members(kept);
    if (kept > 0) {
        // Only values from the first searched bin's u to the end of the last one are wanted.
        std::size_t firstBin = d, lastBin = 0;
        for (std::size_t i = 1; i <= d; ++i) {
            if (slot[i] != SIZE_MAX) {
                firstBin = std::min(firstBin, i);
                lastBin = std::max(lastBin, i);
            }
        }
        const double from = u[firstBin - 1];
        const double to = lastBin < d ? u[lastBin] : HUGE_VAL;
        b([&](std::span<const double> values) {
            for (const double v : values) {
                if (!(v >= from && v < to)) {
                    continue;
                }
                const std::size_t at = slot[binOf(v)];
                if (at != SIZE_MAX) {
                    members[at].push_back(v);
                }
            }
        });
    }
    for (std::size_t i = 1; i <= d; ++i) {
        if (slot[i] == SIZE_MAX) {
            continue;
        }
        const auto A = static_cast<double>(atMostA[i - 1]);
        std::vector<double>& m = members[slot[i]];
        const auto r = static_cast<std::size_t>(rank[i] - before[i] - 1);
        std::nth_element(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(r), m.end());
        const double y = m[r];
        std::int64_t n = before[i];
        double s = sumBefore[i];
        for (double v : m) {
            if (v <= y) {
                ++n;
                s += v;
            }
        }
        const double gy = (y * A - sumA[i - 1]) / fa - (y * static_cast<double>(n) - s) / fb;
        second = std::max(second, gy);
    }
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

// Every figure of two estimates, bit for bit.
void ExpectSameEstimate(const MatrixEstimate& a, const MatrixEstimate& b, const std::string& what) {
    ASSERT_EQ(a.ways.size(), b.ways.size()) << what;
    for (std::size_t w = 0; w < a.ways.size(); ++w) {
        EXPECT_EQ(a.ways[w].chosen, b.ways[w].chosen) << what << " way " << w;
        ExpectSame(a.ways[w].inSample, b.ways[w].inSample, what + " in-sample");
        ExpectSame(a.ways[w].heldOut, b.ways[w].heldOut, what + " held-out");
        ExpectSame(a.ways[w].rank, b.ways[w].rank, what + " rank");
        ExpectSame(a.ways[w].logit, b.ways[w].logit, what + " logit");
    }
    for (const auto& [x, y, name] : {std::tuple{a.pbo, b.pbo, "pbo"},
                                     {a.q25, b.q25, "q25"},
                                     {a.q50, b.q50, "q50"},
                                     {a.q75, b.q75, "q75"},
                                     {a.slope, b.slope, "slope"},
                                     {a.intercept, b.intercept, "icpt"},
                                     {a.r2, b.r2, "r2"},
                                     {a.probabilityOfLoss, b.probabilityOfLoss, "loss"},
                                     {a.firstOrderViolation, b.firstOrderViolation, "first"},
                                     {a.secondOrderViolation, b.secondOrderViolation, "second"},
                                     {a.psr, b.psr, "psr"},
                                     {a.dsr, b.dsr, "dsr"},
                                     {a.effectiveTrials, b.effectiveTrials, "effective"}}) {
        ExpectSame(x, y, what + " " + name);
    }
    EXPECT_EQ(a.firstOrder, b.firstOrder) << what;
    EXPECT_EQ(a.secondOrder, b.secondOrder) << what;
    EXPECT_EQ(a.histogram.counts, b.histogram.counts) << what;
    EXPECT_EQ(a.chosenQuantiles, b.chosenQuantiles) << what;
    EXPECT_EQ(a.pooledQuantiles, b.pooledQuantiles) << what;
    EXPECT_EQ(a.chosenCount, b.chosenCount) << what;
}

// Every held-out score of the ways with a choice in the order the estimate's passes hand them
// over: per revolving-door mask, the way of the mask and then its complement, N scores each.
std::vector<double> PoolInPassOrder(const Matrix& m, int S, MatrixMetric metric, int k,
                                    const std::vector<LiteralWay>& ways) {
    const std::uint32_t all = (std::uint32_t{1} << S) - 1;
    std::vector<double> pool;
    for (const std::uint32_t mask : RevolvingDoorWays(S)) {
        for (const std::uint32_t in : {mask, all & ~mask}) {
            const LiteralWay& way = ways[static_cast<std::size_t>(WayNumber(in, S))];
            const std::vector<LiteralWay> one{way};
            const std::vector<double> held = LiteralPool(m, S, metric, k, one);
            pool.insert(pool.end(), held.begin(), held.end());
        }
    }
    return pool;
}

// A sample visited in spans of `span` values.
matrix_detail::SampleVisitor InSpans(const std::vector<double>& values, std::size_t span) {
    return [&values, span](const std::function<void(std::span<const double>)>& visit) {
        for (std::size_t at = 0; at < values.size(); at += span) {
            visit({values.data() + at, std::min(span, values.size() - at)});
        }
    };
}

// The matrices of the fast-path tests: tied levels (many equal scores, empty and crowded bins),
// continuous returns (a distinct score for nearly every way, second-order violations above 0
// and bins the crossing is searched in), and returns clustered near one value with a few far
// out (buckets holding more u than the places the lanes count over).
std::vector<std::pair<std::string, Matrix>> FastPathMatrices() {
    std::vector<std::pair<std::string, Matrix>> matrices;
    for (const Case& c : {kCases[3], kCases[6], kCases[9]}) {
        matrices.emplace_back("levels " + std::to_string(c.seed), Sample(c.seed, c.T, c.N));
    }
    for (const auto& [T, N] : {std::pair{200, 12}, std::pair{333, 31}}) {
        std::mt19937_64 random(static_cast<std::uint64_t>(T + N));
        std::normal_distribution<double> normal(0.0, 1.0);
        Matrix m{T, N, std::vector<double>(static_cast<std::size_t>(T * N))};
        Matrix clustered = m;
        for (std::size_t i = 0; i < m.values.size(); ++i) {
            m.values[i] = 0.01 * normal(random) + 0.0005 * static_cast<double>(i % 7);
            clustered.values[i] = i % 97 == 0 ? 50 * normal(random) : 1e-6 * normal(random);
        }
        matrices.emplace_back("normal " + std::to_string(T), m);
        matrices.emplace_back("clustered " + std::to_string(T), clustered);
    }
    return matrices;
}

TEST(MatrixEstimateTest, DominanceOnEveryPathGivesTheBitsOfTheFirstWriting) {
    // Samples a (sorted) and b: the estimates' own (the choices' held-out scores against the
    // pool) and made ones at the edges: one distinct value in a (no bucket width), a crowd of u
    // in one bucket beside a far one, values of b equal to a's, below and above all of them,
    // and differences beyond the doubles. b is visited a way's N at a time, in odd spans (the
    // tails of the lane loops) and in spans of many ways, as the estimate hands it over.
    std::vector<std::tuple<std::string, std::vector<double>, std::vector<double>, std::size_t>>
        samples;
    for (const auto& [label, m] : FastPathMatrices()) {
        for (MatrixMetric metric :
             {MatrixMetric::kSum, MatrixMetric::kSharpe, MatrixMetric::kRatio}) {
            const int k = UnitExponent(m.View());
            const std::vector<LiteralWay> ways = LiteralWays(m, 8, metric, k);
            std::vector<double> held;
            for (const LiteralWay& w : ways) {
                if (w.chosen >= 0) {
                    held.push_back(w.out);
                }
            }
            std::sort(held.begin(), held.end());
            samples.emplace_back(label + " " + MetricName(metric), held,
                                 PoolInPassOrder(m, 8, metric, k, ways),
                                 static_cast<std::size_t>(m.columns));
        }
    }
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> crowdA, crowdB;
    for (int i = 0; i < 300; ++i) {
        crowdA.push_back(1e-9 * unit(random));
        crowdB.push_back(i % 3 == 0 ? crowdA.back() : 1.2e-9 * unit(random) - 1e-10);
    }
    crowdA.push_back(1.0);
    crowdB.insert(crowdB.end(), {1.0, 1.0, 0.5, 2.0, -kNoScore, kNoScore});
    std::sort(crowdA.begin(), crowdA.end());
    samples.emplace_back("crowded bucket", crowdA, crowdB, 9);
    samples.emplace_back("one value", std::vector<double>(5, 0.25),
                         std::vector<double>{0.25, -1, 3, 0.25, 0.2, 0.3, 0.25, 7, -7, 0.25}, 3);
    samples.emplace_back("beyond the doubles", std::vector<double>{-1e308, 0, 1.5e308},
                         std::vector<double>{-1.7e308, 1.7e308, -1e308, 0, 1.5e308, 1e308, -3, 4,
                                             1.6e308, -1.6e308, 1e-300, 5},
                         5);
    for (const auto& [label, a, b, n] : samples) {
        ASSERT_FALSE(a.empty()) << label;
        const auto size = static_cast<std::int64_t>(b.size());
        double first = 0, second = 0;
        std::vector<double> picked;
        FirstWrittenDominance(a, InSpans(b, n), size, first, second, picked);
        ForEachLanePath([&](LanePath path) {
            for (const std::size_t span : {n, std::size_t{7}, std::size_t{8192}}) {
                const std::string what = label + ", spans of " + std::to_string(span);
                double f = -1, s = -1;
                std::vector<double> p;
                matrix_detail::Dominance(a, InSpans(b, span), size, path, f, s, p);
                ExpectSame(f, first, what + " first");
                ExpectSame(s, second, what + " second");
                EXPECT_EQ(p, picked) << what;
            }
        });
    }
}

TEST(MatrixEstimateTest, FastPathsGiveTheBitsOfTheFirstWriting) {
    // On every lane path, with the pool kept, partly kept or made again: each way's choice,
    // scores and rank as the literal version has them (the Sharpe spreads from one product, the
    // choice and rank by lanes), the dominance figures and the pool's quantiles as the first
    // writing of the dominance test gives them from the pool in the passes' order, the choices'
    // quantiles as std::sort's, and every figure the same on every path.
    for (const auto& [label, m] : FastPathMatrices()) {
        const int k = UnitExponent(m.View());
        for (MatrixMetric metric :
             {MatrixMetric::kSum, MatrixMetric::kSharpe, MatrixMetric::kRatio}) {
            for (const int S : {8, 12}) {
                const std::string about =
                    label + " " + MetricName(metric) + " S " + std::to_string(S);
                const std::vector<LiteralWay> ways = LiteralWays(m, S, metric, k);
                std::vector<double> held;
                for (const LiteralWay& w : ways) {
                    if (w.chosen >= 0) {
                        held.push_back(w.out);
                    }
                }
                std::sort(held.begin(), held.end());
                ASSERT_FALSE(held.empty()) << about;
                const std::vector<double> pool = PoolInPassOrder(m, S, metric, k, ways);
                double first = 0, second = 0;
                std::vector<double> picked;
                FirstWrittenDominance(held, InSpans(pool, static_cast<std::size_t>(m.columns)),
                                      static_cast<std::int64_t>(pool.size()), first, second,
                                      picked);
                std::sort(picked.begin(), picked.end());
                MatrixOptions options;
                options.blocks = S;
                options.metric = metric;
                options.lanes = LanePath::kBaseline;
                const MatrixEstimate baseline = EstimateMatrix(m.View(), options);
                for (const std::size_t upTo :
                     {std::size_t{0}, std::size_t{1}, std::size_t(40 * m.columns + 1)}) {
                    options.keepPoolUpTo = upTo;
                    ForEachLanePath([&](LanePath path) {
                        options.lanes = path;
                        const MatrixEstimate e = EstimateMatrix(m.View(), options);
                        const std::string what = about + " pool " + std::to_string(upTo);
                        ExpectSameEstimate(baseline, e, what);
                        ASSERT_EQ(e.ways.size(), ways.size()) << what;
                        for (std::size_t w = 0; w < ways.size(); ++w) {
                            const std::string at = what + " way " + std::to_string(w);
                            ASSERT_EQ(e.ways[w].chosen, ways[w].chosen) << at;
                            if (ways[w].chosen >= 0) {
                                EXPECT_EQ(e.ways[w].inSample, ways[w].in) << at;
                                EXPECT_EQ(e.ways[w].heldOut, ways[w].out) << at;
                                EXPECT_EQ(e.ways[w].rank, ways[w].rank) << at;
                                EXPECT_EQ(e.ways[w].logit, ways[w].logit) << at;
                            }
                        }
                        ExpectSame(e.firstOrderViolation, first, what + " first");
                        ExpectSame(e.secondOrderViolation, second, what + " second");
                        ASSERT_EQ(e.chosenQuantiles.size(), 101u) << what;
                        ASSERT_EQ(e.pooledQuantiles.size(), 101u) << what;
                        for (std::size_t q = 0; q < 101; ++q) {
                            const double at = static_cast<double>(q) / 100.0;
                            EXPECT_EQ(e.chosenQuantiles[q], Percentile(held, at))
                                << what << " quantile " << q;
                            EXPECT_EQ(e.pooledQuantiles[q], Percentile(picked, at))
                                << what << " pooled quantile " << q;
                        }
                    });
                }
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
    // The inline rounding against std::round: halves and their neighbours, the last doubles
    // with a fraction and the first without, huge, tiny and not finite values, at units from
    // 2^-1074 to 2^1000.
    const double halfBelow52 = 0x1p52 - 0.5, justBelowHalf = std::nextafter(0.5, 0.0);
    for (const double x : {0.0,
                           0.5,
                           1.5,
                           2.5,
                           -0.5,
                           -1.5,
                           -2.5,
                           justBelowHalf,
                           -justBelowHalf,
                           std::nextafter(0.5, 1.0),
                           halfBelow52,
                           -halfBelow52,
                           0x1p52 - 1.5,
                           0x1p52,
                           0x1p52 + 1,
                           0x1p53 + 2,
                           0x1p62,
                           -0x1p62,
                           1e300,
                           -1e300,
                           5e-324,
                           -5e-324,
                           0.1,
                           -0.7,
                           1234.5678,
                           HUGE_VAL,
                           -HUGE_VAL}) {
        for (const int k : {0, 1, -1, -10, 3, -60, 60, -1074, 1000}) {
            const double expected = std::round(std::ldexp(x, -k));
            EXPECT_EQ(ToUnits(x, k), expected) << x << " in units of 2^" << k;
        }
    }
    EXPECT_TRUE(std::isnan(ToUnits(std::nan(""), 0)));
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

namespace zorvane::research {
namespace {

TEST(MatrixEstimateTest, ACancelStopsTheEstimateAndOtherwiseChangesNothing) {
    const Matrix m = Sample(5, 160, 12);
    MatrixOptions options;
    options.blocks = 8;
    std::atomic<bool> cancel{false};
    options.cancel = &cancel;
    const MatrixEstimate watched = EstimateMatrix(m.View(), options);
    options.cancel = nullptr;
    const MatrixEstimate plain = EstimateMatrix(m.View(), options);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(watched.pbo), std::bit_cast<std::uint64_t>(plain.pbo));
    EXPECT_EQ(watched.ways.size(), plain.ways.size());
    cancel = true;
    options.cancel = &cancel;
    EXPECT_THROW(EstimateMatrix(m.View(), options), MatrixCancelled);
}

} // namespace
} // namespace zorvane::research

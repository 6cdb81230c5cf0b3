/*
 * Tests whether the best of many columns beats a benchmark, or zero, by more than the search among
 * them explains. Run subtracts the benchmark, rounds the differences to whole units of a power of
 * two and keeps their running sums as integers. For each bootstrap test Means draws blocks and
 * fills boot_ with replicate means, which that test must use up before the next call overwrites
 * them. The haircut needs no resampling: it adjusts the p-values of Sharpe ratios for the number
 * of columns. The buffers live in the workspace, so one object serves one call at a time.
 */
#include "research/snooping.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "core/counter.h"
#include "core/detail/lanes.h"
#include "core/lanes.h"

namespace zorvane::research {

// Works on a copy and writes it back only on success, so a bad list leaves the caller's options as
// they were. The four flags are cleared first: the list replaces the earlier choice and does not
// add to it.
bool ParseTestList(const std::string& text, SnoopingOptions* options) {
    SnoopingOptions o = *options;
    o.rc = o.spa = o.stepm = o.haircut = false;
    if (text == "all") {
        o.rc = o.spa = o.stepm = o.haircut = true;
        *options = o;
        return true;
    }
    std::stringstream list(text);
    std::string name;
    int names = 0;
    while (std::getline(list, name, ',')) {
        ++names;
        if (name == "rc") {
            o.rc = true;
        } else if (name == "spa") {
            o.spa = true;
        } else if (name == "stepm") {
            o.stepm = true;
        } else if (name == "haircut") {
            o.haircut = true;
        } else {
            return false;
        }
    }
    // getline gives no empty last name for "rc,", so the trailing comma is tested by itself. names
    // == 0 comes first, because back() must not be called on an empty string.
    if (names == 0 || text.back() == ',') {
        return false;
    }
    *options = o;
    return true;
}

int DefaultBlockLength(int steps) {
    return std::max(1, static_cast<int>(std::lround(std::sqrt(static_cast<double>(steps)))));
}

// The stationary bootstrap: blocks with uniform starts and geometric lengths, the last one cut so
// that a replicate's lengths add up to steps. Replicate r owns the blocks from firsts[r] up to,
// not including, firsts[r + 1], so firsts has replicates + 1 entries. A block may run past the
// last step; ReplicateMeans wraps it round. The test is part of the stream's key, so the tests do
// not take draws from each other.
void BootstrapBlocks(std::uint64_t seed, std::uint32_t pair, SnoopingTest test, int steps,
                     int blockLength, int replicates, std::vector<BootstrapBlock>& blocks,
                     std::vector<int>& firsts) {
    blocks.clear();
    firsts.assign(1, 0);
    CounterStream stream(seed, pair, kBootstrapSide, static_cast<std::uint32_t>(test));
    // ln(1 - p); -inf for L = 1, which makes every block one step long.
    const double logStay = std::log1p(-1.0 / blockLength);
    const double T = steps;
    // The stream's draws in order, many at a time (Fill gives what single calls would).
    constexpr int kChunk = 512;
    double draws[kChunk];
    int starts[kChunk / 2];
    double extras[kChunk / 2];
    // Set as used up, so the first block fills the chunk. It is not reset between replicates:
    // left-over draws go to the next one, which keeps the result independent of kChunk.
    int next = kChunk / 2;
    for (int r = 0; r < replicates; ++r) {
        int left = steps;
        while (left > 0) {
            if (next == kChunk / 2) {
                // The next blocks' starts and the quotients of their lengths, a chunk at a time
                // so that the logarithms overlap.
                stream.Fill(draws, kChunk);
                for (int i = 0; i < kChunk / 2; ++i) {
                    // Draws go in pairs, the start and then the length. The min guards against a
                    // product that rounds up to T, one step past the end.
                    starts[i] = std::min(steps - 1, static_cast<int>(draws[2 * i] * T));
                    // With L = 4 and a draw of 0.5 this is -0.693 / -0.288 = 2.41, so the block
                    // has 1 + 2 = 3 steps.
                    extras[i] = std::log(draws[2 * i + 1]) / logStay;
                }
                next = 0;
            }
            // The quotient is at least 0, so truncation is its floor; it saturates at what is
            // left before it becomes an int.
            const double extra = extras[next];
            const int length = extra >= left ? left : 1 + static_cast<int>(extra);
            blocks.push_back({starts[next], length});
            left -= length;
            ++next;
        }
        firsts.push_back(static_cast<int>(blocks.size()));
    }
}

double SnoopingUnit(std::span<const double> d, int steps) {
    double largest = 0;
    for (double x : d) {
        largest = std::max(largest, std::fabs(x));
    }
    if (!(largest > 0)) {
        return 1;
    }
    int exponent = 0;
    // T max |d| < 2^exponent, so every sum of T figures in units stays below 2^30 + T / 2.
    std::frexp(largest * std::max(steps, 1), &exponent);
    // For 1000 steps and a largest figure of 0.05 the product 50 lies below 2^6, so the unit is
    // 2^-24. The floor of -1074 is the exponent of the least positive double; below it ldexp would
    // give 0, and the figures could not be divided by it.
    return std::ldexp(1.0, std::max(exponent - 30, -1074));
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One-sided p-value of a t statistic.
double UpperTail(double t) {
    // Taken as the lower tail at -t, since 1 - N(t) loses its digits as t grows: at t = 10 it
    // would be 0 instead of 7.6e-24.
    return NormalDistribution(-t);
}

// Turns an adjusted p-value back into the Sharpe ratio that would give it in a single test. With p
// = 0.025 and 100 steps, t is 1.96 and the ratio 0.196; from an SR of 0.3 the cut is 1 - 0.196 /
// 0.3, about 0.35. An adjusted p above 0.5 has a negative t, so the ratio is held at 0 and the cut
// is 1. Without a positive SR the cut is NaN.
Haircut Cut(double adjusted, double sr, int steps) {
    Haircut h;
    h.p = adjusted;
    const double root = std::sqrt(static_cast<double>(steps));
    // An adjusted p of 0 is a single-test p below the least double (t beyond about 38): no
    // adjustment can be told from it, and the SR is kept, not made infinite.
    const double t = adjusted > 0 ? -NormalQuantile(adjusted) : sr * root;
    h.sr = std::max(0.0, t) / root;
    h.cut = sr > 0 ? 1 - h.sr / sr : kNaN;
    return h;
}

// The entries of p in ascending order, equal ones by position: an order the adjustments below
// do not depend on among equals.
std::vector<int> Ascending(std::span<const double> p) {
    std::vector<int> order(p.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<int>(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return p[static_cast<std::size_t>(a)] < p[static_cast<std::size_t>(b)];
    });
    return order;
}

// The critical value of StepM: the least of the replicates' maxima with at most alpha B of them
// above it.
double Critical(std::vector<double>& maxima, double alpha) {
    const int B = static_cast<int>(maxima.size());
    // The 1e-9 makes up for a product that falls just short: 0.29 * 100 is 28.999999999999996 but
    // must count as 29. With alpha 0.05 and 1000 maxima, 50 may lie above, so the value wanted is
    // at index 949 in ascending order.
    const int above = std::min(B - 1, static_cast<int>(std::floor(alpha * B + 1e-9)));
    // This reorders maxima, so the caller must refill it before each call.
    std::nth_element(maxima.begin(), maxima.begin() + (B - 1 - above), maxima.end());
    return maxima[static_cast<std::size_t>(B - 1 - above)];
}

// The bootstrap means of one replicate: for every column the sum of its blocks' prefix-sum
// differences, over T. The prefix sums are whole numbers of units below 2^30 and every sum of
// steps is below 2^31, so 32-bit lanes hold them exactly and the vector lanes give what a plain
// loop gives, in any order.
using I4 = std::int32_t __attribute__((vector_size(16)));
using I8 = std::int32_t __attribute__((vector_size(32)));

template <class V>
[[gnu::always_inline]] inline void ReplicateMeans(const std::int32_t* prefix, std::size_t K, int T,
                                                  const BootstrapBlock* blocks, int count,
                                                  double* out) {
    // prefix has T + 1 rows of K columns; row t holds the sum of the first t steps, so steps s up
    // to, not including, e are row e minus row s. Each pass takes P * W columns through all the
    // blocks, and the scalar loop at the end does the columns left over.
    constexpr std::size_t W = sizeof(V) / sizeof(std::int32_t);
    constexpr std::size_t P = 2; // vectors of columns a pass over the blocks
    const std::int32_t* last = prefix + static_cast<std::size_t>(T) * K;
    auto load = [](V& v, const std::int32_t* from) { std::memcpy(&v, from, sizeof(V)); };
    std::int32_t sums[P * W];
    std::size_t k0 = 0;
    for (; k0 + P * W <= K; k0 += P * W) {
        V sum[P] = {};
        for (int j = 0; j < count; ++j) {
            const BootstrapBlock b = blocks[j];
            const int end = b.start + b.length;
            const std::int32_t* from = prefix + static_cast<std::size_t>(b.start) * K + k0;
            if (end <= T) {
                const std::int32_t* to = prefix + static_cast<std::size_t>(end) * K + k0;
                for (std::size_t p = 0; p < P; ++p) {
                    V a, c;
                    load(a, to + p * W);
                    load(c, from + p * W);
                    sum[p] += a - c;
                }
            } else {
                // The block goes on from the first step. With T = 10, start 8 and length 5, end is
                // 13: steps 8 and 9 are the last row minus row 8, and steps 0 to 2 are row 3. One
                // wrap is enough, as a block is no longer than T.
                const std::int32_t* wrap = prefix + static_cast<std::size_t>(end - T) * K + k0;
                for (std::size_t p = 0; p < P; ++p) {
                    V a, c, w;
                    load(a, last + k0 + p * W);
                    load(c, from + p * W);
                    load(w, wrap + p * W);
                    sum[p] += (a - c) + w;
                }
            }
        }
        std::memcpy(sums, sum, sizeof sums);
        for (std::size_t i = 0; i < P * W; ++i) {
            out[k0 + i] = static_cast<double>(sums[i]) / T;
        }
    }
    for (std::size_t k = k0; k < K; ++k) {
        std::int32_t sum = 0;
        for (int j = 0; j < count; ++j) {
            const BootstrapBlock b = blocks[j];
            const int end = b.start + b.length;
            const std::int32_t from = prefix[static_cast<std::size_t>(b.start) * K + k];
            if (end <= T) {
                sum += prefix[static_cast<std::size_t>(end) * K + k] - from;
            } else {
                sum += (last[k] - from) + prefix[static_cast<std::size_t>(end - T) * K + k];
            }
        }
        out[k] = static_cast<double>(sum) / T;
    }
}

void ReplicateMeansPlain(const std::int32_t* prefix, std::size_t K, int T,
                         const BootstrapBlock* blocks, int count, double* out) {
    ReplicateMeans<I4>(prefix, K, T, blocks, count, out);
}
ZORVANE_TARGET_AVX2 void ReplicateMeansAvx2(const std::int32_t* prefix, std::size_t K, int T,
                                            const BootstrapBlock* blocks, int count, double* out) {
    ReplicateMeans<I8>(prefix, K, T, blocks, count, out);
}

// max(start, max_k scale (m[k] - g[k]) / w[k]) over the K columns: the greatest of the numbers,
// whichever of equal zeros. Every lane does the scalar operations, in the same order.
template <class V>
[[gnu::always_inline]] inline double Greatest(const double* m, const double* g, const double* w,
                                              std::size_t K, double scale, double start) {
    // m is one replicate's means, g what each column is recentred by, and w its spread. start is a
    // floor under the maximum: Run passes -HUGE_VAL for no floor and 0 where a negative maximum
    // must count as 0.
    constexpr std::size_t W = lanes::kWidth<V>;
    V most, s;
    lanes::Splat(most, start);
    lanes::Splat(s, scale);
    std::size_t k = 0;
    for (; k + W <= K; k += W) {
        V a, b, c;
        lanes::Load(a, m + k);
        lanes::Load(b, g + k);
        lanes::Load(c, w + k);
        const V x = s * (a - b) / c;
        lanes::MaxInto(most, x);
    }
    lanes::SpreadGreatest(most);
    double result = most[0];
    for (; k < K; ++k) {
        result = std::max(result, scale * (m[k] - g[k]) / w[k]);
    }
    return result;
}

double GreatestPlain(const double* m, const double* g, const double* w, std::size_t K, double scale,
                     double start) {
    return Greatest<lanes::D2>(m, g, w, K, scale, start);
}
ZORVANE_TARGET_AVX2 double GreatestAvx2(const double* m, const double* g, const double* w,
                                        std::size_t K, double scale, double start) {
    return Greatest<lanes::D4>(m, g, w, K, scale, start);
}

} // namespace

// The i-th smallest p, counted from 0, is multiplied by K - i, and the running maximum keeps the
// results in the order of the p-values. For 0.01, 0.03, 0.04 the products are 0.03, 0.06, 0.04, so
// the last becomes 0.06. If which is not a position in p, the result is NaN.
double HolmAdjusted(std::span<const double> p, int which) {
    const std::vector<int> order = Ascending(p);
    const double K = static_cast<double>(p.size());
    double running = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const double step =
            std::min(1.0, (K - static_cast<double>(i)) * p[static_cast<std::size_t>(order[i])]);
        running = std::max(running, step);
        if (order[i] == which) {
            return running;
        }
    }
    return kNaN;
}

// Goes from the largest p down, each multiplied by K times the harmonic sum and divided by its
// rank, and keeps the running minimum. For 0.01, 0.03, 0.04 the harmonic sum is 1.833: the largest
// gives 0.0733, the middle one 0.0825, lowered to 0.0733, and the smallest 0.055.
double BhyAdjusted(std::span<const double> p, int which) {
    const std::vector<int> order = Ascending(p);
    const std::size_t K = p.size();
    double harmonic = 0;
    for (std::size_t i = 1; i <= K; ++i) {
        harmonic += 1.0 / static_cast<double>(i);
    }
    double running = 1;
    double result = kNaN;
    for (std::size_t i = K; i-- > 0;) {
        const double step =
            std::min(1.0, static_cast<double>(K) * harmonic *
                              p[static_cast<std::size_t>(order[i])] / static_cast<double>(i + 1));
        running = std::min(running, step);
        if (order[i] == which) {
            result = running;
        }
    }
    return result;
}

HaircutResult HaircutSharpe(std::span<const Sharpe> columns, int steps, int chosen) {
    HaircutResult h;
    if (chosen < 0 || chosen >= static_cast<int>(columns.size()) || steps < 2) {
        return h;
    }
    const double root = std::sqrt(static_cast<double>(steps));
    std::vector<double> p(columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k) {
        // A column without a defined ratio gets p = 1 but still counts in K: it was tried, so it
        // adds to the number of tests.
        p[k] = columns[k].defined ? UpperTail(columns[k].ratio * root) : 1.0;
    }
    const Sharpe& s = columns[static_cast<std::size_t>(chosen)];
    if (!s.defined) {
        return h;
    }
    h.sr = s.ratio;
    h.p = p[static_cast<std::size_t>(chosen)];
    const double K = static_cast<double>(columns.size());
    h.bonferroni = Cut(std::min(1.0, K * h.p), h.sr, steps);
    h.holm = Cut(HolmAdjusted(p, chosen), h.sr, steps);
    h.bhy = Cut(BhyAdjusted(p, chosen), h.sr, steps);
    return h;
}

namespace {
// The factor by which skewness and fat tails widen the error of an estimated Sharpe ratio. With SR
// 0.1, skewness -0.5 and kurtosis 5 it is 1 + 0.05 + 0.01 = 1.06; a kurtosis of 3 and no skewness
// give 1 + SR^2 / 2. The callers refuse a result that is not above 0, since they divide by its
// root or scale by it.
double Spread(const Sharpe& s) {
    return 1 - s.skewness * s.ratio + (s.kurtosis - 1) / 4 * s.ratio * s.ratio;
}
} // namespace

double ProbabilisticSharpe(const Sharpe& s, int steps, double benchmark) {
    const double spread = Spread(s);
    if (!s.defined || !(spread > 0)) {
        return kNaN;
    }
    return NormalDistribution((s.ratio - benchmark) * std::sqrt(static_cast<double>(steps) - 1) /
                              std::sqrt(spread));
}

// Solves ProbabilisticSharpe for the number of steps at which it reaches 1 - alpha. With SR 0.1,
// benchmark 0, alpha 0.05 and a spread of 1.06, z is 16.45 and the answer about 288. A ratio not
// above the benchmark gives NaN.
double MinimumTrackRecord(const Sharpe& s, double alpha, double benchmark) {
    const double spread = Spread(s);
    if (!s.defined || !(spread > 0) || !(s.ratio > benchmark)) {
        return kNaN;
    }
    const double z = NormalQuantile(1 - alpha) / (s.ratio - benchmark);
    return 1 + spread * z * z;
}

// Fills boot_ with one row of K means per replicate, in the table's units, replacing what the
// previous test left. Needs prefix_, T_ and K_ as Run has set them.
void SnoopingWorkspace::Means(SnoopingTest test, const SnoopingOptions& options, int L) {
    const int B = options.replicates;
    const std::size_t K = static_cast<std::size_t>(K_);
    BootstrapBlocks(options.seed, options.pair, test, T_, L, B, blocks_, firsts_);
    boot_.resize(static_cast<std::size_t>(B) * K);
    const auto means = avx2_ ? ReplicateMeansAvx2 : ReplicateMeansPlain;
    for (int r = 0; r < B; ++r) {
        const int first = firsts_[static_cast<std::size_t>(r)];
        means(prefix_.data(), K, T_, blocks_.data() + first,
              firsts_[static_cast<std::size_t>(r) + 1] - first,
              boot_.data() + static_cast<std::size_t>(r) * K);
    }
}

SnoopingResult SnoopingWorkspace::Run(std::span<const double> values, int steps, int columns,
                                      int chosen, const SnoopingOptions& options) {
    if (steps < 0 || columns < 0 ||
        values.size() != static_cast<std::size_t>(steps) * static_cast<std::size_t>(columns)) {
        throw std::invalid_argument("data-snooping tests: the table's size does not match");
    }
    if (options.benchmark < -1 || options.benchmark >= columns) {
        throw std::invalid_argument("data-snooping tests: the benchmark is not a column");
    }
    if (chosen < -1 || chosen >= columns || (chosen >= 0 && chosen == options.benchmark)) {
        throw std::invalid_argument("data-snooping tests: the chosen column is not in the table");
    }
    if (options.blockLength < 0 || options.replicates < 1 ||
        !(options.alpha > 0 && options.alpha < 1)) {
        throw std::invalid_argument("data-snooping tests: block length, replicates or alpha "
                                    "out of range");
    }
    SnoopingResult result;
    result.alpha = options.alpha;
    result.replicates = options.replicates;
    result.steps = steps;
    keep_.clear();
    for (int k = 0; k < columns; ++k) {
        if (k != options.benchmark) {
            // keep_[k] is the input column behind column k of the reduced table. The arrays below
            // are indexed by k, and the columns StepM finds are given back through keep_.
            keep_.push_back(k);
        }
    }
    T_ = steps;
    K_ = static_cast<int>(keep_.size());
    result.columns = K_;
    const int L = options.blockLength > 0 ? options.blockLength : DefaultBlockLength(steps);
    result.blockLength = L;
    if (T_ < 2 || K_ < 1) {
        return result;
    }
    const std::size_t K = static_cast<std::size_t>(K_);
    // d in the input's units, then in whole units of the table's power of two.
    units_.resize(static_cast<std::size_t>(T_) * K);
    for (int t = 0; t < T_; ++t) {
        const double* row = values.data() + static_cast<std::size_t>(t) * columns;
        const double base = options.benchmark >= 0 ? row[options.benchmark] : 0.0;
        for (std::size_t k = 0; k < K; ++k) {
            units_[static_cast<std::size_t>(t) * K + k] = row[keep_[k]] - base;
        }
    }
    for (double x : units_) {
        // Tested after the subtraction, so an overflow of two finite figures is caught as well.
        // This way out leaves before valid is set to true.
        if (!std::isfinite(x)) {
            return result;
        }
    }
    const double unit = SnoopingUnit(units_, T_);
    // Within the unit's range |x / unit| < 2^30, so adding and taking away 2^52 rounds it to the
    // nearest whole number, halves to even, as nearbyint does; 1 / unit is exact unless the unit
    // is below 2^-1000.
    const double inverse = unit >= 0x1p-1000 ? 1 / unit : 0.0;
    for (double& x : units_) {
        const double y = inverse != 0 ? x * inverse : x / unit;
        // The sign decides the order. For -2.5, adding 2^52 first would land below 2^52, where
        // halves still fit, and nothing would be rounded; taking it away first gives -2. The two
        // steps must stay separate, since folding them into one would cancel the rounding.
        x = y >= 0 ? (y + 0x1p52) - 0x1p52 : (y - 0x1p52) + 0x1p52;
    }
    prefix_.assign(static_cast<std::size_t>(T_ + 1) * K, 0);
    for (int t = 0; t < T_; ++t) {
        const double* x = units_.data() + static_cast<std::size_t>(t) * K;
        const std::int32_t* before = prefix_.data() + static_cast<std::size_t>(t) * K;
        std::int32_t* after = prefix_.data() + static_cast<std::size_t>(t + 1) * K;
        for (std::size_t k = 0; k < K; ++k) {
            after[k] = before[k] + static_cast<std::int32_t>(x[k]);
        }
    }
    const double T = T_;
    const double root = std::sqrt(T);
    means_.resize(K);
    const std::int32_t* total = prefix_.data() + static_cast<std::size_t>(T_) * K;
    std::size_t top = 0;
    for (std::size_t k = 0; k < K; ++k) {
        means_[k] = static_cast<double>(total[k]) / T;
        if (means_[k] > means_[top]) {
            top = k;
        }
    }
    int pick = -1; // the chosen column in the table
    if (chosen < 0) {
        pick = static_cast<int>(top);
    } else {
        // Taking the benchmark out moves the later columns down by one: with benchmark 2, chosen 5
        // becomes 4 and chosen 1 stays 1.
        pick = chosen - (options.benchmark >= 0 && chosen > options.benchmark ? 1 : 0);
    }
    result.valid = true;
    result.best = means_[top] * unit;
    // The Sharpe figures of d as it is: of the chosen column, and of every column for the
    // haircut.
    std::vector<Sharpe> sharpes(K);
    {
        // units_ was rounded in place above, so the differences are formed again from values.
        // Without the haircut only the picked column is needed, and the other entries of sharpes
        // stay at their defaults.
        std::vector<double> column(static_cast<std::size_t>(T_));
        for (std::size_t k = 0; k < K; ++k) {
            if (!options.haircut && static_cast<int>(k) != pick) {
                continue;
            }
            for (int t = 0; t < T_; ++t) {
                const double* row = values.data() + static_cast<std::size_t>(t) * columns;
                column[static_cast<std::size_t>(t)] =
                    row[keep_[k]] - (options.benchmark >= 0 ? row[options.benchmark] : 0.0);
            }
            sharpes[k] = SharpeOf(column);
        }
    }
    const int B = options.replicates;
    maxima_.resize(static_cast<std::size_t>(B));
    ones_.assign(K, 1.0);
    const auto greatest = avx2_ ? GreatestAvx2 : GreatestPlain;

    if (options.rc) {
        Means(SnoopingTest::kRealityCheck, options, L);
        // Both sides of the comparison are in table units, so only the reported statistic is
        // turned back. Recentring by the sample means gives the replicates no gain on average, as
        // under the null; the p-value is the share whose maximum reaches V, ties included.
        const double V = root * means_[top];
        int hits = 0;
        for (int r = 0; r < B; ++r) {
            const double* m = boot_.data() + static_cast<std::size_t>(r) * K;
            hits += greatest(m, means_.data(), ones_.data(), K, root, -HUGE_VAL) >= V ? 1 : 0;
        }
        result.rcStatistic = V * unit;
        result.rcP = static_cast<double>(hits) / B;
    }

    if (options.spa) {
        Means(SnoopingTest::kSpa, options, L);
        // Each column's sums run over the replicates in order; the columns side by side.
        std::vector<double> w(K, 0.0), sum(K, 0.0), squares(K, 0.0);
        std::vector<char> differs(K, 0);
        for (int r = 0; r < B; ++r) {
            const double* m = boot_.data() + static_cast<std::size_t>(r) * K;
            for (std::size_t k = 0; k < K; ++k) {
                sum[k] += root * m[k];
                // An exact comparison with the first replicate. If all are the same, rounding in
                // the mean can still leave a tiny deviation, and dividing by it would give a huge
                // false statistic; varies leaves such a column out.
                differs[k] |= m[k] != boot_[k] ? 1 : 0;
            }
        }
        for (std::size_t k = 0; k < K; ++k) {
            sum[k] /= B; // the mean
        }
        for (int r = 0; r < B; ++r) {
            const double* m = boot_.data() + static_cast<std::size_t>(r) * K;
            for (std::size_t k = 0; k < K; ++k) {
                const double dev = root * m[k] - sum[k];
                squares[k] += dev * dev;
            }
        }
        std::vector<bool> varies(K, false);
        for (std::size_t k = 0; k < K; ++k) {
            w[k] = std::sqrt(squares[k] / B);
            varies[k] = differs[k] != 0 && w[k] > 0;
        }
        // For 1000 steps this is -sqrt(2 ln 6.908) = -1.97. The max covers T = 2, where ln ln T is
        // negative.
        const double threshold = -std::sqrt(std::max(0.0, 2 * std::log(std::log(T))));
        // Starts at 0, as do the replicates' maxima below. If no column that varies has a positive
        // mean, the statistic stays 0, every replicate reaches it and all three p-values are 1.
        double statistic = 0;
        int used = 0;
        for (std::size_t k = 0; k < K; ++k) {
            if (!varies[k]) {
                continue;
            }
            ++used;
            statistic = std::max(statistic, root * means_[k] / w[k]);
        }
        // A column left out recentres at +inf over 1: it gives -inf, which no maximum takes.
        std::vector<double> g[3] = {std::vector<double>(K), std::vector<double>(K),
                                    std::vector<double>(K)};
        std::vector<double> spread(K);
        for (std::size_t k = 0; k < K; ++k) {
            // The three centres differ only for a negative mean: 0, then the mean unless it is far
            // below zero, then the mean itself. A smaller centre lifts the replicates' values, so
            // lower <= consistent <= upper. With 1000 steps, a column at t = -3 lies below -1.97
            // and gets 0 in the second, which keeps a plainly poor column from raising the
            // p-value.
            g[0][k] = std::max(means_[k], 0.0);
            g[1][k] = varies[k] && root * means_[k] / w[k] >= threshold ? means_[k] : 0.0;
            g[2][k] = means_[k];
            spread[k] = varies[k] ? w[k] : 1.0;
            if (!varies[k]) {
                g[0][k] = g[1][k] = g[2][k] = HUGE_VAL;
            }
        }
        int hits[3] = {0, 0, 0};
        for (int r = 0; r < B; ++r) {
            const double* m = boot_.data() + static_cast<std::size_t>(r) * K;
            for (int v = 0; v < 3; ++v) {
                hits[v] += greatest(m, g[v].data(), spread.data(), K, root, 0.0) >= statistic;
            }
        }
        result.spa.statistic = statistic;
        result.spa.columns = used;
        result.spa.lower = static_cast<double>(hits[0]) / B;
        result.spa.consistent = static_cast<double>(hits[1]) / B;
        result.spa.upper = static_cast<double>(hits[2]) / B;
    }

    if (options.stepm) {
        Means(SnoopingTest::kStepM, options, L);
        // Centred replicates sqrt(T) (d*_k - d_k), computed once.
        for (int r = 0; r < B; ++r) {
            // Changed in place: from here boot_ holds centred, scaled values, not means. The calls
            // of greatest then need no centre or scale, hence zeros, ones_ and 1.0.
            double* m = boot_.data() + static_cast<std::size_t>(r) * K;
            for (std::size_t k = 0; k < K; ++k) {
                m[k] = root * (m[k] - means_[k]);
            }
        }
        // The first step of every level takes the maxima over all columns.
        std::vector<double> first(static_cast<std::size_t>(B));
        const std::vector<double> zeros(K, 0.0);
        for (int r = 0; r < B; ++r) {
            first[static_cast<std::size_t>(r)] =
                greatest(boot_.data() + static_cast<std::size_t>(r) * K, zeros.data(), ones_.data(),
                         K, 1.0, -HUGE_VAL);
        }
        // One step-down run at level alpha. Each pass takes a critical value from the columns
        // still active and rejects those above it; with them gone the maxima can only fall, so the
        // next pass may reject more. It ends when a pass rejects none or no column is left, and
        // returns the number rejected and whether the picked column is among them.
        auto stepm = [&](double alpha, std::vector<int>* found, int* stepsTaken) {
            std::vector<bool> active(K, true);
            std::vector<std::size_t> remaining;
            int rejected = 0;
            bool chosenIn = false;
            int taken = 0;
            while (rejected < K_) {
                if (taken == 0) {
                    // Copied, not used directly: Critical reorders maxima_, and first is needed
                    // again for the other levels.
                    std::copy(first.begin(), first.end(), maxima_.begin());
                } else {
                    remaining.clear();
                    for (std::size_t k = 0; k < K; ++k) {
                        if (active[k]) {
                            remaining.push_back(k);
                        }
                    }
                    for (int r = 0; r < B; ++r) {
                        const double* c = boot_.data() + static_cast<std::size_t>(r) * K;
                        double most = -HUGE_VAL;
                        for (const std::size_t k : remaining) {
                            most = std::max(most, c[k]);
                        }
                        maxima_[static_cast<std::size_t>(r)] = most;
                    }
                }
                const double critical = Critical(maxima_, alpha);
                ++taken;
                int now = 0;
                for (std::size_t k = 0; k < K; ++k) {
                    if (active[k] && root * means_[k] > critical) {
                        active[k] = false;
                        ++now;
                        chosenIn = chosenIn || static_cast<int>(k) == pick;
                        if (found != nullptr) {
                            found->push_back(keep_[k]);
                        }
                    }
                }
                if (now == 0) {
                    break;
                }
                rejected += now;
            }
            if (stepsTaken != nullptr) {
                *stepsTaken = taken;
            }
            return std::pair<int, bool>(rejected, chosenIn);
        };
        stepm(options.alpha, &result.stepm, &result.stepmSteps);
        // The columns found are listed for options.alpha only; these levels give just a count and
        // whether the picked column is in.
        for (int level = 0; level < 3; ++level) {
            const auto [count, in] = stepm(kTestLevels[level], nullptr, nullptr);
            result.stepmCount[level] = count;
            result.stepmChosen[level] = in;
        }
    }

    if (options.haircut) {
        result.haircut = HaircutSharpe(sharpes, T_, pick);
    }
    result.psr = ProbabilisticSharpe(sharpes[static_cast<std::size_t>(pick)], T_);
    result.minTrl = MinimumTrackRecord(sharpes[static_cast<std::size_t>(pick)], options.alpha);
    return result;
}

SnoopingResult RunSnoopingTests(std::span<const double> values, int steps, int columns, int chosen,
                                const SnoopingOptions& options) {
    // One workspace per thread: calls on the same thread reuse its buffers, and threads do not
    // share them, so no lock is needed around them.
    thread_local SnoopingWorkspace workspace;
    return workspace.Run(values, steps, columns, chosen, options);
}

} // namespace zorvane::research

// Data-snooping tests of a table of per-step performances: White's Reality Check, Hansen's SPA,
// Romano and Wolf's StepM and Harvey and Liu's haircut Sharpe ratio, with the PSR and the minimum
// track record length of one chosen column.
//
// d_tk = column k's per-step income at step t minus the benchmark's (0 by default, else one of the
// columns, which then leaves the table); d_k their means over the T steps.
//
// Stationary bootstrap (Politis and Romano): a replicate is T indices made of blocks, each block a
// uniform start s in 0 .. T - 1 and a geometric length l >= 1 of mean L (P(l) = p (1 - p)^(l - 1),
// p = 1 / L), running s, s + 1, ... circularly; the last block is cut at T. One index set per
// replicate serves every column. The draws come from the counter generator keyed by (seed, pair,
// test): block j of a replicate takes the next two uniforms u, v of the stream, s = floor(u T),
// l = 1 + floor(ln v / ln(1 - p)). So a test's result is a function of its inputs and the key.
//
// Exact sums: every d_tk is first counted in whole units of one power of two, the least for which
// T max |d_tk| stays below 2^30 units (nearest whole number, halves to even: a rounding of at most
// T 2^-30 of the largest figure, 1e-6 at T = 1050). Then every sum over any steps, repeated or
// not, is a whole number below 2^31, exact in 32 bits and in a double, so the bootstrap means come
// from two prefix sums per block, 32-bit lanes side by side, and equal, to the bit, those of the
// resampled series summed step by step.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "research/dsr.h"

namespace zorvane::research {

/// The counter generator's side for the bootstrap draws (the series use 0 and 1), and the
/// component of each test.
inline constexpr std::uint32_t kBootstrapSide = 2;
enum class SnoopingTest : std::uint32_t { kRealityCheck = 0, kSpa = 1, kStepM = 2 };

inline constexpr int kDefaultBootstrap = 1000;
inline constexpr double kDefaultTestAlpha = 0.05;

/// Which tests to run and how.
struct SnoopingOptions {
    bool rc = false, spa = false, stepm = false, haircut = false;
    int blockLength = 0;                // L; 0 takes round(sqrt(T))
    int replicates = kDefaultBootstrap; // B
    double alpha = kDefaultTestAlpha;   // of StepM and the minimum track record length
    std::uint64_t seed = 0;
    std::uint32_t pair = 0;
    int benchmark = -1; // a column whose performance is subtracted, -1 for none

    bool Any() const { return rc || spa || stepm || haircut; }
    friend bool operator==(const SnoopingOptions&, const SnoopingOptions&) = default;
};

/// Parses "rc,spa,stepm,haircut" (any of them, in any order) or "all"; false for anything else.
bool ParseTestList(const std::string& text, SnoopingOptions* options);

/// round(sqrt(T)), at least 1.
int DefaultBlockLength(int steps);

/// One block of a replicate: steps start, start + 1, ... (mod T), `length` of them.
struct BootstrapBlock {
    int start = 0, length = 0;
};
/// The blocks of replicates 0 .. B - 1 of a test, in order; each replicate's lengths add up to T.
/// `firsts` gets B + 1 offsets into the blocks (replicate r: firsts[r] .. firsts[r + 1] - 1).
void BootstrapBlocks(std::uint64_t seed, std::uint32_t pair, SnoopingTest test, int steps,
                     int blockLength, int replicates, std::vector<BootstrapBlock>& blocks,
                     std::vector<int>& firsts);

/// The unit (a power of two) the performances of a table are counted in: a figure x counts as
/// nearbyint(x / unit) units.
double SnoopingUnit(std::span<const double> d, int steps);

struct SpaResult {
    double statistic = std::numeric_limits<double>::quiet_NaN(); // T_SPA
    double lower = std::numeric_limits<double>::quiet_NaN();     // p-values by recentring
    double consistent = std::numeric_limits<double>::quiet_NaN();
    double upper = std::numeric_limits<double>::quiet_NaN();
    int columns = 0; // columns whose bootstrap spread is above 0 (the others are left out)
};

inline constexpr double kNoFigure = std::numeric_limits<double>::quiet_NaN();

/// One multiple-testing adjustment of the chosen column's p-value.
struct Haircut {
    double p = kNoFigure;   // adjusted p-value
    double sr = kNoFigure;  // the SR whose single-test p is the adjusted one (at least 0)
    double cut = kNoFigure; // 1 - haircut SR / SR, NaN unless SR > 0
};

struct HaircutResult {
    double sr = kNoFigure;
    double p = kNoFigure; // single test, one-sided: 1 - Phi(SR sqrt(T))
    Haircut bonferroni, holm, bhy;
};

/// What the tests say of one table.
struct SnoopingResult {
    bool valid = false; // the table had at least two steps and one column
    int steps = 0, columns = 0, blockLength = 0, replicates = 0;
    double alpha = kDefaultTestAlpha;
    double best = std::numeric_limits<double>::quiet_NaN(); // max_k d_k
    // Reality Check: V = max_k sqrt(T) d_k and its p-value.
    double rcStatistic = std::numeric_limits<double>::quiet_NaN();
    double rcP = std::numeric_limits<double>::quiet_NaN();
    SpaResult spa;
    /// StepM at alpha: the columns found to beat the benchmark (indices into the input table), in
    /// the order they were found (by step, then by column).
    std::vector<int> stepm;
    int stepmSteps = 0;
    /// StepM at 0.01, 0.05 and 0.10: how many columns each rejects, and whether the chosen one is
    /// among them.
    int stepmCount[3] = {0, 0, 0};
    bool stepmChosen[3] = {false, false, false};
    HaircutResult haircut; // of the chosen column
    // PSR(0) and the minimum track record length (steps, at alpha) of the chosen column.
    double psr = std::numeric_limits<double>::quiet_NaN();
    double minTrl = std::numeric_limits<double>::quiet_NaN();
};

inline constexpr double kTestLevels[3] = {0.01, 0.05, 0.10};

/// Reusable buffers of the tests, one per thread.
class SnoopingWorkspace {
public:
    /// The passes run on `path` where the processor has it; every path gives the same bits.
    explicit SnoopingWorkspace(LanePath path = WidestLanePath())
        : avx2_(RunnableLanePath(path) != LanePath::kBaseline) {}

    /// The tests of a T x K table, row t = step t (values[t K + k]), for column `chosen` (-1: the
    /// column with the greatest mean, the first among equals). Throws std::invalid_argument for
    /// sizes that do not match, a benchmark or chosen column off the table, a block length below
    /// 1, fewer than 1 replicate or alpha outside (0, 1).
    SnoopingResult Run(std::span<const double> values, int steps, int columns, int chosen,
                       const SnoopingOptions& options);

private:
    void Means(SnoopingTest test, const SnoopingOptions& options, int L);

    bool avx2_;
    int T_ = 0, K_ = 0;
    std::vector<int> keep_;            // the input column of each table column
    std::vector<double> units_;        // T x K, d in units
    std::vector<std::int32_t> prefix_; // (T + 1) x K
    std::vector<double> means_;        // K, d_k in units
    std::vector<double> boot_;         // B x K bootstrap means in units
    std::vector<BootstrapBlock> blocks_;
    std::vector<int> firsts_;
    std::vector<double> maxima_;
    std::vector<double> ones_; // K ones
};

/// The tests of a T x K table (see SnoopingWorkspace::Run), on buffers of the calling thread: the
/// call a command makes for a matrix of per-step incomes or returns.
SnoopingResult RunSnoopingTests(std::span<const double> values, int steps, int columns, int chosen,
                                const SnoopingOptions& options);

/// The haircut Sharpe ratio of column `chosen` from every column's Sharpe figures over `steps`
/// steps (a column without an SR counts with p = 1).
HaircutResult HaircutSharpe(std::span<const Sharpe> columns, int steps, int chosen);

/// Holm's and the Benjamini-Hochberg-Yekutieli adjusted p-value of entry `which` among `p`.
double HolmAdjusted(std::span<const double> p, int which);
double BhyAdjusted(std::span<const double> p, int which);

/// PSR(SR*) and the minimum track record length against SR* at alpha (NaN when SR <= SR* or the
/// spread is not positive) of one column's Sharpe figures over `steps` steps.
double ProbabilisticSharpe(const Sharpe& s, int steps, double benchmark = 0);
double MinimumTrackRecord(const Sharpe& s, double alpha, double benchmark = 0);

} // namespace zorvane::research

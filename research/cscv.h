// The CSCV estimate of over-fitting from one series alone (combinatorially symmetric
// cross-validation).
//
// The N per-step incomes of every setting are cut into S contiguous blocks of equal length (the
// first N mod S steps are left out). Each of the C(S, S/2) ways to take half the blocks as
// in-sample picks the in-sample best setting (greatest score over those blocks, the first one on
// the grid among equals, none when no score beats -100000) and ranks it among all settings'
// scores over the other half (the relative rank and logit of study/overfitting.h). The estimate
// is the share of ways with a choice whose logit is at most 0.
//
// Scores: under the income criterion the sum of per-step incomes over the blocks; under the
// ratio criterion that sum over the deepest drawdown of the curve the blocks' incomes make when
// joined in block order (the deepest run of steps that never rise), -100000 for none.
//
// Exact sums: incomes are counted in whole units of 2^-30 (rounded to the nearest, halves away
// from zero), and a setting whose absolute incomes add up to more than 2^23 is out of range.
// Then every sum over any steps is exact, so a score does not depend on the order its blocks are
// added in; the incremental enumeration below gives exactly what a plain loop over every way
// gives.
//
// Cost: a way and its complement share their two halves' scores, each half in turn the
// in-sample one, so half the ways are visited, in revolving-door order, each next way taking one
// block in and one out. Under the income criterion a way updates each setting's in-sample sum by
// those two blocks (the held-out sum is the total minus it); under the ratio criterion a way joins
// two precomputed summaries of the first and the second S/2 blocks. Either is O(C(S, S/2) x K).
// One pass over the settings per way does all of it: the scores of both halves with the first
// position of each one's greatest, and the rank counts of the way before's choices among the
// scores it left (one more pass ranks the last way's).
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "core/lanes.h"
#include "research/income.h"
#include "research/step_runs.h"

namespace zorvane::research {

inline constexpr int kDefaultCscvBlocks = 16;
inline constexpr int kMinCscvBlocks = 2;
inline constexpr int kMaxCscvBlocks = 20;

/// The unit incomes are counted in, and the largest sum of absolute incomes of one setting.
inline constexpr double kIncomeUnit = 0x1p-30;
inline constexpr double kIncomeReach = 0x1p23;

/// A per-step income in whole units of 2^-30. Requires |x| <= 2^23.
double IncomeInUnits(double x);
/// The same of many incomes, four at a time, as the estimate's vector passes count them but in
/// units of 1 (IncomeInUnits(x) * 2^30): for tests of those passes. Throws std::invalid_argument
/// unless x holds a multiple of four and units as many.
void LaneUnits(std::span<const double> x, std::span<double> units,
               LanePath path = WidestLanePath());

/// The ways of taking `blocks` / 2 of `blocks` blocks that hold the last block, as bit masks
/// (bit b = block b), in revolving-door order: each mask differs from the one before in one
/// block in and one out. Their complements are the other half of the C(S, S/2) ways; each mask
/// stands for both. Requires an even count from 2 to 20.
std::vector<std::uint32_t> RevolvingDoorWays(int blocks);

enum class CscvStatus {
    kOk,
    kTooShort,   // fewer steps than blocks
    kOutOfRange, // an income not finite, or a setting's absolute incomes above 2^23
    kNoChoice,   // no way has an in-sample choice (ratio criterion, nothing draws down), or no
                 // setting earns or loses anything on the steps used (none trades)
};

struct CscvResult {
    CscvStatus status = CscvStatus::kOk;
    double estimate = std::numeric_limits<double>::quiet_NaN(); // overfit / chosen
    int chosen = 0;                                             // ways with an in-sample choice
    int overfit = 0; // of those, ways whose held-out logit is at most 0
};

/// The block count and its ways, shared by every pair of a study.
class CscvPlan {
public:
    /// Throws std::invalid_argument unless `blocks` is even and from 2 to 20.
    explicit CscvPlan(int blocks = kDefaultCscvBlocks);
    int blocks() const { return blocks_; }
    /// The ways holding the last block (RevolvingDoorWays).
    const std::vector<std::uint32_t>& ways() const { return ways_; }
    /// All C(S, S/2) ways.
    int wayCount() const { return static_cast<int>(2 * ways_.size()); }

private:
    int blocks_;
    std::vector<std::uint32_t> ways_;
};

/// Reusable buffers of the estimate, one per thread.
class CscvWorkspace {
public:
    /// The passes run on `path` where the processor has it; every path gives the same bits.
    explicit CscvWorkspace(LanePath path = WidestLanePath())
        : avx2_(RunnableLanePath(path) != LanePath::kBaseline) {}

    /// The estimate of one series from its settings' per-step incomes under the criterion.
    CscvResult Estimate(const CscvPlan& plan, const IncomeMatrix& income, Criterion criterion);

    /// The same estimate from the incomes a group at a time (IncomeWorkspace::ForEachGroup):
    /// Begin, then Add with every setting once, then Finish.
    void Begin(const CscvPlan& plan, int settings, int steps, Criterion criterion);
    void Add(const IncomeGroup& group);
    CscvResult Finish(const CscvPlan& plan);

    /// What the ratio criterion keeps of some blocks joined in order.
    using Run = StepRun<double>;
    /// The same fields of many runs, one array each (flat all ones or 0), so that a pass over
    /// the settings runs on vector registers.
    struct Columns {
        std::vector<double> sum, lead, trail, deep;
        std::vector<std::int64_t> flat;
        void Resize(std::size_t n);
        Run At(std::size_t i) const;
        void Set(std::size_t i, const Run& run);
    };

private:
    CscvResult Income(const CscvPlan& plan, int settings);
    CscvResult Ratio(const CscvPlan& plan, int settings);
    void Positions(int settings);

    bool avx2_;
    CscvStatus status_ = CscvStatus::kOk;
    bool moved_ = false; // some income of the steps used is not 0
    Criterion criterion_ = Criterion::Income;
    int blocks_ = 0;
    int settings_ = 0;
    int blockLength_ = 0;
    int offset_ = 0;                // leading steps left out
    std::vector<double> group_;     // steps x 4, a group of the matrix Estimate reads
    std::vector<double> blockSums_; // blocks x settings
    std::vector<double> stage_;     // a group's block figures
    std::vector<double> zeros_;     // per setting, 0
    std::vector<double> positions_; // per setting, its index
    std::vector<double> total_;     // per setting
    std::vector<double> inSample_;  // per setting
    std::vector<double> heldOut_;   // per setting
    Columns blockRuns_;             // blocks x settings
    Columns lowHalf_;               // subsets of the first half x settings
    Columns highHalf_;              // subsets of the second half x settings
};

} // namespace zorvane::research

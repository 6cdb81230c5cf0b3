// The over-fitting estimators on any matrix of per-step returns or incomes: T rows (steps, oldest
// first) by N columns (strategies).
//
// Blocks and ways as the grid's CSCV estimate has them: the first T mod S rows are left out, the
// rest cut into S contiguous blocks, and every way of taking S/2 of them in sample is one way.
// Ways are numbered in lexicographic order of their in-sample block sets ({0 .. S/2-1} is 0).
//
// Exact arithmetic with a unit chosen per matrix: values are counted in whole units of 2^k, k the
// smallest integer for which every column's sum of absolute values fits in 2^62 units (rounded
// to the nearest, halves away from zero). Sums of values (and, for the Sharpe metric, of their
// squares, in 128 bits) over any rows are then exact, so equal values tie exactly and no result
// depends on the order of the additions.
//
// Scores of a column over some blocks joined in order:
//   sum    the sum of the values (compared as whole units);
//   sharpe mean over standard deviation (n - 1), from the exact sums of values and squares;
//          a column with no spread scores -100000, below any Sharpe ratio of fewer than 10^10
//          values;
//   ratio  the sum over the deepest run of steps that never rise (the ratio criterion's
//          drawdown), -100000 without one.
// The in-sample choice of a way is the first column with the greatest score, when that score
// beats -100000 (a sum always does, unless every value of the rows used rounds to 0: then no
// way has a choice and there is no estimate). Its held-out score's average rank r among the N
// held-out scores gives w = r / (N + 1) and L = ln(w / (1 - w)); PBO is the share of ways with a
// choice whose L <= 0.
//
// The deflated Sharpe ratio and its companions are of the column with the greatest full-sample
// Sharpe ratio (all T rows, the moment conventions of research/dsr.h); the effective number of
// trials is (sum of eigenvalues)^2 / (sum of squared eigenvalues) of the columns' correlation
// matrix (over the columns with spread), computed as N^2 over the sum of the squared
// correlations, which is the same quantity.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/lanes.h"
#include "research/dsr.h"
#include "study/overfitting.h"

namespace zorvane::research {

__extension__ typedef unsigned __int128 Wide;

enum class MatrixMetric { kSum, kSharpe, kRatio };

/// "sum", "sharpe", "ratio".
const char* MetricName(MatrixMetric metric);

/// A T x N matrix of doubles read in place: element (t, j) is data[t * rowStride + j *
/// columnStride]. Either layout (rows or columns contiguous) is read without a copy.
struct MatrixView {
    const double* data = nullptr;
    int rows = 0;
    int columns = 0;
    std::ptrdiff_t rowStride = 0;
    std::ptrdiff_t columnStride = 1;

    double At(int t, int j) const {
        return data[static_cast<std::ptrdiff_t>(t) * rowStride +
                    static_cast<std::ptrdiff_t>(j) * columnStride];
    }
    /// Rows contiguous (C order) or columns contiguous (Fortran order).
    static MatrixView RowMajor(const double* data, int rows, int columns);
    static MatrixView ColumnMajor(const double* data, int rows, int columns);
};

struct MatrixOptions {
    int blocks = 16;
    MatrixMetric metric = MatrixMetric::kSharpe;
    /// Trials K of the deflated Sharpe ratio: 0 one per column, kEffectiveTrials the effective
    /// count, else that many.
    int trials = 0;
    static constexpr int kEffectiveTrials = -1;
    /// The pooled held-out scores of the dominance test are kept in memory when there are at
    /// most this many (0: half as many as the matrix holds, or 2^21), else made again by passes
    /// over the ways; the results are the same either way.
    std::size_t keepPoolUpTo = 0;
    /// The lane path of the passes (the same results on every one).
    LanePath lanes = WidestLanePath();
    /// When set, read between the estimate's passes: set to true (from any thread), it stops
    /// the estimate, which throws MatrixCancelled.
    const std::atomic<bool>* cancel = nullptr;
};

/// One way: its in-sample blocks (bit b = block b) and what its choice scored.
struct MatrixWay {
    int number = 0;
    std::uint32_t mask = 0;
    int chosen = -1; // column, -1 when no score beat -100000
    double inSample = std::numeric_limits<double>::quiet_NaN();
    double heldOut = std::numeric_limits<double>::quiet_NaN();
    double rank = std::numeric_limits<double>::quiet_NaN(); // r, 1 .. N
    double relative = std::numeric_limits<double>::quiet_NaN();
    double logit = std::numeric_limits<double>::quiet_NaN();
};

struct MatrixEstimate {
    int rows = 0, columns = 0, blocks = 0, blockLength = 0, leftOut = 0;
    MatrixMetric metric = MatrixMetric::kSharpe;
    int unitExponent = 0;        // k: values in units of 2^k
    std::vector<MatrixWay> ways; // all C(S, S/2), by number
    int chosenWays = 0;          // ways with a choice
    int overfitWays = 0;         // of those, L <= 0
    double pbo = std::numeric_limits<double>::quiet_NaN();
    LogitHistogram histogram;
    double q25 = std::numeric_limits<double>::quiet_NaN();
    double q50 = q25, q75 = q25;
    /// Held-out score of the choice = intercept + slope x its in-sample score, over the ways.
    double slope = q25, intercept = q25, r2 = q25;
    double probabilityOfLoss = q25; // share of the ways with a choice whose held-out score < 0
    /// Largest F_chosen(x) - F_all(x) (first order) and of their integrals (second order), and
    /// whether the chosen column's held-out scores dominate (the violation is not above 0).
    double firstOrderViolation = q25, secondOrderViolation = q25;
    bool firstOrder = false, secondOrder = false;
    /// The two distributions of the dominance test as quantiles at levels 0, 0.01, .., 1, for
    /// the picture: the chosen column's held-out scores, and all columns' held-out scores
    /// pooled (from at most 20000 of them, evenly picked).
    std::vector<double> chosenQuantiles, pooledQuantiles;
    std::vector<int> chosenCount; // per column, ways choosing it

    int best = -1; // column of the greatest full-sample SR, -1 when none has one
    Sharpe bestSharpe;
    double psr = q25; // PSR(0)
    double dsr = q25; // PSR(SR0)
    double sr0 = q25; // from `trials` and the variance of the columns' SRs
    double variance = q25;
    double trials = q25;          // K used for SR0
    double effectiveTrials = q25; // from the correlation matrix, NaN for fewer than two columns
    double minTrl = q25;          // steps, at alpha 0.05 and SR* = 0; NaN unless SR > 0
    int withoutSharpe = 0;        // columns without an SR
};

/// What EstimateMatrix throws when its cancel flag was set.
struct MatrixCancelled : std::runtime_error {
    MatrixCancelled() : std::runtime_error("estimate: cancelled") {}
};

/// A matrix or options the estimate refuses; what() names the field.
struct MatrixError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

/// The estimate. Throws MatrixError for blocks not even from 2 to 20, T < S, N < 2, a value not
/// finite (naming its row and column, counted from 1), or trials below -1.
MatrixEstimate EstimateMatrix(const MatrixView& matrix, const MatrixOptions& options);

/// The per-matrix unit exponent k (see above); 0 for a matrix of zeros. Throws MatrixError for
/// a value that is not finite.
int UnitExponent(const MatrixView& matrix);
/// std::round(x / 2^k) (halves away from zero), as the estimate counts its values; a zero comes
/// without a sign.
double ToUnits(double x, int k);

/// The Sharpe metric's score of n values with exact sums s1 and s2 (of squares) in units.
double SharpeScore(std::int64_t s1, Wide s2, std::int64_t n);
/// The ratio metric's score from a sum and the deepest run (<= 0) in units.
double RatioScore(std::int64_t sum, std::int64_t deep);

/// Lexicographic number of an in-sample block set among the C(blocks, blocks/2).
int WayNumber(std::uint32_t mask, int blocks);

/// The effective number of trials of the columns with spread (NaN for fewer than two).
double EffectiveTrials(const MatrixView& matrix, LanePath path = WidestLanePath());

} // namespace zorvane::research

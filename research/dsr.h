// The deflated Sharpe ratio of the chosen setting: its Sharpe ratio on the base series against
// the largest one expected from K settings of no skill.
//
// SR = mean / standard deviation (n - 1) of the per-step incomes over the N steps; g3 and g4 the
// skewness and the kurtosis (not excess) of the same, from central moments over n:
// g3 = m3 / m2^(3/2), g4 = m4 / m2^2. A setting whose incomes do not vary (one that never
// trades) has no SR.
// SR0 = sqrt(V) ((1 - gamma) Phi^-1(1 - 1/K) + gamma Phi^-1(1 - 1/(K e))), V the variance (n - 1)
// of the SRs of the settings that have one, K all settings, gamma Euler's constant.
// DSR = Phi((SR - SR0) sqrt(N - 1) / sqrt(1 - g3 SR + (g4 - 1) / 4 SR^2)).
#pragma once

#include <array>
#include <limits>
#include <span>

#include "research/income.h"

namespace zorvane::research {

inline constexpr double kEulerGamma = 0.5772156649015329;

/// The standard normal distribution function and its inverse, to double precision.
double NormalDistribution(double x);
double NormalQuantile(double u);

/// The Sharpe ratio and the higher moments of one series of per-step incomes.
struct Sharpe {
    bool defined = false; // false when the incomes do not vary or are not finite
    double ratio = 0, skewness = 0, kurtosis = 0;
};
Sharpe SharpeOf(std::span<const double> income);
/// SharpeOf of each setting of a group (out[lane] for lane < group.count), to the bit: the same
/// additions in the same order, a setting per vector lane.
void SharpeOfGroup(const IncomeGroup& group, Sharpe* out, LanePath path = WidestLanePath());

/// The SR expected of the best of `trials` trials whose SRs have the given variance (a whole
/// count of settings, or an effective count that need not be whole).
double ExpectedMaximumSharpe(double variance, double trials);

struct DeflatedSharpe {
    double dsr = std::numeric_limits<double>::quiet_NaN(); // NaN when not defined
    Sharpe chosen;
    double sr0 = std::numeric_limits<double>::quiet_NaN();
    double variance = std::numeric_limits<double>::quiet_NaN(); // of the settings' SRs
    int withoutSharpe = 0;                                      // settings that have no SR
};

/// The deflated Sharpe ratio of setting `chosen` among all settings of the matrix (-1: none was
/// chosen, and only the settings' figures are filled in). Not defined when the chosen setting has
/// no SR, fewer than two settings have one, or the denominator's square is not positive. Throws
/// std::invalid_argument for an index off the matrix.
DeflatedSharpe Deflate(const IncomeMatrix& income, int chosen);
/// The same from every setting's Sharpe figures over `steps` steps; SR0 from `trials` trials
/// (0: one per setting).
DeflatedSharpe DeflateSharpes(std::span<const Sharpe> settings, int steps, int chosen,
                              double trials = 0);

/// One group of pairs by DSR: low <= DSR < high (the last group also DSR = 1).
struct CalibrationRow {
    double low = 0, high = 0;
    int pairs = 0;
    double testGain = 0;    // share whose chosen setting earns more than 0 on the test series
    double aboveMiddle = 0; // share whose measured logit L is above 0
};
using Calibration = std::array<CalibrationRow, 5>;

/// Groups 0-0.5, 0.5-0.9, 0.9-0.95, 0.95-0.99, 0.99-1 over the pairs whose DSR and logit are
/// numbers; shares are NaN in an empty group.
Calibration Calibrate(std::span<const double> dsr, std::span<const double> testIncome,
                      std::span<const double> logits);

} // namespace zorvane::research

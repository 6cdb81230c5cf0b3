// The step-by-step generation, signal and search, kept as the oracle that the fast code is
// proved against. Linked by tests and benchmarks only.
#pragma once

#include "core/optimize.h"
#include "core/random.h"

namespace zorvane::reference {

/// GenBrownian exactly as described: one draw, one NormalInv and one addition per step.
void GenBrownianLiteral(double noise, int N, double* out, Generator& gen);

/// GenTrend exactly as described: the gap draws into a break list, then one NormalInv slope
/// draw per segment.
void GenTrendLiteral(double lambda, double angleAverage, double angleVariation, int N, double* out,
                     Generator& gen);

/// CalcSignal exactly as described: one window at a time, then the position pass.
void CalcSignalLiteral(int* signals, const double* prices, int N, int m, double p);

/// The search exactly as described: one signal pass per setting of the grid, windows outer and
/// levels inner, each scored under the criterion.
double OptimizeLiteral(const double* prices, int N, int* window, double* level, Criterion criterion,
                       const SettingGrid& grid = DefaultGrid());

/// Every setting's income and score, from the literal signal and scoring.
void ScoreAllLiteral(const double* prices, int N, Criterion criterion, GridScores& out,
                     const SettingGrid& grid = DefaultGrid());

} // namespace zorvane::reference

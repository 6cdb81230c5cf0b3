// The step-by-step signal and search, kept as the oracle that the fast search is proved against.
// Linked by tests and benchmarks only.
#pragma once

#include "core/optimize.h"

namespace zorvane::reference {

/// CalcSignal exactly as described: one window at a time, then the position pass.
void CalcSignalLiteral(int* signals, const double* prices, int N, int m, double p);

/// The search exactly as described: one signal pass per setting of the grid, windows outer and
/// levels inner, each scored under the criterion.
double OptimizeLiteral(const double* prices, int N, int* window, double* level, int criterion,
                       const SettingGrid& grid = DefaultGrid());

/// Every setting's income and score, from the literal signal and scoring.
void ScoreAllLiteral(const double* prices, int N, int criterion, GridScores& out,
                     const SettingGrid& grid = DefaultGrid());

} // namespace zorvane::reference

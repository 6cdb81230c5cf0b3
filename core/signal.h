// The trading rule: a t test on the mean of the last m price differences, then a long-only
// position pass.
#pragma once

namespace zorvane {

/// dst[k] = src[k + 1] - src[k] for k = 0 to n - 1.
void Diff(const double* src, double* dst, int n);

/// Writes signals[0 .. N - m - 1]: +1 entry, -1 exit, 0 nothing; the last slot closes out.
/// Requires N - m >= 1.
void CalcSignal(int* signals, const double* prices, int N, int m, double p);

}  // namespace zorvane

// The trading rule: a t test on the mean of the last m price differences, then a long-only
// position pass.
#pragma once

namespace zorvane {

/// dst[k] = src[k + 1] - src[k] for k = 0 to n - 1.
void Diff(const double* src, double* dst, int n);

/// The position pass over raw signals[0 .. L - 2] (+1, -1, 0), long only, one position at a time:
/// keeps an entry only while flat and an exit only while long, then writes the close-out slot
/// signals[L - 1]. Requires L >= 1.
void PositionPass(int* signals, int L);

/// Writes signals[0 .. N - m - 1]: +1 entry, -1 exit, 0 nothing; the last slot closes out.
/// Requires N - m >= 1.
void CalcSignal(int* signals, const double* prices, int N, int m, double p);

} // namespace zorvane

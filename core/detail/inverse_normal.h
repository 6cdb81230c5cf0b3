// NormalInv over many uniforms at once, to the bit what NormalInv gives one at a time.
#pragma once

namespace zorvane::detail {

/// The quantile mode 2 stands in with where its bracket has no real root (below q of about
/// 7.33e-8): the polynomial's own value at q = 1e-6.
inline constexpr double kFarTailQuantile = 4.315409678655277;

/// z[i] = NormalInv(u[i]) for i = 0 .. n - 1. u and z may not overlap.
void NormalInvMany(const double* u, double* z, int n);

} // namespace zorvane::detail

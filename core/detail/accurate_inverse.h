// AccurateNormalInv over many uniforms at once, to the bit what it gives one at a time.
#pragma once

#include "core/lanes.h"

namespace zorvane::detail {

/// z[i] = AccurateNormalInv(u[i]) for i = 0 .. n - 1. u and z may not overlap.
void AccurateNormalInvMany(const double* u, double* z, int n, LanePath path = WidestLanePath());

} // namespace zorvane::detail

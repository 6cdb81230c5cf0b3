// The dominance test of the matrix estimate (research/matrix_estimate.h), open to its tests: they
// prove each lane path's binning against the value-by-value version it replaced.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/lanes.h"

namespace zorvane::research::matrix_detail {

/// Calls its argument with every value of a sample, in spans, the same values in the same order
/// each time it is called.
using SampleVisitor = std::function<void(const std::function<void(std::span<const double>)>&)>;

/// The largest F_a(x) - F_b(x) (`first`) and the largest difference of their integrals
/// G(x) = mean of max(0, x - X) (`second`), over x, for a sorted sample a and a sample b of
/// `size` values in any order (both not empty, no NaN), without sorting b. `b` is visited twice
/// at most; `picked` receives every (size / 20000 + 1)-th of its values, from the first, on the
/// first visit. `path` is a runnable path (RunnableLanePath); every path gives the same bits.
void Dominance(const std::vector<double>& a, const SampleVisitor& b, std::int64_t size,
               LanePath path, double& first, double& second, std::vector<double>& picked);

} // namespace zorvane::research::matrix_detail

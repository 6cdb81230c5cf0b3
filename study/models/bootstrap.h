// The bootstrap price model: each series is a stationary-bootstrap resample of the steps of a
// user's price series (the source), with the trend added on top when its parameters ask for it.
//
// The source's steps are d_j = p_(j+1) - p_j, j = 0 .. M - 1. Step t of a series (t = 1 .. N)
// takes two uniform draws u, v of the counter generator's noise component, in that order. The
// first step, and each later step whose u is below 1 / L, starts a block at the step
// j = floor(v M) (at most M - 1); every other step takes the step after the one before, wrapping
// from M - 1 to 0. So a block's length is geometric with mean L, and a series is a function of
// (seed, pair, side) and the source alone. noise[t] = d_(j_t) + noise[t - 1], and the price is
// made from the noise and the trend as the additive model makes it, cut at zero.
//
// With `bootstrap_of` geometric the steps are the log differences d_j = ln p_(j+1) - ln p_j
// (every source price above 0), drawn by the same indices, and the series is made as the
// geometric model makes its own: x[i] = (ln start + noise[i]) + trend[i], the trend's slopes in
// log units, price[i] = exp(x[i]), never cut.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "study/price_model.h"

namespace zorvane::models {

/// The model's fields.
inline constexpr const char* kSourceField = "source";
inline constexpr const char* kColumnField = "column";
inline constexpr const char* kBlockLengthField = "source_block_length";
inline constexpr const char* kBootstrapOfField = "bootstrap_of";
inline constexpr const char* kBootstrapModelName = "bootstrap";

/// The step indices j_1 .. j_N of series (seed, pair, side) over a source of `steps` steps with
/// mean block length `blockLength` (at least 1), into indices[0 .. N - 1]: all draws at once.
void BootstrapIndices(std::uint64_t seed, std::uint32_t pair, std::uint32_t side, int steps,
                      double blockLength, int N, int* indices);
/// The same, one draw at a time, as the description above reads.
void BootstrapIndicesLiteral(std::uint64_t seed, std::uint32_t pair, std::uint32_t side, int steps,
                             double blockLength, int N, int* indices);

} // namespace zorvane::models

// The counter generator's uniforms, many blocks at a time: Philox4x32-10 on several counters side
// by side in vector lanes, to the bit what CounterBlock and CounterUniform give one block at a
// time.
#pragma once

#include <cstdint>

#include "core/lanes.h"

namespace zorvane::detail {

/// out[2 j] and out[2 j + 1] are the two uniforms of block firstBlock + j of the component's
/// counter, for j = 0 .. blocks - 1: CounterUniform of words 0 and 1 and of words 2 and 3 of
/// CounterBlock. Block numbers wrap modulo 2^32, as a stream's do.
void CounterUniformBlocks(std::uint64_t seed, std::uint32_t pair, std::uint32_t side,
                          std::uint32_t component, std::uint32_t firstBlock, int blocks,
                          double* out, LanePath path = WidestLanePath());

} // namespace zorvane::detail

// The counter-based generator: Random123's Philox4x32-10, keyed by a 64-bit seed, with the
// counter naming the draw's place: (pair, side, component, draw block). So every series of every
// pair is a pure function of (seed, pair, side): no stream is walked, and any thread count, any
// slice of the pairs and any machine give the same numbers.
//
// One Philox block gives four 32-bit words, which make two uniform draws of 52 bits each,
// (k + 1/2) * 2^-52 for k the high 52 bits of two words (first word high), strictly inside
// (0, 1) and exact (k + 1/2 still fits a double's 53 bits). Normal deviates come from the accurate
// inverse distribution function AccurateNormalInv, not from the classic polynomial.
#pragma once

#include <array>
#include <cstdint>

#include "core/criterion.h"
#include "core/lanes.h"

namespace zorvane {

/// Which generator a study draws from: the classic stream (a Generator the caller hands over) or
/// the counter one.
enum class GeneratorKind { Classic, Counter };

/// The two series of a pair and the two components of a series, as the counter names them.
inline constexpr std::uint32_t kBaseSide = static_cast<std::uint32_t>(Side::Base);
inline constexpr std::uint32_t kTestSide = static_cast<std::uint32_t>(Side::Test);
inline constexpr std::uint32_t kNoiseComponent = 0;
inline constexpr std::uint32_t kTrendComponent = 1;

/// Philox4x32-10 of the counter (pair, side, component, block) under the key (low and high
/// word of the seed).
std::array<std::uint32_t, 4> CounterBlock(std::uint64_t seed, std::uint32_t pair,
                                          std::uint32_t side, std::uint32_t component,
                                          std::uint32_t block);

/// The uniform draw made of two words of a block, high word first: (k + 1/2) * 2^-52 with k the
/// top 52 bits, in (0, 1); the least is 2^-53, the greatest 1 - 2^-53.
double CounterUniform(std::uint32_t high, std::uint32_t low);

/// The uniform draws of one component of one series, in order: draw d is the (d mod 2)-th half
/// of block d / 2. The blocks are made several at a time (detail::CounterUniformBlocks), which
/// changes no draw: each is a function of its place alone, on any lane path.
class CounterStream {
public:
    CounterStream(std::uint64_t seed, std::uint32_t pair, std::uint32_t side,
                  std::uint32_t component, LanePath lanes = WidestLanePath())
        : seed_(seed), pair_(pair), side_(side), component_(component), lanes_(lanes) {}

    double operator()();

    /// The next `count` draws into out[0 .. count - 1], as `count` calls would give them.
    void Fill(double* out, int count);

private:
    // Draws made ahead for single calls: one narrow pass of the lane code (eight blocks).
    static constexpr int kAhead = 16;

    void Refill();

    std::uint64_t seed_;
    std::uint32_t pair_, side_, component_;
    LanePath lanes_;
    std::uint32_t block_ = 0; // the first block not yet made
    int next_ = 0;            // the next draw in ahead_; ahead_ holds draws next_ .. end_ - 1
    int end_ = 0;
    double ahead_[kAhead] = {};
};

/// The inverse standard normal distribution function, Phi^-1(u) for u in (0, 1), from
/// Boost.Math's quantile of the normal distribution. Above 1/2 it is the negated quantile of
/// 1 - u, which is exact there, so both tails are accurate to the last draws (2^-53 gives
/// -8.21, 1e-300 gives -37.05). 0 and 1 give -inf and +inf, NaN gives NaN.
double AccurateNormalInv(double u);

} // namespace zorvane

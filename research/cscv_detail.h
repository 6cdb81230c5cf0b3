// The pieces of the CSCV estimate (research/cscv.h) that its files share: the whole units of
// incomes, and the passes built for each lane path, which CscvWorkspace chooses between. Each
// pass takes and gives arrays only, no vectors, so a pass built for AVX2 is called like any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/detail/lanes.h"
#include "core/lanes.h"
#include "research/cscv.h"

namespace zorvane::research::cscv_detail {

using Run = CscvWorkspace::Run;

inline constexpr double kUnitsPerIncome = 0x1p30;
inline constexpr double kNone = kNoScore;

// Whole units of four settings' incomes x, as std::round(x * 2^30) gives them (halves away from
// zero), with their magnitudes, and the lanes whose |x| is above 2^23 or not a number marked in
// outOfRange. |y| is rounded to the nearest whole number, halves to even, by adding and taking away
// 2^52 (from 2^52 on it is whole already); a half rounded down is moved up, and the sign is put
// back. The difference |y| - r is exact: both are multiples of the last place of |y|, at most 1/2
// apart.
template <class V, class M>
[[gnu::always_inline]] inline void Units(const V& x, V& q, V& magnitude, M& outOfRange) {
    V scale, reach, shift, half, one;
    M signBit;
    lanes::Splat(scale, kUnitsPerIncome);
    lanes::Splat(reach, kIncomeReach * kUnitsPerIncome);
    lanes::Splat(shift, 0x1p52);
    lanes::Splat(half, 0.5);
    lanes::Splat(one, 1.0);
    lanes::SplatMask(signBit, std::numeric_limits<std::int64_t>::min());
    const V y = x * scale;
    const M bits = reinterpret_cast<M>(y);
    const V a = reinterpret_cast<V>(bits & ~signBit);
    outOfRange |= ~(a <= reach);
    V r = (a + shift) - shift;
    r = a < shift ? r : a;
    r = a - r == half ? r + one : r;
    magnitude = r;
    q = reinterpret_cast<V>(reinterpret_cast<M>(r) | (bits & signBit));
}

// Whether a lane's magnitudes add up to at most 2^53 units (see cscv_units.cpp).
bool WithinReach(const double* x, int lane, std::size_t steps);

// Block summaries (cscv_blocks.cpp): a group's block figures into stage, with the sums of the
// lanes' magnitudes in units and the lanes out of range.
void IncomeBlocksPlain(const double* x, int S, int T, double* stage, double* absolute,
                       std::int64_t* outOfRange);
ZORVANE_TARGET_AVX2 void IncomeBlocksAvx2(const double* x, int S, int T, double* stage,
                                          double* absolute, std::int64_t* outOfRange);
void RatioBlocksPlain(const double* x, int S, int T, double* stage, double* absolute,
                      std::int64_t* outOfRange);
ZORVANE_TARGET_AVX2 void RatioBlocksAvx2(const double* x, int S, int T, double* stage,
                                         double* absolute, std::int64_t* outOfRange);
// The runs of every subset of the first half and of the second half of the blocks.
void SubsetRunsPlain(const CscvWorkspace::Columns& blocks, int half, int K,
                     CscvWorkspace::Columns& low, CscvWorkspace::Columns& high);
ZORVANE_TARGET_AVX2 void SubsetRunsAvx2(const CscvWorkspace::Columns& blocks, int half, int K,
                                        CscvWorkspace::Columns& low, CscvWorkspace::Columns& high);

// The two criteria's passes over the ways (cscv_passes.cpp), their tallies added into result.
void IncomeWaysPlain(const std::uint32_t* ways, std::size_t count, const double* blockSums,
                     const double* zeros, const double* total, const double* positions, double* in,
                     double* out, int K, CscvResult& result);
ZORVANE_TARGET_AVX2 void IncomeWaysAvx2(const std::uint32_t* ways, std::size_t count,
                                        const double* blockSums, const double* zeros,
                                        const double* total, const double* positions, double* in,
                                        double* out, int K, CscvResult& result);
void RatioWaysPlain(const std::uint32_t* ways, std::size_t count,
                    const CscvWorkspace::Columns& lowHalf, const CscvWorkspace::Columns& highHalf,
                    int half, const double* positions, double* in, double* out, int K,
                    CscvResult& result);
ZORVANE_TARGET_AVX2 void RatioWaysAvx2(const std::uint32_t* ways, std::size_t count,
                                       const CscvWorkspace::Columns& lowHalf,
                                       const CscvWorkspace::Columns& highHalf, int half,
                                       const double* positions, double* in, double* out, int K,
                                       CscvResult& result);
// The estimate from the tallies, or no choice.
void Conclude(CscvResult& result);

} // namespace zorvane::research::cscv_detail

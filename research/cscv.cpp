// The CSCV workspace: the incomes a group at a time into block summaries, then the ways' passes
// of the criterion, each on the workspace's lane path.
#include "research/cscv.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "research/cscv_detail.h"

namespace zorvane::research {

using cscv_detail::Conclude;
using cscv_detail::IncomeBlocksAvx2;
using cscv_detail::IncomeBlocksPlain;
using cscv_detail::IncomeWaysAvx2;
using cscv_detail::IncomeWaysPlain;
using cscv_detail::RatioBlocksAvx2;
using cscv_detail::RatioBlocksPlain;
using cscv_detail::RatioWaysAvx2;
using cscv_detail::RatioWaysPlain;
using cscv_detail::SubsetRunsAvx2;
using cscv_detail::SubsetRunsPlain;
using cscv_detail::WithinReach;

// Runs the whole sequence on a matrix: Begin, one Add for each group of up to kGroupLanes
// settings, then Finish. Rows are turned sideways into group_, where step t of lane l is at
// kGroupLanes * t + l, so the lanes of one step lie together. The loop ends at the first status
// that is not kOk.
CscvResult CscvWorkspace::Estimate(const CscvPlan& plan, const IncomeMatrix& income,
                                   Criterion criterion) {
    Begin(plan, income.settings, income.steps, criterion);
    const auto steps = static_cast<std::size_t>(income.steps);
    group_.resize(steps * kGroupLanes);
    for (int first = 0; first < income.settings && status_ == CscvStatus::kOk;
         first += kGroupLanes) {
        const int count = std::min(kGroupLanes, income.settings - first);
        // The last group may be only partly filled; clearing gives its spare lanes zeros instead
        // of the previous group's incomes.
        std::fill(group_.begin(), group_.end(), 0.0);
        for (int lane = 0; lane < count; ++lane) {
            const std::span<const double> row = income.Row(first + lane);
            for (std::size_t t = 0; t < steps; ++t) {
                group_[kGroupLanes * t + static_cast<std::size_t>(lane)] = row[t];
            }
        }
        Add(IncomeGroup{first, count, income.steps, group_.data()});
    }
    return Finish(plan);
}

// Must come before Add: it resets the status and moved_ of an earlier estimate and sizes the store
// of the chosen criterion only. Resizing blockSums_ keeps old values in cells it already had, so
// each setting has to be added before Finish.
void CscvWorkspace::Begin(const CscvPlan& plan, int settings, int steps, Criterion criterion) {
    status_ = CscvStatus::kOk;
    moved_ = false;
    criterion_ = criterion;
    blocks_ = plan.blocks();
    settings_ = settings;
    // 103 steps in 10 blocks give a length of 10 and an offset of 3: Add skips the first 3 steps,
    // so that all blocks are equally long.
    blockLength_ = steps / blocks_;
    offset_ = steps % blocks_;
    if (blockLength_ < 1 || settings < 1) {
        status_ = CscvStatus::kTooShort;
        return;
    }
    const std::size_t cells =
        static_cast<std::size_t>(blocks_) * static_cast<std::size_t>(settings);
    if (criterion_ == Criterion::Ratio) {
        blockRuns_.Resize(cells);
    } else {
        blockSums_.resize(cells);
    }
}

void CscvWorkspace::Add(const IncomeGroup& group) {
    if (status_ != CscvStatus::kOk) {
        return;
    }
    const int S = blocks_;
    const double* x = group.values + static_cast<std::ptrdiff_t>(kGroupLanes) * offset_;
    const bool ratio = criterion_ == Criterion::Ratio;
    // The ratio needs five fields for each block and lane, the income a single sum.
    stage_.resize(static_cast<std::size_t>(S) * kGroupLanes * (ratio ? 5 : 1));
    double absolute[kGroupLanes];
    std::int64_t outOfRange[kGroupLanes];
    const bool avx2 = avx2_;
    if (ratio) {
        (avx2 ? RatioBlocksAvx2 : RatioBlocksPlain)(x, S, blockLength_, stage_.data(), absolute,
                                                    outOfRange);
    } else {
        (avx2 ? IncomeBlocksAvx2 : IncomeBlocksPlain)(x, S, blockLength_, stage_.data(), absolute,
                                                      outOfRange);
    }
    const std::size_t used = static_cast<std::size_t>(blockLength_) * static_cast<std::size_t>(S);
    // Only the lanes in use are judged. 2^53 is the limit up to which a double holds every whole
    // number; a lane whose absolute total reaches it passes only if WithinReach accepts it. One
    // rejected lane fails the whole estimate, and later calls of Add return at once.
    for (int lane = 0; lane < group.count; ++lane) {
        if (outOfRange[lane] != 0 || (absolute[lane] >= 0x1p53 && !WithinReach(x, lane, used))) {
            status_ = CscvStatus::kOutOfRange;
            return;
        }
        moved_ = moved_ || absolute[lane] > 0;
    }
    const auto K = static_cast<std::size_t>(settings_);
    for (std::size_t b = 0; b < static_cast<std::size_t>(S); ++b) {
        for (int lane = 0; lane < group.count; ++lane) {
            // Cells are ordered by block, then by setting: with 10 settings, setting 3 of block 2
            // is cell 23. The place depends on group.first and not on the order in which groups
            // arrive.
            const std::size_t cell = b * K + static_cast<std::size_t>(group.first + lane);
            const auto l = static_cast<std::size_t>(lane);
            if (ratio) {
                const double* fields = stage_.data() + 5 * kGroupLanes * b;
                std::int64_t flat = 0;
                // The second field holds the bits of an integer in a double's place, so they are
                // copied and not converted; anything but zero means flat.
                std::memcpy(&flat, fields + kGroupLanes + l, sizeof flat);
                blockRuns_.Set(cell, Run{fields[l], flat != 0, fields[2 * kGroupLanes + l],
                                         fields[3 * kGroupLanes + l], fields[4 * kGroupLanes + l]});
            } else {
                blockSums_[cell] = stage_[kGroupLanes * b + l];
            }
        }
    }
}

CscvResult CscvWorkspace::Finish(const CscvPlan& plan) {
    // Tested only while the status is still kOk, so an earlier failure keeps its own reason.
    if (status_ == CscvStatus::kOk && !moved_) {
        // No setting earns or loses a unit on the steps used: every way would tie all settings
        // at the middle, which says nothing; no estimate, as when no way has a choice.
        status_ = CscvStatus::kNoChoice;
    }
    if (status_ != CscvStatus::kOk) {
        CscvResult result;
        result.status = status_;
        return result;
    }
    // The plan must have as many blocks as the one given to Begin: the cells were sized and filled
    // by blocks_, but Income and Ratio take their block count from this plan.
    return criterion_ == Criterion::Ratio ? Ratio(plan, settings_) : Income(plan, settings_);
}

void CscvWorkspace::Positions(int settings) {
    positions_.resize(static_cast<std::size_t>(settings));
    for (int k = 0; k < settings; ++k) {
        positions_[static_cast<std::size_t>(k)] = k;
    }
}

CscvResult CscvWorkspace::Income(const CscvPlan& plan, int settings) {
    const int S = plan.blocks();
    const auto K = static_cast<std::size_t>(settings);
    total_.assign(K, 0.0);
    for (std::size_t b = 0; b < static_cast<std::size_t>(S); ++b) {
        for (std::size_t k = 0; k < K; ++k) {
            total_[k] += blockSums_[b * K + k];
        }
    }
    const std::vector<std::uint32_t>& ways = plan.ways();
    inSample_.assign(K, 0.0);
    heldOut_.resize(K);
    zeros_.assign(K, 0.0);
    for (std::size_t b = 0; b < static_cast<std::size_t>(S); ++b) {
        // inSample_ starts as the sums of the first way. Bit b of a way stands for block b, so
        // binary 0101 adds blocks 0 and 2. front() needs a plan with at least one way.
        if ((ways.front() >> b) & 1u) {
            for (std::size_t k = 0; k < K; ++k) {
                inSample_[k] += blockSums_[b * K + k];
            }
        }
    }
    CscvResult result;
    Positions(settings);
    (avx2_ ? IncomeWaysAvx2 : IncomeWaysPlain)(ways.data(), ways.size(), blockSums_.data(),
                                               zeros_.data(), total_.data(), positions_.data(),
                                               inSample_.data(), heldOut_.data(), settings, result);
    Conclude(result);
    return result;
}

CscvResult CscvWorkspace::Ratio(const CscvPlan& plan, int settings) {
    const int S = plan.blocks();
    const auto K = static_cast<std::size_t>(settings);
    // Runs of every subset of the first half and of the second half, each built from the subset
    // without its last block.
    const int half = S / 2;
    // With 10 blocks each half has 5 and so 32 subsets: two tables of 32 rows, each row with one
    // run per setting, instead of 1024 rows for the subsets of all ten.
    const std::size_t subsets = std::size_t{1} << half;
    lowHalf_.Resize(subsets * K);
    highHalf_.Resize(subsets * K);
    for (std::size_t k = 0; k < K; ++k) {
        // The first K cells belong to the empty subset. They are set before the call below because
        // the larger subsets are built up from them.
        lowHalf_.Set(k, Run{});
        highHalf_.Set(k, Run{});
    }
    (avx2_ ? SubsetRunsAvx2 : SubsetRunsPlain)(blockRuns_, half, settings, lowHalf_, highHalf_);

    CscvResult result;
    inSample_.resize(K);
    heldOut_.resize(K);
    const std::vector<std::uint32_t>& ways = plan.ways();
    Positions(settings);
    (avx2_ ? RatioWaysAvx2 : RatioWaysPlain)(ways.data(), ways.size(), lowHalf_, highHalf_, half,
                                             positions_.data(), inSample_.data(), heldOut_.data(),
                                             settings, result);
    Conclude(result);
    return result;
}

} // namespace zorvane::research

// The ways of the CSCV estimate: the halves of the blocks, in revolving-door order.
#include "research/cscv.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorvane::research {

namespace {

// Appends the k-subsets of {0 .. n-1}, each joined with `added`, in revolving-door order or
// its reverse. The order is that of n - 1 elements taken k, then of n - 1 taken k - 1 in reverse
// with element n - 1 added, so neighbours differ in one element in and one out, also across
// the seam.
void AppendDoor(int n, int k, bool reversed, std::uint32_t added, std::vector<std::uint32_t>& out) {
    if (k == 0) {
        out.push_back(added);
        return;
    }
    if (k == n) {
        out.push_back(added | ((std::uint32_t{1} << n) - 1));
        return;
    }
    const std::uint32_t top = std::uint32_t{1} << (n - 1);
    if (!reversed) {
        AppendDoor(n - 1, k, false, added, out);
        AppendDoor(n - 1, k - 1, true, added | top, out);
    } else {
        AppendDoor(n - 1, k - 1, false, added | top, out);
        AppendDoor(n - 1, k, true, added, out);
    }
}

} // namespace

std::vector<std::uint32_t> RevolvingDoorWays(int blocks) {
    if (blocks < kMinCscvBlocks || blocks > kMaxCscvBlocks || blocks % 2 != 0) {
        throw std::invalid_argument("CSCV blocks must be an even number from 2 to 20, not " +
                                    std::to_string(blocks));
    }
    std::vector<std::uint32_t> ways;
    AppendDoor(blocks - 1, blocks / 2 - 1, false, std::uint32_t{1} << (blocks - 1), ways);
    return ways;
}

CscvPlan::CscvPlan(int blocks) : blocks_(blocks), ways_(RevolvingDoorWays(blocks)) {}

} // namespace zorvane::research

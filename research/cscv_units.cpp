// The CSCV estimate's fixed-point units: incomes in whole units of 2^-30, one at a time, in
// lanes, and the exact check of a setting's reach.
#include <cmath>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "research/cscv_detail.h"

namespace zorvane::research {

namespace cscv_detail {

// Whether a lane's magnitudes add up to at most 2^53 units, counted step by step in integers:
// for the rare lane whose sum of doubles reached 2^53, where rounding could hide the excess.
bool WithinReach(const double* x, int lane, std::size_t steps) {
    constexpr std::int64_t kReachUnits = std::int64_t{1} << 53;
    std::int64_t absolute = 0;
    for (std::size_t t = 0; t < steps; ++t) {
        const double q = IncomeInUnits(x[kGroupLanes * t + static_cast<std::size_t>(lane)]);
        absolute += static_cast<std::int64_t>(std::fabs(q) * kUnitsPerIncome);
        if (absolute > kReachUnits) {
            return false;
        }
    }
    return true;
}

} // namespace cscv_detail

namespace {

using cscv_detail::Units;

void UnitsPlain(const double* x, int n, double* units) {
    for (int i = 0; i + 2 <= n; i += 2) {
        lanes::D2 v, q, m;
        lanes::I2 bad{};
        lanes::Load(v, x + i);
        Units(v, q, m, bad);
        lanes::Store(units + i, q);
    }
}
ZORVANE_TARGET_AVX2 void UnitsAvx2(const double* x, int n, double* units) {
    for (int i = 0; i + 4 <= n; i += 4) {
        lanes::D4 v, q, m;
        lanes::I4 bad{};
        lanes::Load(v, x + i);
        Units(v, q, m, bad);
        lanes::Store(units + i, q);
    }
}

} // namespace

double IncomeInUnits(double x) {
    return std::round(x * 0x1p30) * kIncomeUnit;
}

void LaneUnits(std::span<const double> x, std::span<double> units, LanePath path) {
    if (x.size() % kGroupLanes != 0 || units.size() != x.size()) {
        throw std::invalid_argument("lane units: four values at a time, as many out as in");
    }
    (RunnableLanePath(path) != LanePath::kBaseline ? UnitsAvx2 : UnitsPlain)(
        x.data(), static_cast<int>(x.size()), units.data());
}

} // namespace zorvane::research

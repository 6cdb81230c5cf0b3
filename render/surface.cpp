/*
 * Clamps wide values before casting them to int, because casting an out-of-range double is
 * undefined.
 */
#include "render/surface.h"

#include <climits>

namespace zorvane {

int ToPixel(double value) {
    // Only a NaN differs from itself; it would slip past both range checks below.
    if (value != value) {
        return 0;
    }
    if (value >= kPixelLimit) {
        return kPixelLimit;
    }
    if (value <= -kPixelLimit) {
        return -kPixelLimit;
    }
    return static_cast<int>(value);
}

int SaturateToInt(long long value) {
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

} // namespace zorvane

#include "core/lanes.h"

#include <array>

namespace zorvane {

namespace {

LanePath Detect() {
#ifdef ZORVANE_X86_LANES
    // The CPU's features are read here, so that a first call during static initialisation,
    // before the runtime reads them itself, gets the right answer.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") == 0) {
        return LanePath::kBaseline;
    }
    if (__builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0 &&
        __builtin_cpu_supports("avx512dq") != 0) {
        return LanePath::kAvx512;
    }
    return LanePath::kAvx2;
#else
    return LanePath::kBaseline;
#endif
}

constexpr std::array kAllPaths{LanePath::kBaseline, LanePath::kAvx2, LanePath::kAvx512};

} // namespace

LanePath WidestLanePath() {
    static const LanePath widest = Detect();
    return widest;
}

LanePath RunnableLanePath(LanePath asked) {
    const LanePath widest = WidestLanePath();
    return static_cast<int>(asked) <= static_cast<int>(widest) ? asked : widest;
}

std::span<const LanePath> RunnableLanePaths() {
    return std::span<const LanePath>(kAllPaths.data(),
                                     static_cast<std::size_t>(WidestLanePath()) + 1);
}

std::string_view LanePathName(LanePath path) {
    switch (path) {
    case LanePath::kBaseline:
        return "baseline";
    case LanePath::kAvx2:
        return "avx2";
    case LanePath::kAvx512:
        return "avx512";
    }
    return "baseline";
}

} // namespace zorvane

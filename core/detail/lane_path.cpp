#include "core/detail/lane_path.h"

namespace zorvane::detail {

bool Avx2Available() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
#else
    return false;
#endif
}

LanePath ChosenLanePath() {
    static const LanePath path = Avx2Available() ? LanePath::Avx2 : LanePath::Baseline;
    return path;
}

} // namespace zorvane::detail

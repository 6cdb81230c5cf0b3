#include "core/detail/lane_path.h"

namespace zorvane::detail {

bool Avx2Available() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // The CPU's features are read here, so that a first call during static initialisation,
    // before the runtime reads them itself, gets the right answer.
    static const bool available = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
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

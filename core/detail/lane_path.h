// Which instructions the lane code (the counter generator's, the search's) runs on: the
// baseline every build has (SSE2 on x86-64, plain code elsewhere) or AVX2, chosen once from the
// CPU. Both give the same bits; tests and benchmarks may ask for either.
#pragma once

namespace zorvane::detail {

enum class LanePath { Baseline, Avx2 };

/// Whether this CPU (and this build) can run the AVX2 path.
bool Avx2Available();

/// AVX2 where available, else the baseline; decided on the first call.
LanePath ChosenLanePath();

} // namespace zorvane::detail

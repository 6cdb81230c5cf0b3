// Which instructions the lane code runs on: the search's passes, the counter generator's blocks
// and the estimators' passes. Every path gives the same bits. A workspace takes its path as an
// argument (by default the widest this processor has, detected once); a path the processor lacks
// runs as the widest one below it. Tests run every path this processor has through that argument.
//
// The x86 paths are built with GCC or Clang on x86-64. Without them (another processor, or a
// build with ZORVANE_NO_VECTOR_PATHS defined, as the CMake option ZORVANE_VECTOR_PATHS=OFF does)
// only the baseline is built: no target attributes, no intrinsics, no processor detection.
#pragma once

#include <span>
#include <string_view>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) &&                            \
    !defined(ZORVANE_NO_VECTOR_PATHS)
#define ZORVANE_X86_LANES 1
/// Marks a function built for AVX2 (on a build without the x86 paths, a plain one).
#define ZORVANE_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define ZORVANE_TARGET_AVX2
#endif

namespace zorvane {

enum class LanePath {
    /// Two doubles at a time (SSE2, which every x86-64 processor has), or plain code.
    kBaseline,
    /// Four doubles at a time.
    kAvx2,
    /// AVX2, and the matrix estimate's loops on AVX-512's 32 registers.
    kAvx512,
};

/// The widest path this processor (and this build) runs; detected on the first call.
LanePath WidestLanePath();

/// The path a workspace asked for `asked` runs: `asked`, or the widest below it this processor
/// has.
LanePath RunnableLanePath(LanePath asked);

/// Every path this processor runs, baseline first: the paths the differential tests run.
std::span<const LanePath> RunnableLanePaths();

/// "baseline", "avx2" or "avx512", as tests and benchmarks name a path.
std::string_view LanePathName(LanePath path);

} // namespace zorvane

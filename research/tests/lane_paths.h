// Runs a test body on each vector path the estimators have on this processor: the two-lane one
// always, the AVX2 one where the processor has it. The results must not depend on the path.
#pragma once

#include <gtest/gtest.h>

#include "research/lanes.h"

namespace zorvane::research {

template <class Body> void ForEachLanePath(const Body& body) {
    for (const LanePath path : {LanePath::kPlain, LanePath::kAvx2}) {
        ForceLanePath(path);
        if (path == LanePath::kAvx2 && !UsesAvx2()) {
            continue; // the processor has no AVX2
        }
        SCOPED_TRACE(path == LanePath::kAvx2 ? "AVX2 lanes" : "two lanes");
        body();
    }
    ForceLanePath(LanePath::kAuto);
}

} // namespace zorvane::research

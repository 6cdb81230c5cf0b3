// Runs a test body on each lane path this processor has (RunnableLanePaths: the baseline always,
// AVX2 and AVX-512 where the processor has them), handing the body the path to pass to the
// workspaces it makes. The results must not depend on the path.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/lanes.h"

namespace zorvane::research {

template <class Body> void ForEachLanePath(const Body& body) {
    for (const LanePath path : RunnableLanePaths()) {
        SCOPED_TRACE(std::string(LanePathName(path)) + " lanes");
        body(path);
    }
}

} // namespace zorvane::research

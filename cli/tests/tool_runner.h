// The batch tool run in-process through run(), with what it printed kept for the checks.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/run.h"

namespace zorvane::cli::test {

/// The exit status and the two output streams of one run.
struct Result {
    int status = -1;
    std::string out, err;
};

inline Result Tool(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    Result result;
    result.status = run(args, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

} // namespace zorvane::cli::test

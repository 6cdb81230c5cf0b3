// What a command of the tool gets when it runs.
#pragma once

#include <ostream>

namespace zorvane::cli {

struct Context {
    std::ostream& out;
    std::ostream& err;
    /// Standard error is a terminal, so a progress bar may be drawn on it.
    bool errIsTerminal = false;
};

} // namespace zorvane::cli
